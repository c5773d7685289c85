/*
 * Plays a recorded session back through a new processor and holds the result against the recorded
 * output and against the processor that played it live. Each test opens the fixture's copy of the
 * recording as a session and hands it, with a processor of its own, to Replay::run. Where a test
 * passes a callback, it sees each block's input and start position as the replay goes. The tests
 * cover an exact repeat, a change confined to one stretch, and where blocks begin under a fixed
 * block size.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "session/GigSession.h"
#include "session/Replay.h"

namespace lumiro
{
using namespace gig_test;

namespace
{
// Compares bits rather than values, so 0.0f and -0.0f count as different. The sample counts are
// checked before memcmp, which keeps it inside both buffers, and a failed copy on either side
// gives false.
bool sameLayers(LooperPort& a, LooperPort& b)
{
    std::vector<juce::AudioBuffer<float>> x, y;
    if (!a.copyLayers(x) || !b.copyLayers(y) || x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        for (int c = 0; c < x[i].getNumChannels(); ++c)
            if (x[i].getNumSamples() != y[i].getNumSamples() ||
                std::memcmp(x[i].getReadPointer(c), y[i].getReadPointer(c),
                            sizeof(float) * (size_t)x[i].getNumSamples()) != 0)
                return false;
    return true;
}

float peakOver(const juce::AudioBuffer<float>& b)
{
    return b.getMagnitude(0, b.getNumSamples());
}
} // namespace

using Replaying = RecordedSession;

TEST_F(Replaying, TheReplayIsTheLivePerformanceBitForBitAndLeavesItsLoop)
{
    GigSession session(folder);
    ASSERT_TRUE(session.canReplay());
    EXPECT_TRUE(session.getProblems().isEmpty()) << session.getProblems().joinIntoString("\n");
    EXPECT_EQ(session.getEnding(), GigSession::Ending::clean);
    EXPECT_EQ(session.getSampleRate(), rate);
    EXPECT_EQ(session.getLength(), at(3.0));

    // What the processor got while the input was off, and while it was on.
    float peakWhileOff = 0.0f, peakWhileOn = 0.0f;
    // Blocks must follow one another without gap or overlap: each has to start where the one
    // before it ended.
    juce::int64 nextPosition = 0;
    LumiroLooperProcessor fresh;
    auto result = Replay(session, fresh)
                      .run({},
                           [&](const auto& in, const auto&, juce::int64 position)
                           {
                               EXPECT_EQ(position, nextPosition);
                               nextPosition = position + in.getNumSamples();
                               // A block is sorted by its start alone. A switch acts on the first
                               // block that starts at or after its time, so a block that begins
                               // before sample 81600 and runs past it still counts as on.
                               const bool off = position >= inputOff && position < inputOn;
                               (off ? peakWhileOff : peakWhileOn) =
                                   std::max(off ? peakWhileOff : peakWhileOn, peakOver(in));
                               return true;
                           });

    EXPECT_EQ(result.samples, at(3.0));
    EXPECT_TRUE(result.equalsRecording())
        << result.differingSamples << " samples differ from " << result.firstDifference;
    // Equality means little unless everything was compared, so this asks for all 144000 samples.
    EXPECT_EQ(result.comparedSamples, at(3.0));
    EXPECT_EQ(peakWhileOff, 0.0f);
    EXPECT_GT(peakWhileOn, 0.1f);

    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(result.xruns.size(), 2u);
    EXPECT_EQ(result.xruns[0].sample, at(0.7));
    EXPECT_EQ(result.xruns[0].count, 2);
    EXPECT_EQ(result.xruns[1].sample, at(2.2));
    EXPECT_EQ(result.xruns[1].count, 1);

    // The take, an overdub, one closed by the restart and undone, another.
    EXPECT_EQ(fresh.looperPort().getLoopState(), LoopState::playing);
    // The record presses and the undo take the layer count through 1 at 0.9 s, 2 at 1.4 s, 3 at
    // the restart, 2 after the undo at 1.95 s and 3 again at 2.3 s.
    EXPECT_EQ(fresh.looperPort().getNumLayers(), 3);
    EXPECT_EQ(fresh.looperPort().getLoopLength(), live()->looperPort().getLoopLength());
    EXPECT_TRUE(sameLayers(fresh.looperPort(), live()->looperPort()));
}

// The key is set from the start but must stay inaudible until atOn goes on. Differences may
// therefore lie only from sample 120000 up to, but not including, 134400.
TEST_F(Replaying, AnOverrideChangesTheSoundOnlyWhereItActs)
{
    GigSession session(folder);
    LumiroLooperProcessor processor;
    const auto stretchStart = at(2.5), stretchEnd = at(2.8);
    ReplayOptions options;
    ParameterAssignment key, on, off;
    // parse returns its complaint as text, so an empty string means the assignment was read.
    ASSERT_EQ(ParameterAssignment::parse(processor.apvts, "atKey=A", key), "");
    ASSERT_EQ(ParameterAssignment::parse(processor.apvts, "atOn=on", on), "");
    ASSERT_EQ(ParameterAssignment::parse(processor.apvts, "atOn=off", off), "");
    options.settings = {key};
    // The later change is listed first, so the replay has to act by sample time and not by list
    // order.
    options.changes = {{stretchEnd, off}, {stretchStart, on}};

    const auto result = Replay(session, processor).run(options);
    EXPECT_EQ(result.samples, at(3.0));
    // Single samples may still come out equal inside the stretch, so only more than half of its
    // 14400 are required to differ.
    EXPECT_GT(result.differingSamples, (stretchEnd - stretchStart) / 2);
    EXPECT_GE(result.firstDifference, stretchStart);
    EXPECT_LT(result.lastDifference, stretchEnd);
}

TEST_F(Replaying, AFixedBlockSizeStillStartsABlockAtEveryRecordedChange)
{
    GigSession session(folder);
    ReplayOptions options;
    LumiroLooperProcessor processor;
    options.blockSize = 128;
    // Sample 100800 is 787.5 blocks of 128, so the end can cut a block short as well as a change
    // can.
    options.endSample = at(2.1);
    std::vector<juce::int64> starts;
    const auto result = Replay(session, processor)
                            .run(options,
                                 [&](const auto& in, const auto&, juce::int64 position)
                                 {
                                     // At most 128 rather than exactly 128, since a block ends
                                     // early when a recorded change falls inside it.
                                     EXPECT_LE(in.getNumSamples(), 128);
                                     starts.push_back(position);
                                     return true;
                                 });
    EXPECT_EQ(result.samples, at(2.1));
    // The device restart, a tempo change, the input switched off, a knob turn.
    for (const auto sample : {restart, at(0.6), inputOff, at(1.15)})
    {
        // A change lands on the first recorded block from its time.
        const auto& events = session.getEvents();
        // The live blocks had irregular sizes, so the recorded sample may be later than the
        // scripted time; the search takes the event's own sample. Presses and dropped cycles are
        // passed over, as no block start is demanded for them here.
        const auto line = std::find_if(events.begin(), events.end(),
                                       [&](const GigEvent& e)
                                       {
                                           return e.kind != GigEvent::Kind::press &&
                                                  e.kind != GigEvent::Kind::xrun &&
                                                  e.sample >= sample;
                                       });
        ASSERT_NE(line, events.end());
        EXPECT_NE(std::find(starts.begin(), starts.end(), line->sample), starts.end())
            << "no block starts at " << line->sample;
    }
}

} // namespace lumiro
