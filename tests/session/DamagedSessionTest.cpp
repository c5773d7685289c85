/*
 * Damages a copy of a recorded session in one way at a time, replays it, and checks the message,
 * the replayed length and the agreement with the recording. The small functions above the table
 * rewrite or cut one file of the session folder, and each row pairs such a change with what the
 * replay must then report. The loop starts each row from a new copy of the pristine folder, so
 * rows don't depend on their order.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "support/AudioFiles.h"
#include "session/GigSession.h"
#include "session/Replay.h"

namespace lumiro
{
using namespace gig_test;

namespace
{
void keepBytes(const juce::File& file, juce::int64 bytes)
{
    juce::MemoryBlock data;
    ASSERT_TRUE(file.loadFileAsData(data));
    // Makes sure the cut really takes something away, so a case can't pass on a whole file. A
    // failure leaves this function only, not its caller.
    ASSERT_LT(bytes, (juce::int64)data.getSize());
    ASSERT_TRUE(file.replaceWithData(data.getData(), (size_t)bytes));
}

void replaceTimeline(const juce::File& folder, const std::function<juce::String(juce::String)>& f)
{
    const auto file = folder.getChildFile("timeline.txt");
    file.replaceWithText(f(file.loadFileAsString()));
}

// input.wav as written, but only its first `frames`.
void shortenInput(const juce::File& folder, juce::int64 frames)
{
    const auto file = folder.getChildFile("input.wav");
    auto audio = audio_files::readAudio(file);
    // The last argument keeps the existing samples. The file is then written anew, so its header
    // agrees with the shorter length.
    audio.setSize(2, (int)frames, true);
    audio_files::writeWav(file, audio, rate);
}

// The header still promises every frame; the file stops after `frames`
// and a part of the next.
void cutInputFile(const juce::File& folder, juce::int64 frames)
{
    const auto file = folder.getChildFile("input.wav");
    const auto bytesPerFrame = 2 * (juce::int64)sizeof(float);
    // What remains beside 3.0 s of 8-byte frames is the header; this holds only while the
    // recording is 3.0 s of stereo floats with nothing after the samples. The 3 bytes added below
    // are less than a frame, so the replay must not count them.
    const auto header = file.getSize() - at(3.0) * bytesPerFrame;
    keepBytes(file, header + frames * bytesPerFrame + 3);
}

struct Damage
{
    const char* what;
    std::function<void(const juce::File&)> damage;
    const char* problem;
    bool canReplay;
    juce::int64 replayed;
    bool compared;
    // The replay equals the recording before this sample (and differs after
    // it when it is inside the replay).
    juce::int64 equalBefore;
};
} // namespace

using DamagedSession = RecordedSession;

TEST_F(DamagedSession, ReplaysWhatItCanAndSaysWhatIsWrong)
{
    // Where the recorder last said its files were whole, before `sample`.
    const auto lastSyncBefore = [](juce::int64 sample)
    {
        // Each match overwrites the one before, so the last in the file wins, and 0 stands when no
        // sync comes before the sample.
        juce::int64 last = 0;
        for (const auto& line : juce::StringArray::fromLines(
                 pristine().getChildFile("timeline.txt").loadFileAsString()))
            if (line.endsWith(" sync") && line.getLargeIntValue() < sample)
                last = line.getLargeIntValue();
        return last;
    };

    const Damage cases[] = {
        {"no output.wav", [](const juce::File& f) { f.getChildFile("output.wav").deleteFile(); },
         "output.wav is missing: the replay cannot be compared", true, at(3.0), false, 0},
        {"no input.wav", [](const juce::File& f) { f.getChildFile("input.wav").deleteFile(); },
         "input.wav is missing: nothing to replay", false, 0, false, 0},
        {"timeline cut inside the undo's line",
         [](const juce::File& f)
         {
             // Four characters past the match keep " pre", so the text ends inside a word, with no
             // line break and no end line.
             replaceTimeline(f, [](juce::String t)
                             { return t.substring(0, t.indexOf(" press undo") + 4); });
         },
         "the recording was cut short: timeline.txt has no end line, and is whole up to 1.5 s",
         true, lastSyncBefore(at(1.95)), true, lastSyncBefore(at(1.95))},
        {"a garbage line",
         [](const juce::File& f)
         {
             replaceTimeline(f,
                             [](juce::String t)
                             {
                                 juce::StringArray lines;
                                 lines.addLines(t);
                                 lines.insert(3, "12 frobnicate 7");
                                 return lines.joinIntoString("\n");
                             });
         },
         "timeline.txt line 4: unknown word \"frobnicate\"; skipped", true, at(3.0), true, at(3.0)},
        {"the loop's memory late live",
         [](const juce::File& f)
         {
             replaceTimeline(f,
                             [](juce::String t)
                             {
                                 // The recording needs a line at this sample to anchor the new
                                 // one. Keeping the break at cut puts the late line ahead of the
                                 // others of that sample, so the times stay in order.
                                 const auto cut = t.indexOf("\n" + juce::String(at(1.1)) + " ");
                                 return t.substring(0, cut + 1) + juce::String(at(1.1)) +
                                        " late 480\n" + t.substring(cut + 1);
                             });
         },
         "live, the loop's memory came late at 1.1 s and 480 samples could not be kept in the "
         "loop; the replay keeps them, so it may differ from there",
         true, at(3.0), true, at(3.0)},
        {"input.wav shorter than the timeline",
         [](const juce::File& f) { shortenInput(f, at(1.8)); },
         "the timeline runs to 3.0 s but input.wav stops at 1.8 s: the replay stops there", true,
         at(1.8), true, at(1.8)},
        {"input.wav's header promising more than the file holds",
         [](const juce::File& f) { cutInputFile(f, at(1.8)); },
         "input.wav's header promises 3.0 s but the file holds 1.8 s", true, at(1.8), true,
         at(1.8)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        folder.deleteRecursively();
        ASSERT_TRUE(pristine().copyDirectoryTo(folder));
        c.damage(folder);

        GigSession session(folder);
        EXPECT_EQ(session.canReplay(), c.canReplay);
        LumiroLooperProcessor processor;
        const auto result = Replay(session, processor).run();
        EXPECT_TRUE(result.problems.contains(c.problem)) << result.problems.joinIntoString("\n");
        // A complaint about a timeline line is allowed only for the planted word, so good lines
        // around the damage must not be reported.
        for (const auto& p : result.problems)
            EXPECT_FALSE(p.contains("timeline.txt line") && !p.contains("frobnicate")) << p;

        EXPECT_EQ(result.samples, c.replayed);
        EXPECT_EQ(result.compared, c.compared);
        if (!c.compared)
            continue;
        // When equalBefore reaches the end of the replay, all of it has to match. In the undo row
        // both are the last sync before 1.95 s, so the shorter replay must match throughout.
        if (c.equalBefore >= result.samples)
            EXPECT_TRUE(result.equalsRecording())
                << "first difference at " << result.firstDifference;
        else
            EXPECT_GE(result.firstDifference, c.equalBefore);
        EXPECT_FALSE(c.equalBefore < result.samples && result.differingSamples == 0);
    }
}

} // namespace lumiro
