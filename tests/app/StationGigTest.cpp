// A gig recording switched on while the station already plays: it begins
// with the loop as it is and the effects started afresh, so that its replay,
// which starts from nothing but the session folder, is the same bit for bit.

#include <gtest/gtest.h>

#include "DrivenStation.h"
#include "session/GigSession.h"
#include "session/Replay.h"
#include "support/AudioFiles.h"
#include "support/ProcessorRig.h"

namespace lumiro
{
using namespace driven;

namespace
{
// Plays a voice-like input (two partials and a slow swell) through the
// station's callback, its phase running on from call to call.
struct Player
{
    StationAudio& audio;
    juce::int64 sample = 0;

    void play(double seconds)
    {
        std::vector<float> left(blockSize), right(blockSize), outL(blockSize), outR(blockSize);
        const float* inputs[] = {left.data(), right.data()};
        float* outputs[] = {outL.data(), outR.data()};
        for (int b = 0; b < (int)(seconds * rate / blockSize); ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
            {
                const double t = (double)sample / rate;
                const double swell = 0.5 + 0.5 * std::sin(2.0 * M_PI * 0.7 * t);
                left[(size_t)i] = (float)(swell * (0.3 * std::sin(2.0 * M_PI * 220.0 * t) +
                                                   0.1 * std::sin(2.0 * M_PI * 661.0 * t)));
                right[(size_t)i] = 0.8f * left[(size_t)i];
            }
            audio.audioDeviceIOCallbackWithContext(inputs, 2, outputs, 2, blockSize, {});
        }
    }
};

constexpr auto& set = processor_rig::setValue;

juce::String timelineOf(const juce::File& session)
{
    return session.getChildFile("timeline.txt").loadFileAsString();
}

struct Moment
{
    const char* what;
    int pressesBeforeRecording; // REC presses: 2 leave a take playing, 3 an overdub open
};
} // namespace

TEST(StationGig, ARecordingThatJoinsTheRunningStationReplaysBitForBit)
{
    const Moment moments[] = {{"while the loop plays", 4}, {"during an overdub", 3}};
    for (const auto& moment : moments)
    {
        SCOPED_TRACE(moment.what);
        DrivenStation rig;
        auto& processor = rig.station.getProcessor();
        auto& looper = processor.looperPort();
        // Effects with memory of their own: echoes, a pitch tracker, filters.
        for (const char* on : {"dlOn", "atOn", "fzOn", "octOn"})
            set(processor, on, 1.0f);
        set(processor, "dlFb", 0.6f);
        Player player{rig.station.getAudio()};

        player.play(0.3);
        for (int press = 0; press < moment.pressesBeforeRecording; ++press)
        {
            looper.recordPressed();
            player.play(0.8);
        }
        const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getNonexistentChildFile("lumiro-gigs", "");
        ASSERT_TRUE(rig.station.startGigRecording(folder).isEmpty());
        const auto session = rig.station.getGig().getSessionFolder();

        player.play(0.5);
        if (looper.getLoopState() == LoopState::overdubbing)
        {
            looper.recordPressed(); // the recording begins as the pass closes
            player.play(0.1);
            rig.station.getGig().tick(&rig.device);
        }
        player.play(0.6);
        set(processor, "dlMix", 0.7f);
        looper.undo();
        player.play(0.7);
        looper.recordPressed();
        player.play(0.4);
        rig.station.getGig().tick(&rig.device);
        rig.station.stopGigRecording();

        const auto timeline = timelineOf(session);
        EXPECT_TRUE(timeline.contains("\n0 join 48000 256\n")) << timeline.substring(0, 200);
        EXPECT_TRUE(timeline.contains("\n0 loop playing ")) << timeline.substring(0, 200);
        EXPECT_TRUE(timeline.contains(" press undo\n"));

        GigSession recorded(session);
        ASSERT_TRUE(recorded.canReplay()) << recorded.getProblems().joinIntoString("\n");
        LumiroLooperProcessor fresh;
        const auto result = Replay(recorded, fresh).run();
        EXPECT_TRUE(result.compared);
        EXPECT_GT(result.samples, (juce::int64)(1.5 * rate));
        EXPECT_TRUE(result.equalsRecording())
            << result.differingSamples << " samples differ, the first at "
            << result.firstDifference;
        folder.deleteRecursively();
    }
}

// A loop imported from a file while recording is kept with the session, and
// the replay loads it where it landed.
TEST(StationGig, ALoopImportedWhileRecordingReplaysBitForBit)
{
    DrivenStation rig;
    auto& looper = rig.station.getProcessor().looperPort();
    Player player{rig.station.getAudio()};
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("lumiro-gigs", "");
    ASSERT_TRUE(rig.station.startGigRecording(folder).isEmpty());
    player.play(0.2);

    const auto wav = folder.getChildFile("import.wav");
    {
        juce::AudioBuffer<float> loop(2, 30000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < loop.getNumSamples(); ++i)
                loop.setSample(c, i, 0.2f * (float)std::sin(0.013 * i * (c + 1)));
        ASSERT_TRUE(audio_files::writeWav(wav, loop, rate, 24));
    }
    ASSERT_TRUE(rig.station.importLoop(wav).isEmpty());
    player.play(0.1);
    looper.recordPressed(); // plays the imported loop
    player.play(0.9);
    rig.station.stopGigRecording();

    const auto session = rig.station.getGig().getSessionFolder();
    EXPECT_TRUE(timelineOf(session).contains(" load 1\n"));
    GigSession recorded(session);
    LumiroLooperProcessor fresh;
    const auto result = Replay(recorded, fresh).run();
    EXPECT_TRUE(result.equalsRecording())
        << result.differingSamples << " samples differ, the first at " << result.firstDifference
        << "\n"
        << result.problems.joinIntoString("\n");
    EXPECT_EQ(fresh.looperPort().getLoopLength(), 30000);
    folder.deleteRecursively();
}

} // namespace lumiro
