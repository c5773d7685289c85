/*
 * Reads a session folder in the constructor and works out how much of it can be replayed. The
 * timeline comes first: it gives the sample rate, the ending and the sample up to which it counts,
 * and the WAV files are then measured against these. What turns out wrong becomes a line in
 * problems, so a caller asks canReplay() and getLength() before it replays. The getters return
 * what the constructor found, and the readers stay open for the samples.
 */
#include "session/GigSession.h"

#include <algorithm>

#include "session/GigFormat.h"
#include "session/WavExtent.h"

namespace lumiro
{
GigSession::GigSession(const juce::File& f) : folder(f)
{
    // Has to run before openWav(), which compares each file's rate with sampleRate and uses it to
    // put times into its messages.
    readTimeline();
    input = openWav(gig_format::inputFile, "nothing to replay", inputSamples);
    output = openWav(gig_format::outputFile, "the replay cannot be compared", outputSamples);
    if (canReplay())
        compareExtents();
}

// Only the input and the timeline limit a replay; a short output merely leaves less to compare.
// Input 480000, timeline 432000 and output 96000 give 432000.
juce::int64 GigSession::getLength() const
{
    if (!canReplay())
        return 0;
    return std::min(inputSamples, timelineSamples);
}

juce::String GigSession::timeText(juce::int64 sample) const
{
    // Without a start line there is no rate, and 48000 stands in so that messages can still show a
    // time: sample 72000 then reads 1.5 s.
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return juce::String((double)sample / rate, 1) + " s";
}

void GigSession::readTimeline()
{
    const auto file = folder.getChildFile(gig_format::timelineFile);
    if (!file.existsAsFile())
    {
        problems.add(juce::String(gig_format::timelineFile) + " is missing: nothing to replay");
        // sampleRate stays 0 from here, so canReplay() is false whatever the WAV files hold, and
        // ending keeps its default, cut.
        return;
    }
    auto timeline = GigTimeline::parse(file.loadFileAsString());
    problems.addArray(timeline.problems);
    events = std::move(timeline.events);

    if (events.empty() || events.front().kind != GigEvent::Kind::session)
        problems.add(juce::String(gig_format::timelineFile) +
                     " does not begin with a session line");
    else if (events.front().version != gig_format::version)
        problems.add(juce::String(gig_format::timelineFile) + " is of version " +
                     juce::String(events.front().version) + "; this reads version " +
                     juce::String(gig_format::version));

    // A recording that joined audio already running has a join line instead of a start line; both
    // carry a rate, and the first of either sets the session's.
    const auto start =
        std::find_if(events.begin(), events.end(),
                     [](const GigEvent& e)
                     { return e.kind == GigEvent::Kind::start || e.kind == GigEvent::Kind::join; });
    if (start == events.end())
        problems.add(juce::String(gig_format::timelineFile) +
                     " has no start line: there is no rate to replay at");
    else
        sampleRate = start->rate;
    readEnding();
}

void GigSession::readEnding()
{
    const auto last =
        std::find_if(events.begin(), events.end(),
                     [](const GigEvent& e)
                     { return e.kind == GigEvent::Kind::end || e.kind == GigEvent::Kind::error; });
    if (last == events.end())
    {
        // Only what the last sync covers is known to be whole.
        const auto sync =
            std::find_if(events.rbegin(), events.rend(),
                         [](const GigEvent& e) { return e.kind == GigEvent::Kind::sync; });
        // Searched from the back for the latest sync. Without one the timeline covers 0 samples,
        // so getLength() is 0 too, even when canReplay() is true.
        timelineSamples = sync == events.rend() ? 0 : sync->sample;
        problems.add("the recording was cut short: " + juce::String(gig_format::timelineFile) +
                     " has no end line, and is whole up to " + timeText(timelineSamples));
        return;
    }
    timelineSamples = last->sample;
    if (last->kind == GigEvent::Kind::error)
    {
        ending = Ending::error;
        errorText = last->text;
        problems.add("the recording stopped at " + timeText(last->sample) + ": " + errorText);
    }
    else
        ending = Ending::clean;
    if (std::next(last) != events.end())
        problems.add(juce::String(gig_format::timelineFile) + " goes on after its " +
                     (ending == Ending::clean ? "end" : "error") + " line (line " +
                     juce::String(last->line) + "); the rest is ignored");
    // The first end or error line closes the session. Dropping the rest keeps a later start or
    // press from Replay, which walks getEvents() as it stands. The check above needs the extra
    // lines, so it comes first.
    events.erase(std::next(last), events.end());
}

std::unique_ptr<juce::AudioFormatReader>
GigSession::openWav(const char* name, const juce::String& without, juce::int64& frames)
{
    frames = 0;
    const auto file = folder.getChildFile(name);
    if (!file.existsAsFile())
    {
        problems.add(juce::String(name) + " is missing: " + without);
        return {};
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
    {
        problems.add(juce::String(name) + " cannot be read: " + without);
        return {};
    }

    frames = reader->lengthInSamples;
    const int bytesPerFrame = (int)reader->numChannels * (int)reader->bitsPerSample / 8;
    // The smaller of the header's count and the count on disk wins. For two channels of 24 bits a
    // frame is 2 * 24 / 8 = 6 bytes. A negative answer leaves the header's count in force.
    if (const auto onDisk = wavFramesOnDisk(file, bytesPerFrame); onDisk >= 0 && onDisk < frames)
    {
        problems.add(juce::String(name) + "'s header promises " + timeText(frames) +
                     " but the file holds " + timeText(onDisk));
        frames = onDisk;
    }
    if (sampleRate > 0.0 && reader->sampleRate != sampleRate)
        problems.add(juce::String(name) + " is at " + juce::String(reader->sampleRate) +
                     " Hz, the session at " + juce::String(sampleRate) + " Hz");
    if ((int)reader->numChannels != gig_format::channels)
        problems.add(juce::String(name) + " has " + juce::String(reader->numChannels) +
                     " channels, not " + juce::String(gig_format::channels));
    return reader;
}

void GigSession::compareExtents()
{
    const juce::String in = gig_format::inputFile, out = gig_format::outputFile;
    // In a cut session the input can run past the last sync, so this case is tested before the
    // general one for a longer input. With the sync at 480000 and 504000 input frames, the replay
    // covers 480000.
    if (ending == Ending::cut && inputSamples > timelineSamples)
        problems.add(in + " runs to " + timeText(inputSamples) +
                     ": what was pressed or changed after " + timeText(timelineSamples) +
                     " is not known, so the replay stops there");
    else if (inputSamples < timelineSamples)
        problems.add("the timeline runs to " + timeText(timelineSamples) + " but " + in +
                     " stops at " + timeText(inputSamples) + ": the replay stops there");
    else if (inputSamples > timelineSamples)
        problems.add(in + " runs to " + timeText(inputSamples) + ", past the timeline's end at " +
                     timeText(timelineSamples) + "; the rest is not replayed");
    if (output != nullptr && outputSamples < getLength())
        problems.add(out + " stops at " + timeText(outputSamples) +
                     ", before the replay's end at " + timeText(getLength()) +
                     ": only that much is compared");
}

} // namespace lumiro
