/*
 * Runs the render tool as a separate process on a recorded session and judges it by its exit code,
 * its printed text and the files it leaves. The expected codes are 0 for an equal replay or one
 * changed on request, 1 for missing session material, 2 for an option that does not fit and 3 for
 * a difference nobody asked for. Each run works on the fixture's copy, so the damage done to it
 * never reaches the shared recording.
 */
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include "SessionFixture.h"
#include "support/AudioFiles.h"
#include "support/RenderProcess.h"

namespace lumiro
{
using namespace gig_test;

// lumiro-render --replay run as a process on a session recorded by the test.
using namespace render_process;

namespace
{

// The shapes are compared first, so memcmp stays within both buffers; after that a single
// differing bit is enough for false.
bool sameBits(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c),
                        sizeof(float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

using ReplayTool = RecordedSession;

TEST_F(ReplayTool, RendersTheSessionAgainAndSaysItIsTheSame)
{
    // The outputs sit beside the session folder, not in it, so a render leaves the replayed files
    // alone. The fixture removes only the folder, which is why the test deletes these itself.
    const auto out = folder.getSiblingFile(folder.getFileName() + "-out.wav");
    const auto png = folder.getSiblingFile(folder.getFileName() + "-out.png");
    // Float output keeps the samples as computed; rounding them to integers would defeat the bit
    // comparison below.
    const auto run = render({"--replay", folder.getFullPathName(), "-o", out.getFullPathName(),
                             "--float", "--plot", png.getFullPathName()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("the replay equals output.wav bit for bit")) << run.output;
    EXPECT_TRUE(run.output.contains("dropped cycles: 2 at 0.700 s, 1 at 2.200 s")) << run.output;
    EXPECT_TRUE(sameBits(audio_files::readAudio(out),
                         audio_files::readAudio(folder.getChildFile("output.wav"))));
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(png).isValid());

    // A difference caused by requested changes is a success with exit code 0, unlike the altered
    // recording in the next test, which gives 3.
    const auto changed = render({"--replay", folder.getFullPathName(), "-o", out.getFullPathName(),
                                 "--set", "atOn=on", "--at", "1", "undo"});
    EXPECT_EQ(changed.exitCode, 0) << changed.output;
    EXPECT_TRUE(changed.output.contains("with the changes it differs from output.wav"))
        << changed.output;
    out.deleteFile();
    png.deleteFile();
}

TEST_F(ReplayTool, RefusesWhatItCannotReplay)
{
    struct Case
    {
        const char* what;
        // Applied to a new copy of the session just before the tool runs.
        std::function<void(const juce::File&)> damage;
        juce::StringArray extra;
        int exitCode;
        const char* message;
    };
    const auto out = folder.getSiblingFile(folder.getFileName() + "-out.wav");
    const Case cases[] = {
        {"no such folder",
         [](const juce::File& f) { f.deleteRecursively(); },
         {},
         1,
         "no session folder"},
        {"no input.wav",
         [](const juce::File& f) { f.getChildFile("input.wav").deleteFile(); },
         {},
         1,
         "input.wav is missing: nothing to replay"},
        {"an option of its own",
         [](const juce::File&) {},
         {"--rate", "44100"},
         2,
         "--rate does not go with --replay"},
        {"a recording that is not what the replay gives",
         [](const juce::File& f)
         {
             auto audio = audio_files::readAudio(f.getChildFile("output.wav"));
             // Halves ten samples of channel 0 from sample 96000, where the input is on again. The
             // expected count of 10 needs each of them to be nonzero, as halving a zero changes
             // nothing.
             audio.applyGain(0, at(2.0), 10, 0.5f);
             // Written with the default 32-bit floats, so the untouched samples keep their bits
             // and do not add to the count.
             audio_files::writeWav(f.getChildFile("output.wav"), audio, rate);
         },
         {},
         3,
         "the replay differs from output.wav in 10 of"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The previous case left its damage behind, or no folder at all, so each case starts again
        // from the pristine recording.
        folder.deleteRecursively();
        ASSERT_TRUE(pristine().copyDirectoryTo(folder));
        c.damage(folder);
        juce::StringArray args{"--replay", folder.getFullPathName(), "-o", out.getFullPathName()};
        args.addArray(c.extra);
        const auto run = render(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
    }
    out.deleteFile();
}

} // namespace lumiro
