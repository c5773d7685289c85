/*
 * Runs the built command-line renderer as a child process and judges it from outside: by its exit
 * code, its printed text and the files it leaves. The fixture gives a test its own temporary
 * folder; the test writes its input there, hands absolute paths to render(), then decodes the
 * result or lists the folder. Successful runs are checked for rate, length, format and sample
 * positions, refused ones for a message and a folder with nothing new in it. The last tests
 * compare renders made with different block sizes, first with one another, then with recorded
 * hashes. The exit code is asserted before an output is decoded, because a failed run may leave no
 * file to read.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include "../golden/GoldenRender.h"
#include "support/AudioFiles.h"
#include "support/RenderProcess.h"

namespace lumiro
{
// lumiro-render run as a process, on files written by the test.
using namespace render_process;

namespace
{

// Owns the folder a test works in. GoogleTest makes a new fixture object for every test, so no
// file carries over from one test to the next, and the folder listings can be compared with exact
// names.
class RenderTool : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The random part of the name keeps test programs that run at the same time out of each
        // other's folders.
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile(
                      "lumiro-render-test-" +
                      juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // folder; TearDown still runs.
        ASSERT_TRUE(dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    // The path is absolute because the tool is a separate process: a relative name would depend on
    // its working directory.
    juce::String path(const juce::String& name) const
    {
        return dir.getChildFile(name).getFullPathName();
    }

    // Returns the full path of the written file, so the result can go straight into the tool's
    // argument list.
    juce::String writeWav(const juce::String& name, const juce::AudioBuffer<float>& audio,
                          double rate) const
    {
        const auto file = dir.getChildFile(name);
        audio_files::writeWav(file, audio, rate);
        return file.getFullPathName();
    }

    // Any format the tool writes, by the file's contents.
    audio_files::Decoded readWav(const juce::String& name) const
    {
        return audio_files::read(dir.getChildFile(name));
    }

    // Everything in the folder (hidden files too) but the files a test wrote itself.
    juce::StringArray filesBesides(const juce::StringArray& own) const
    {
        // Folders count as well, and the search goes into subfolders, so a directory the tool
        // created by mistake would show up. Entries are matched by bare name: a name in `own`
        // hides that entry at any depth.
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
            if (!own.contains(f.getFileName()))
                names.add(f.getFileName());
        return names;
    }

    juce::File dir;
};

// The same impulses of height 0.5 on every channel. Positions in `at` must be below `length`.
juce::AudioBuffer<float> impulses(int channels, int length, std::initializer_list<int> at)
{
    juce::AudioBuffer<float> b(channels, length);
    // A new AudioBuffer holds undefined samples; without this the space between the impulses would
    // be noise.
    b.clear();
    for (int c = 0; c < channels; ++c)
        for (int s : at)
            b.setSample(c, s, 0.5f);
    return b;
}

// Positions of samples whose magnitude is above a threshold.
std::vector<int> peaks(const juce::AudioBuffer<float>& b, int channel, float threshold)
{
    // Filled in ascending order, so it can be compared directly with a list of expected positions.
    // A sample exactly at the threshold is left out.
    std::vector<int> at;
    for (int s = 0; s < b.getNumSamples(); ++s)
        if (std::abs(b.getSample(channel, s)) > threshold)
            at.push_back(s);
    return at;
}
} // namespace

// No input file is named, so the tool renders its own demo signal: 2 s at 48000 Hz is 96000
// samples. The first press opens a take at 0.2 s and the second closes it at 1.2 s, which leaves
// one layer playing. The RMS check rules out a silent file of the right length.
TEST_F(RenderTool, TheDemoRendersWithAPlot)
{
    const auto run = render({"-o", path("demo.wav"), "--seconds", "2", "--plot", path("demo.png"),
                             "--at", "0.2", "rec", "--at", "1.2", "rec"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("loop Playing, 1 layers")) << run.output;
    const auto out = readWav("demo.wav");
    EXPECT_EQ(out.rate, 48000.0);
    EXPECT_EQ(out.audio.getNumChannels(), 2);
    EXPECT_EQ(out.audio.getNumSamples(), 96000);
    EXPECT_GT(out.audio.getRMSLevel(0, 0, 96000), 0.01f);
    const auto image = juce::ImageFileFormat::loadFrom(dir.getChildFile("demo.png"));
    EXPECT_TRUE(image.isValid());
}

TEST_F(RenderTool, AFileGivesAFileOfTheSameLengthAndChannels)
{
    struct Case
    {
        int channels;
        double rate;
        int length;
        const char* block;
    };
    // Neither length is a whole number of blocks: 57331 is 223 blocks of 256 with 243 samples
    // over, and 30001 is 309 blocks of 97 with 28 over. An output rounded up to a full block, or
    // cut at the last one, would fail the length check.
    for (const auto& c : {Case{1, 44100.0, 57331, "256"}, Case{2, 48000.0, 30001, "97"}})
    {
        SCOPED_TRACE(c.channels);
        juce::AudioBuffer<float> in(c.channels, c.length);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int s = 0; s < c.length; ++s)
                in.setSample(ch, s, 0.3f * std::sin(0.01f * (float)s * (float)(ch + 1)));
        const auto input = writeWav("in.wav", in, c.rate);
        const auto run =
            render({input, "-o", path("out.wav"), "--block", c.block, "--vary-blocks"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto out = readWav("out.wav");
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.audio.getNumChannels(), c.channels);
        EXPECT_EQ(out.audio.getNumSamples(), c.length);
    }
}

// 350 ms at 48000 Hz is 16800 samples, so the impulse at 1000 returns at 17800 and 34600. The next
// echo would come at 51400, past the 48000 samples of the file, which is why exactly three peaks
// are expected.
TEST_F(RenderTool, AnImpulseThroughAFreshInstanceEchoesAt350ms)
{
    const auto input = writeWav("impulse.wav", impulses(2, 48000, {1000}), 48000.0);
    const auto run = render({input, "-o", path("out.wav"), "--float"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto out = readWav("out.wav");
    for (int c = 0; c < 2; ++c)
    {
        const auto at = peaks(out.audio, c, 1e-6f);
        // Fatal, because the lines below index the first three entries.
        ASSERT_EQ(at.size(), 3u);
        EXPECT_EQ(at[0], 1000);
        EXPECT_EQ(at[1], 1000 + 16800);
        EXPECT_EQ(at[2], 1000 + 2 * 16800);
        // The direct sound comes through at 0.65 of its level and the first echo at 0.35: 0.325
        // and 0.175 for an impulse of 0.5. EXPECT_FLOAT_EQ allows a few float steps, which is why
        // the run asks for a float file.
        EXPECT_FLOAT_EQ(out.audio.getSample(c, 1000), 0.5f * 0.65f);
        EXPECT_FLOAT_EQ(out.audio.getSample(c, 1000 + 16800), 0.5f * 0.35f);
    }
}

// The presses fall on samples 24000 and 72000, so the impulse at 28800 lies 4800 samples into the
// take. Playback starts at 72000 and brings it back at 76800, 124800 and 172800; the next return,
// at 220800, is past the 177600 samples rendered. Neither press is a multiple of 256, so a press
// moved to a block boundary would change the loop length or the positions.
TEST_F(RenderTool, TwoRecordPressesOneSecondApartLoopExactlyOneSecond)
{
    // One impulse inside the take; with the delay off it comes back every
    // 48000 samples under the (silent) input.
    const auto input = writeWav("in.wav", impulses(2, 177600, {28800}), 48000.0);
    const auto run = render({input, "-o", path("out.wav"), "--float", "--set", "dlOn=off",
                             "--block", "256", "--at", "0.5", "rec", "--at", "1.5", "rec"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("loop Playing, 1 layers")) << run.output;
    const auto out = readWav("out.wav");
    const std::vector<int> expected{28800, 28800 + 48000, 28800 + 96000, 28800 + 144000};
    EXPECT_EQ(peaks(out.audio, 0, 1e-6f), expected);
    EXPECT_EQ(peaks(out.audio, 1, 1e-6f), expected);
}

// The second run gets no --set, so the values can reach its saved state only through --state-in.
// Byte equality then shows that loading and saving again changes nothing.
TEST_F(RenderTool, StateWrittenByOneRunIsRestoredByTheNext)
{
    auto run = render({"-o", path("a.wav"), "--seconds", "0.1", "--set", "dlTime=500", "--set",
                       "fzPreset=Underwater", "--state-out", path("state.bin")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = render({"-o", path("b.wav"), "--seconds", "0.1", "--state-in", path("state.bin"),
                  "--state-out", path("state2.bin")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    juce::MemoryBlock first, second;
    dir.getChildFile("state.bin").loadFileAsData(first);
    dir.getChildFile("state2.bin").loadFileAsData(second);
    EXPECT_EQ(first, second);
    // Skips the frame's header, a 4-byte magic number and a 4-byte length. The text after it ends
    // with a zero byte, which is where fromUTF8 stops. This check is needed beside the equality
    // above: two runs that both ignored --set would also write equal states.
    const auto text = juce::String::fromUTF8(static_cast<const char*>(first.getData()) + 8);
    EXPECT_TRUE(text.contains("<PARAM id=\"dlTime\" value=\"500.0\"/>")) << text;
}

// One row per mistake, with a piece of the message that should help the user: the closest
// parameter name, the allowed range or the list of choices. The row with "octGat=-30" shows that
// --at takes a parameter change as well as a looper press, and that its name is checked too.
TEST_F(RenderTool, BadInputGivesAMessageAnExitCodeAndNoOutput)
{
    const auto good = writeWav("good.wav", impulses(1, 4800, {10}), 48000.0);
    dir.getChildFile("junk.wav").replaceWithText("this is not audio");
    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };
    const Case cases[] = {
        {{good, "--set", "dlTim=300"}, "closest: dlTime"},
        {{good, "--set", "dlTime=5000"}, "between 20 and 2000"},
        {{good, "--set", "dlMode=Granular"}, "Digital, Analog, Tape, Reverse"},
        {{good, "--set", "dlOn=maybe"}, "on or off"},
        {{good, "--at", "1", "octGat=-30"}, "closest: octGate"},
        {{path("missing.wav")}, "no such file"},
        {{path("junk.wav")}, "cannot read"},
        {{good, "--at", "-1", "rec"}, "time"},
        {{good, "--at", "soon", "rec"}, "time"},
        {{good, "--at", "1", "jump"}, "rec, stop, undo, clear"},
        {{good, "--rate", "0"}, "sample rate"},
        {{good, "--rate", "-44100"}, "sample rate"},
        {{good, "--block", "0"}, "block size"},
        {{good, "--block", "-5"}, "block size"},
        {{good, "--bpm", "0"}, "tempo"},
        {{good, "--state-in", path("missing.bin")}, "cannot read state"},
        {{good, "--frobnicate"}, "unknown option"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        // The table is const, so the output option is added to a copy.
        auto args = c.args;
        args.addArray({"-o", path("out.wav")});
        const auto run = render(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        // The good and the junk input are the test's own files; any other name in the folder means
        // that the refused run wrote something.
        EXPECT_EQ(filesBesides({"good.wav", "junk.wav"}).joinIntoString(","), "");
    }
}

// The listing includes folders, so the tool may not create "nowhere" on its way to failing either.
TEST_F(RenderTool, AMissingOutputFolderLeavesNothingBehind)
{
    const auto good = writeWav("good.wav", impulses(1, 4800, {10}), 48000.0);
    const auto run = render({good, "-o", path("nowhere/out.wav")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("cannot write")) << run.output;
    EXPECT_EQ(filesBesides({"good.wav"}).joinIntoString(","), "");
}

// A late press is reported but is no error, so the exit code stays 0. The three times fail in
// different ways if handled carelessly: 0.1 s is sample 4800, one past the last sample 4799 of the
// render; 1e9 s is 4.8e13 samples, too many for 32 bits; 1e20 s is 4.8e24, too many for 64.
TEST_F(RenderTool, ATimeAfterTheEndNeverRuns)
{
    // 1e20 s is far past any sample count; it must not wrap round to the start.
    for (const char* when : {"1e20", "0.1", "1e9"})
    {
        SCOPED_TRACE(when);
        const auto run = render({"-o", path("out.wav"), "--seconds", "0.1", "--at", when, "rec"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("loop Idle, 0 layers")) << run.output;
        EXPECT_TRUE(run.output.contains("does not run")) << run.output;
    }
}

TEST_F(RenderTool, EveryOutputIsCheckedBeforeTheRenderStarts)
{
    // The input would take minutes to render: a check made only after the
    // render would show as a test that does not finish.
    const auto folder = dir.getChildFile("take.wav");
    ASSERT_TRUE(folder.createDirectory());
    const auto input = writeWav("in.wav", impulses(1, 4800, {10}), 48000.0);
    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };
    // Covers the audio, plot and state outputs, and two clashes between paths: one file named for
    // two outputs, and an output that would overwrite the input.
    const Case cases[] = {
        {{"-o", path("out.wav"), "--state-out", path("nofolder/s.bin")}, "no such folder"},
        {{"-o", path("out.wav"), "--plot", path("nofolder/p.png")}, "no such folder"},
        {{"-o", path("nofolder/out.wav")}, "no such folder"},
        {{"-o", folder.getFullPathName()}, "it is a folder"},
        {{"-o", path("out.wav"), "--state-out", folder.getFullPathName()}, "it is a folder"},
        {{"-o", path("out.wav"), "--plot", path("out.wav")}, "named for two outputs"},
        {{"-o", input}, "it is the input"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        auto args = c.args;
        // A tail of 600 s makes the render long, although the input itself lasts a tenth of a
        // second.
        args.addArray({"--tail", "600", input});
        const auto run = render(args);
        // A path that cannot be used is expected to give exit code 1; the tests below expect 2 for
        // a number out of range or a format the tool does not write.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        EXPECT_FALSE(run.output.contains("real time")) << run.output;
        EXPECT_EQ(filesBesides({"in.wav", "take.wav"}).joinIntoString(","), "");
        // take.wav is on the list of ignored names above, so its survival needs a check of its
        // own.
        EXPECT_TRUE(folder.isDirectory());
    }
}

TEST_F(RenderTool, OutOfRangeNumbersAreRefusedWithTheirRange)
{
    const auto good = writeWav("good.wav", impulses(1, 4800, {10}), 48000.0);
    struct Case
    {
        const char* option;
        const char* value;
        const char* message;
    };
    // 7999 and 3601 lie one step outside their ranges and test the limits themselves. 1e12 and
    // 1e300 are valid doubles but far too large for an int, so they must be refused before any
    // conversion.
    const Case cases[] = {
        {"--rate", "1e12", "from 8000 to 768000 Hz"}, {"--rate", "7999", "from 8000 to 768000 Hz"},
        {"--block", "1000000", "from 1 to 65536"},    {"--seconds", "3601", "from 0 to 3600"},
        {"--tail", "1e300", "from 0 to 3600"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.option);
        const auto run = render({good, "-o", path("out.wav"), c.option, c.value});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        EXPECT_EQ(filesBesides({"good.wav"}).joinIntoString(","), "");
    }
}

TEST_F(RenderTool, TheOutputFormatFollowsTheFileName)
{
    // With the delay off and no loop the station passes the input through, so
    // each file holds the input to within its 24-bit step.
    juce::AudioBuffer<float> in(2, 4000);
    // The second channel has twice the frequency of the first, so swapped or duplicated channels
    // would show as a large difference. The peak of 0.5 keeps clipping out of the comparison.
    for (int s = 0; s < 4000; ++s)
        for (int c = 0; c < 2; ++c)
            in.setSample(c, s, 0.5f * std::sin(0.02f * (float)s * (float)(c + 1)));
    const auto input = writeWav("in.wav", in, 44100.0);
    struct Case
    {
        const char* name;
        const char* format;
        int bits;
        std::vector<const char*> extra;
    };
    // The upper-case name shows that the extension is matched without regard to case. The format
    // is compared with what the decoder finds in the file, so a WAV file under another name would
    // not pass.
    const Case cases[] = {{"out.wav", "WAV file", 24, {}},
                          {"out.flac", "FLAC file", 24, {}},
                          {"out.aif", "AIFF file", 24, {}},
                          {"OUT.AIFF", "AIFF file", 24, {}},
                          {"float.wav", "WAV file", 32, {"--float"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::StringArray args{input, "-o", path(c.name), "--set", "dlOn=off"};
        for (const auto* e : c.extra)
            args.add(e);
        const auto run = render(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto out = readWav(c.name);
        EXPECT_EQ(out.format, c.format);
        EXPECT_EQ(out.bits, c.bits);
        EXPECT_EQ(out.rate, 44100.0);
        // Fatal, because a shorter file would make the loop below read past its end.
        ASSERT_EQ(out.audio.getNumSamples(), 4000);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 4000; ++s)
                worst = std::max(worst, std::abs(out.audio.getSample(ch, s) - in.getSample(ch, s)));
        // A 24-bit sample has steps of 1 / 8388608, about 1.2e-7, and rounding may cost up to one
        // of them. The 32-bit float file has to match exactly.
        EXPECT_LE(worst, c.bits == 32 ? 0.0f : 1.0f / (1 << 23)) << c.name;
    }
}

TEST_F(RenderTool, AFormatItCannotWriteIsRefusedBeforeAnythingIsWritten)
{
    const auto good = writeWav("good.wav", impulses(1, 4800, {10}), 48000.0);
    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };
    // A name without an extension is refused like an unknown one. The last two rows name formats
    // the tool does write, but --float is accepted for .wav alone.
    const Case cases[] = {
        {{"-o", path("out.mp3")}, ".wav, .flac, .aif or .aiff"},
        {{"-o", path("out")}, ".wav, .flac, .aif or .aiff"},
        {{"-o", path("out.flac"), "--float"}, "name the output .wav"},
        {{"-o", path("out.aiff"), "--float"}, "name the output .wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.joinIntoString(" "));
        auto args = c.args;
        // The input comes after the options here, while most tests put it first; the tool has to
        // take it in either place.
        args.add(good);
        const auto run = render(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.output.contains(c.message)) << run.output;
        EXPECT_EQ(filesBesides({"good.wav"}).joinIntoString(","), "");
    }
}

// Three of the four loud samples exceed 1.0, hence "3 samples". The largest magnitude is 2.0, and
// 20 * log10(2) is 6.02, hence "+6.0 dBFS". The input file must itself keep values beyond 1.0,
// since the float output is compared with `in`.
TEST_F(RenderTool, OverFullScaleIsReportedAndKeptByFloat)
{
    // Samples beyond full scale pass straight through with the delay off.
    juce::AudioBuffer<float> in(1, 4800);
    in.clear();
    const int loud[] = {100, 200, 300};
    in.setSample(0, 100, 1.5f);
    in.setSample(0, 200, -2.0f);
    in.setSample(0, 300, 1.25f);
    in.setSample(0, 400, 1.0f); // full scale itself fits
    const auto input = writeWav("in.wav", in, 48000.0);

    auto run = render({input, "-o", path("int.wav"), "--set", "dlOn=off"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("3 samples")) << run.output;
    EXPECT_TRUE(run.output.contains("clipped")) << run.output;
    EXPECT_TRUE(run.output.contains("+6.0 dBFS")) << run.output;
    EXPECT_TRUE(run.output.contains("--float")) << run.output;
    const auto clipped = readWav("int.wav");
    for (int s : loud)
        EXPECT_NEAR(std::abs(clipped.audio.getSample(0, s)), 1.0f, 1e-6f);

    run = render({input, "-o", path("float.wav"), "--set", "dlOn=off", "--float"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(run.output.contains("clipped")) << run.output;
    EXPECT_TRUE(run.output.contains("keeps every level")) << run.output;
    const auto kept = readWav("float.wav");
    for (int s : loud)
        EXPECT_EQ(kept.audio.getSample(0, s), in.getSample(0, s));

    // An ordinary input must bring no remark about full scale, or the warning would mean nothing.
    const auto quiet = writeWav("quiet-in.wav", impulses(1, 4800, {10}), 48000.0);
    run = render({quiet, "-o", path("quiet.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(run.output.contains("full scale")) << run.output;
}

// The shell starts the tool in the background, sends SIGINT to its process id ($!) and prints the
// status that wait returns; 130 is 128 plus signal number 2. A shell without job control starts
// background commands with SIGINT ignored, so the tool stops here only if it installs a handler of
// its own.
TEST_F(RenderTool, AnInterruptedRenderLeavesNothingBehind)
{
    // The demo for an hour takes far longer than the half second before the interrupt.
    const auto script = "\"" + juce::String(LUMIRO_RENDER) + "\" -o " + path("out.wav") +
                        " --plot " + path("p.png") + " --state-out " + path("s.bin") +
                        " --seconds 3600 & sleep 0.5; kill -INT $!; wait $!; echo exit=$?";
    juce::ChildProcess process;
    ASSERT_TRUE(process.start(juce::StringArray{"/bin/sh", "-c", script}));
    // Returns once the script and the tool have closed their output, so the folder is listed after
    // both are done.
    const auto output = process.readAllProcessOutput();
    EXPECT_TRUE(output.contains("exit=130")) << output;
    EXPECT_TRUE(output.contains("interrupted")) << output;
    // No name is excepted, so a partly written or temporary file of any of the three outputs would
    // fail this.
    EXPECT_EQ(filesBesides({}).joinIntoString(","), "");
}

TEST_F(RenderTool, APressInsideABlockSoundsAsOneOnABlockBoundary)
{
    // With one-sample blocks every press falls between blocks; with longer
    // and random blocks most presses fall inside one. The delay and the looper
    // do not depend on the block size, so the files must be identical.
    const juce::StringArray presses{"--at", "0.5",  "rec",  "--at", "1.7",  "rec",  "--at",
                                    "2.1",  "rec",  "--at", "2.9",  "rec",  "--at", "3.3",
                                    "stop", "--at", "3.6",  "rec",  "--at", "4",    "undo"};
    const std::vector<juce::StringArray> blocks{
        {"--block", "1"}, {"--block", "256"}, {"--block", "97", "--vary-blocks"}};
    std::vector<juce::MemoryBlock> files;
    for (const auto& block : blocks)
    {
        SCOPED_TRACE(block.joinIntoString(" "));
        juce::StringArray args{"-o", path("out.wav"), "--float", "--seconds", "3", "--tail", "2"};
        args.addArray(block);
        args.addArray(presses);
        const auto run = render(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("loop Playing, 1 layers")) << run.output;
        files.emplace_back();
        // Each run overwrites out.wav, so its bytes are kept in memory for the comparison after
        // the loop.
        dir.getChildFile("out.wav").loadFileAsData(files.back());
    }
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[0] == files[2]);
}

TEST_F(RenderTool, PressesInsideBlocksSoundAsTheRenderRecordedBeforeTheyWereEvents)
{
    // Each render's hash was recorded from the tool that cut its block at every
    // press (every block size gave the same file). The presses come close
    // together after long or fresh takes, so the looper's memory for the next
    // take or pass is not made yet when the press lands: offline it is waited
    // for, never played around, and the file stays the same whatever the
    // block size or the machine's load.
    const juce::StringArray dense{
        "--seconds", "6",    "--tail", "4",     "--set", "loopSync=on", "--bpm",  "93",  "--at",
        "0.5",       "rec",  "--at",   "1.7",   "rec",   "--at",        "1.705",  "rec", "--at",
        "2.9",       "rec",  "--at",   "3.3",   "stop",  "--at",        "3.6",    "rec", "--at",
        "4",         "undo", "--at",   "4.5",   "clear", "--at",        "4.5005", "rec", "--at",
        "5.2",       "rec",  "--at",   "5.201", "rec",   "--at",        "5.9",    "rec"};
    // Starts as a copy of `dense`, so the presses stay the same and just the stages differ.
    juce::StringArray everyStage{dense};
    everyStage.addArray(
        {"--set", "octOn=on", "--set", "fzOn=on", "--set", "vcOn=on", "--set", "scOn=on"});
    // The overdub opens 96 samples after a take of 960000 samples has closed. At 23 s a clear and
    // a record press share one time, so the hash also depends on the order in which they run.
    const juce::StringArray longTake{"--seconds", "25",  "--at", "0.1",    "rec",   "--at",
                                     "20.1",      "rec", "--at", "20.102", "rec",   "--at",
                                     "22",        "rec", "--at", "23",     "clear", "--at",
                                     "23",        "rec", "--at", "24",     "rec"};
    // A 10 ms loop overdubbed from 5 samples after it closed, inside one block
    // of 4096: what the pass would play into the staging buffer meanwhile is
    // more than it holds for so short a loop.
    const juce::StringArray shortLoop{"--seconds", "2",    "--at",   "0.5", "rec",  "--at", "0.51",
                                      "rec",       "--at", "0.5101", "rec", "--at", "0.6",  "rec"};
    struct Case
    {
        const char* name;
        juce::StringArray args;
        std::vector<juce::StringArray> blocks;
        std::uint64_t hash;
    };
    // A case has one hash for its whole list of block sizes, so a match proves both that the sound
    // is unchanged and that the block size makes no difference.
    const std::vector<Case> cases{
        {"presses a few milliseconds apart",
         dense,
         {{"--block", "1"},
          {"--block", "64"},
          {"--block", "256"},
          {"--block", "1000"},
          {"--block", "4096"},
          {"--block", "97", "--vary-blocks"}},
         0xede783a6e9b97345ull},
        {"the same with every stage but pitch correction",
         everyStage,
         {{"--block", "256"}, {"--block", "4096"}},
         0x30a10d4799daacb5ull},
        {"an overdub opened 2 ms after a 20 s take closed",
         longTake,
         {{"--block", "64"}, {"--block", "4096"}},
         0xe5ea0dcb54b73c85ull},
        {"an overdub opened 5 samples after a 10 ms loop closed",
         shortLoop,
         {{"--block", "64"}, {"--block", "4096"}},
         0x9003ecb0389f3931ull},
    };

    for (const auto& c : cases)
        for (const auto& block : c.blocks)
        {
            SCOPED_TRACE(juce::String(c.name) + ", " + block.joinIntoString(" "));
            juce::StringArray args{"-o", path("out.wav"), "--float"};
            args.addArray(c.args);
            args.addArray(block);
            const auto run = render(args);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            golden::Hash hash;
            // Hashes the decoded samples and not the file's bytes, so a change in the file's
            // header does not count as a change in sound.
            hash.add(readWav("out.wav").audio);
            // A mismatch is printed in hexadecimal, the form used in the table above.
            EXPECT_EQ(hash.get(), c.hash) << std::hex << hash.get();
        }
}

} // namespace lumiro
