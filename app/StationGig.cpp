/*
 * Surrounds the recorder with what a session needs on disk: its folder, the loop it begins with,
 * the layers as they close, and a mark file naming the open session. start creates these, tick
 * keeps them up to date and stop closes them. The keeper exists just while a session is open here,
 * and the other methods use it as that flag. A mark still present at the next start means that the
 * session was not closed.
 */
#include "app/StationGig.h"

#include "session/GigFormat.h"

namespace lumiro
{
StationGig::StationGig(LumiroLooperProcessor& p, StationAudio& a, juce::File m, Say s)
    : processor(p), audio(a), mark(std::move(m)), say(std::move(s))
{
    // The audio side holds a bare pointer to this member, so this object must outlive the device's
    // callbacks.
    audio.setRecorder(&recorder);
}

StationGig::~StationGig()
{
    stop();
}

juce::File StationGig::defaultFolder()
{
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory)
        .getChildFile("Lumiro gigs");
}

juce::String StationGig::start(const juce::File& parent)
{
    if (recorder.isRecording())
        return {};
    // A recorder that stopped by itself can leave its keeper and mark behind; this closes that
    // session before a new one begins.
    stop();
    if (!parent.createDirectory())
        return "The gig recording could not start: " + parent.getFullPathName() +
               " cannot be made.";
    const auto name = "gig-" + juce::Time::getCurrentTime().formatted("%Y-%m-%d-%H%M%S");
    const auto folder = parent.getNonexistentChildFile(name, "", false);
    // The version between two changes is even: an odd one holds the
    // recording back until its loop is kept.
    if (auto error = recorder.start(folder, audio.getSampleRate(), 1); error.isNotEmpty())
        return error;
    // Made only once the recorder has started, so after a failed start tick and stop have nothing
    // to do and no new mark is written.
    keeper = std::make_unique<LayerKeeper>(folder);
    keepLoopAtStart();
    mark.getParentDirectory().createDirectory();
    mark.replaceWithText(folder.getFullPathName());
    lastXruns = -1;
    say("Recording the gig into " + folder.getFullPathName() + ".", false);
    return {};
}

void StationGig::stop()
{
    if (keeper == nullptr)
        return;
    recorder.stop();
    // One last pass picks up layers that closed since the last tick. The mark goes after it, so a
    // process killed in between still leaves the session to be found.
    keeper->update(processor.looperPort());
    keeper.reset();
    mark.deleteFile();
    say("The gig recording is closed: " + recorder.getFolder().getFullPathName() + ".", false);
}

void StationGig::tick(juce::AudioIODevice* device)
{
    if (keeper == nullptr)
        return;
    if (auto failure = recorder.takeFailure(); failure.isNotEmpty())
    {
        say(failure, true);
        recorder.stop();
        keeper.reset();
        mark.deleteFile();
        return;
    }
    // While the recording waits, the loop may change, or an earlier copy may have been put off;
    // either leaves the versions different, so the loop is kept again.
    if (recorder.isWaitingToBegin() &&
        processor.looperPort().getLayersVersion() != recorder.getLoopVersion() &&
        processor.looperPort().getNumLayers() > 0)
        keepLoopAtStart();
    if (auto problem = keeper->update(processor.looperPort()); problem.isNotEmpty())
        say("The loop's layers could not be kept with the gig: " + problem + ".", true);

    const int xruns = device != nullptr ? device->getXRunCount() : -1;
    // A negative count means the device has none to give. A rise from 3 to 5 notes two dropped
    // cycles; a lower count, as after a reopened device, just becomes the new base.
    if (xruns >= 0 && lastXruns >= 0 && xruns > lastXruns)
        recorder.noteDroppedCycles(xruns - lastXruns);
    lastXruns = xruns;
}

juce::File StationGig::unfinishedSession() const
{
    // During a recording the mark names the current session, which is not an unfinished one.
    if (recorder.isRecording() || !mark.existsAsFile())
        return {};
    const auto path = mark.loadFileAsString().trim();
    if (!juce::File::isAbsolutePath(path))
        return {};
    const juce::File folder(path);
    return folder.isDirectory() ? folder : juce::File();
}

void StationGig::keepLoopAtStart()
{
    // The fresh stages are made before the new version is announced: until
    // then the audio thread does not begin, so it never reads them half made.
    if (audio.getSampleRate() > 0.0)
        processor.prepareFreshStages();
    std::vector<juce::AudioBuffer<float>> layers;
    std::uint32_t version = processor.looperPort().getLayersVersion();
    if (processor.looperPort().getLoopLength() > 0 &&
        !processor.looperPort().copyLayers(layers, version))
        return; // a layer is still on its way: the next tick tries again
    const auto folder = recorder.getFolder().getChildFile(gig_format::loopAtStartFolder);
    // Clears an earlier attempt, so layers of an older loop cannot mix with the new ones.
    folder.deleteRecursively();
    if (!layers.empty())
        if (auto problem = writeLayers(folder, layers, processor.looperPort().getSampleRate());
            problem.isNotEmpty())
            say("The loop could not be kept with the gig: " + problem + ".", true);
    // Comes last because it lets the recording begin. It is reached even if writing failed, so the
    // gig is still recorded without its starting loop.
    recorder.setLoopVersion(version, (int)layers.size());
}

void StationGig::keepLoad(std::uint32_t number, const juce::AudioBuffer<float>& audio)
{
    if (keeper == nullptr)
        return;
    const auto folder = recorder.getFolder().getChildFile(gig_format::loadsFolder);
    const auto file = folder.getChildFile("load-" + juce::String(number) + ".wav");
    // The file is labelled with the looper's sample rate, so the samples passed in must already be
    // at that rate.
    if (auto problem = writeLayerFile(file, audio, processor.looperPort().getSampleRate());
        problem.isNotEmpty())
        say("The imported loop could not be kept with the gig: " + problem + ".", true);
}

} // namespace lumiro
