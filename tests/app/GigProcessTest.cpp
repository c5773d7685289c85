// Gig recordings made by lumiro-station as a process, on a JACK server of the
// test's own: a performance pressed on a JACK MIDI pedal and replayed by
// lumiro-render, a station killed in the middle of a take or an overdub whose
// loop comes back on the next start, and a disk that fills while it records.
// The sample positions come from the pedal's frames, the script's times and
// the files themselves, never from the code that wrote them. Run under Xvfb.

#include "StationProcessRig.h"

#include <cstring>

namespace lumiro
{
using namespace station_process;

namespace
{
// The app without a window, its output going to a file that the test reads
// while it runs, and started through Program so that it can be signalled.
struct LoggedApp
{
    Program program;
    juce::File log;

    bool start(const juce::File& dir, const juce::StringArray& extra)
    {
        log = dir.getNonexistentChildFile("app", ".log");
        auto command = appCommand(dir);
        command.add("--headless");
        command.addArray(extra);
        juce::StringArray quoted;
        for (const auto& word : command)
            quoted.add(word.quoted('\''));
        return program.start(quoted.joinIntoString(" ") + " > " +
                             log.getFullPathName().quoted('\'') + " 2>&1");
    }

    juce::String output() const { return log.loadFileAsString(); }

    bool waitFor(const juce::String& text, double seconds) const
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (!output().contains(text) && juce::Time::getMillisecondCounterHiRes() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return output().contains(text);
    }

    // Waits for the app to quit by itself; its output.
    juce::String finish(double seconds = 30.0)
    {
        program.child.waitForProcessToFinish((int)(seconds * 1000.0));
        return output();
    }

    void kill(int signal) const
    {
        const int pid = program.pidFile.loadFileAsString().trim().getIntValue();
        if (pid > 0)
            ::kill(pid, signal);
    }

    // Program keeps the note of the process id of an app that quit by itself.
    ~LoggedApp()
    {
        program.stop();
        program.pidFile.deleteFile();
    }
};

// One run of the app to its end; what it printed.
juce::String runApp(const juce::File& dir, const juce::StringArray& extra)
{
    LoggedApp app;
    if (!app.start(dir, extra))
        return "cannot start the app";
    return app.finish();
}

struct TimelineLine
{
    juce::int64 sample;
    juce::String word;
    juce::StringArray args;
};

std::vector<TimelineLine> timelineOf(const juce::File& session)
{
    const auto text = session.getChildFile("timeline.txt").loadFileAsString();
    // What follows the last newline is a line the process could not finish.
    const auto whole =
        text.containsChar('\n') ? text.upToLastOccurrenceOf("\n", false, false) : juce::String();
    std::vector<TimelineLine> lines;
    for (const auto& row : juce::StringArray::fromLines(whole))
    {
        auto words = juce::StringArray::fromTokens(row, " ", "");
        if (words.size() < 2)
            continue;
        const auto sample = words[0].getLargeIntValue();
        const auto word = words[1];
        words.removeRange(0, 2);
        lines.push_back({sample, word, words});
    }
    return lines;
}

// Samples of the lines with this word whose first argument is `what`.
std::vector<juce::int64> samplesOf(const std::vector<TimelineLine>& lines, const juce::String& word,
                                   const juce::String& what = {})
{
    std::vector<juce::int64> samples;
    for (const auto& line : lines)
        if (line.word == word && (what.isEmpty() || line.args[0] == what))
            samples.push_back(line.sample);
    return samples;
}

std::vector<juce::String> pressesIn(const std::vector<TimelineLine>& lines)
{
    std::vector<juce::String> names;
    for (const auto& line : lines)
        if (line.word == "press")
            names.push_back(line.args[0]);
    return names;
}

juce::File sessionIn(const juce::File& parent)
{
    const auto found = parent.findChildFiles(juce::File::findDirectories, false, "gig-*");
    return found.size() == 1 ? found[0] : juce::File();
}

// Frames of 32-bit stereo a WAV file holds on disk, whatever its header says:
// how far its writer had got when the process died.
juce::int64 framesOnDisk(const juce::File& wav)
{
    juce::MemoryBlock bytes;
    wav.loadFileAsData(bytes);
    const auto* data = static_cast<const char*>(bytes.getData());
    size_t offset = 12;
    while (offset + 8 <= bytes.getSize())
    {
        std::uint32_t size = 0;
        std::memcpy(&size, data + offset + 4, 4);
        if (std::memcmp(data + offset, "data", 4) == 0)
            return (juce::int64)(bytes.getSize() - offset - 8) / 8;
        offset += 8 + size + (size & 1u);
    }
    return 0;
}

// Frames where any channel of `a` from `aStart` is not bit for bit that of
// `b` from `bStart`, over `length` frames.
int framesDiffering(const juce::AudioBuffer<float>& a, int aStart,
                    const juce::AudioBuffer<float>& b, int bStart, int length)
{
    int differing = 0;
    for (int n = 0; n < length; ++n)
    {
        bool same = true;
        for (int c = 0; c < 2; ++c)
            same = same && std::memcmp(a.getReadPointer(c, aStart + n),
                                       b.getReadPointer(c, bStart + n), sizeof(float)) == 0;
        differing += same ? 0 : 1;
    }
    return differing;
}

// A press as the foot control takes it: 127 on `frame`, 0 a moment later.
void addPress(std::vector<JackPedal::Message>& messages, jack_nframes_t frame, juce::uint8 cc)
{
    messages.push_back({frame, {0xb0, cc, 127}});
    messages.push_back({frame + 2400, {0xb0, cc, 0}});
}

// What lumiro-render printed, and its exit code.
juce::String render(const juce::StringArray& args, juce::uint32& exitCode)
{
#ifdef LUMIRO_RENDER
    juce::StringArray command{LUMIRO_RENDER};
    command.addArray(args);
    juce::ChildProcess tool;
    if (!tool.start(command))
        return "cannot start lumiro-render";
    const auto text = drain(tool, 120.0);
    exitCode = tool.getExitCode();
    return text;
#else
    juce::ignoreUnused(args);
    exitCode = 255;
    return {};
#endif
}
} // namespace

TEST(GigOnJack, APedalPerformanceIsReplayedBitForBitAndAKeyChangesOnlyTheAutotunedStretch)
{
#ifndef LUMIRO_RENDER
    GTEST_SKIP() << "lumiro-render is not built";
#endif
    const auto dir = tempDir();
    const auto gigs = dir.getChildFile("gigs");
    JackRig jack;
    ASSERT_TRUE(jack.startSource());
    LoggedApp app;
    ASSERT_TRUE(app.start(dir, {"--record-gig", gigs.getFullPathName(), "--input-on"}));
    ASSERT_TRUE(waitForPort(appClient + ":in_1", 10.0)) << app.output();
    jack.connectSourceToApp();
    ASSERT_TRUE(waitForPort(appMidiPort, 10.0)) << app.output();
    JackPedal pedal;
    ASSERT_TRUE(pedal.connectTo(appMidiPort));

    // The delay off first (CC 88), so nothing carries the autotune's sound
    // past its stretch; a take of 2 s, an overdub of one round, the autotune
    // (CC 84) on and off while the loop only plays, UNDO, STOP. Each press
    // sits at its own offset into its period.
    struct Step
    {
        double seconds;
        juce::uint8 cc;
    };
    const std::vector<Step> performance = {{0.0, 88}, {0.5, 80}, {2.5, 80}, {3.0, 80}, {5.0, 80},
                                           {5.5, 84}, {6.5, 84}, {7.0, 82}, {7.5, 81}};
    const jack_nframes_t first = pedal.now() + (jack_nframes_t)(rate / 2);
    std::vector<jack_nframes_t> frames;
    std::vector<JackPedal::Message> messages;
    for (size_t i = 0; i < performance.size(); ++i)
    {
        frames.push_back(first + (jack_nframes_t)(performance[i].seconds * rate) +
                         (jack_nframes_t)(97 * i));
        addPress(messages, frames.back(), performance[i].cc);
    }
    pedal.schedule(messages);
    ASSERT_TRUE(waitForPresses(pedal, (int)messages.size())) << app.output();
    const int xruns = pedal.xrunCount(); // before a client leaving may cost a cycle
    app.program.stop();                  // SIGTERM: the recording closes cleanly
    const auto log = app.output();
    EXPECT_FALSE(log.contains("JUCE Assertion failure")) << log;

    const auto session = sessionIn(gigs);
    ASSERT_TRUE(session.isDirectory()) << log;
    const auto lines = timelineOf(session);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().word, "end");
    const std::vector<juce::String> expectedPresses = {"rec", "rec", "rec", "rec", "undo", "stop"};
    ASSERT_EQ(pressesIn(lines), expectedPresses) << session.getFullPathName();
    const auto presses = samplesOf(lines, "press");
    const std::vector<size_t> pressSteps = {1, 2, 3, 4, 7, 8};

    // Sample 0 of the recording is the start of one of the server's cycles,
    // whose frame the app does not say: each press must sit on its pedal
    // frame's offset into its cycle (the dummy server's cycles start on
    // multiples of the period), and the presses must be as far apart as
    // the pedal sent them unless the server dropped a cycle in between.
    for (size_t i = 0; i < presses.size(); ++i)
        EXPECT_EQ(presses[i] % period, (juce::int64)(frames[pressSteps[i]] % period)) << i;
    const bool noXrun = xruns == 0 && samplesOf(lines, "xrun").empty();
    if (noXrun)
    {
        for (size_t i = 1; i < presses.size(); ++i)
            EXPECT_EQ(presses[i] - presses[0], (juce::int64)(frames[pressSteps[i]] - frames[1]))
                << i;
    }

    // The autotune runs from the block after its switch was pressed up to
    // the block after it was pressed again.
    const auto atOn = samplesOf(lines, "param", "atOn");
    ASSERT_EQ(atOn.size(), 3u) << "listed at 0, switched on, switched off";
    const juce::int64 on = atOn[1], off = atOn[2];
    if (noXrun)
    {
        for (const auto& [sample, step] : {std::pair{on, 5}, std::pair{off, 6}})
        {
            const auto pressed = presses[0] + (juce::int64)(frames[(size_t)step] - frames[1]);
            EXPECT_EQ(sample, (pressed / period + 1) * period) << step;
        }
    }

    const auto replayed = dir.getChildFile("replay.wav");
    juce::uint32 code = 0;
    auto said = render(
        {"--replay", session.getFullPathName(), "-o", replayed.getFullPathName(), "--float"}, code);
    EXPECT_EQ(code, 0u) << said;
    EXPECT_TRUE(said.contains("the replay equals output.wav bit for bit")) << said;

    // In A major the source's 240 Hz goes to B3 as in C major; in A# major
    // it goes to A#3, so the autotune sounds different wherever it ran. It
    // never ran outside [on, off), and with the delay off no stage after it
    // keeps an echo of it: the rest of the replay must equal the recording
    // to the bit.
    const auto retuned = dir.getChildFile("retuned.wav");
    said = render({"--replay", session.getFullPathName(), "-o", retuned.getFullPathName(),
                   "--float", "--set", "atKey=A#"},
                  code);
    EXPECT_EQ(code, 0u) << said;
    double fileRate = 0.0;
    const auto recorded = readWav(session.getChildFile("output.wav"), fileRate);
    const auto changed = readWav(retuned, fileRate);
    ASSERT_EQ(changed.getNumSamples(), recorded.getNumSamples()) << said;
    ASSERT_GT(recorded.getNumSamples(), off);
    EXPECT_EQ(framesDiffering(changed, 0, recorded, 0, (int)on), 0);
    EXPECT_EQ(
        framesDiffering(changed, (int)off, recorded, (int)off, recorded.getNumSamples() - (int)off),
        0);
    // Inside, the first analysis window (46 ms) passes before the pitch
    // moves at all; from then on it is another note.
    EXPECT_GT(framesDiffering(changed, (int)on, recorded, (int)on, (int)(off - on)),
              (off - on) / 2);
    dir.deleteRecursively();
}

namespace
{
// A station killed while it records, in the middle of a take or of an
// overdub: the script's presses (from the audio's start, so their samples
// are known), the state to wait for, and how long after it shows to kill.
struct KilledWhile
{
    const char* what;
    const char* script;
    std::vector<juce::int64> presses; // the REC presses' samples, from the script
    int layers;                       // in the loop that comes back
    const char* state;
    int msAfterState;
};

// The take's layer is the output over the take, bit for bit: while the
// first take records, the looper passes its input through untouched, and
// that input is what the take keeps.
void expectTake(const juce::AudioBuffer<float>& layer, const juce::AudioBuffer<float>& output,
                juce::int64 from, juce::int64 to)
{
    ASSERT_EQ(layer.getNumSamples(), (int)(to - from));
    EXPECT_EQ(framesDiffering(layer, 0, output, (int)from, (int)(to - from)), 0);
}

// The pass over the samples [from, to) of the output, in the loop that
// began at `loopStart`: the output there was the first layer plus what the
// pass adds, a float sum, so output minus layer is the pass to within that
// sum's rounding, half a float step at the output's size (taken as a whole
// step). Where the pass never played it holds nothing.
void expectPass(const juce::AudioBuffer<float>& pass, const juce::AudioBuffer<float>& take,
                const juce::AudioBuffer<float>& output, juce::int64 loopStart, juce::int64 from,
                juce::int64 to)
{
    const int length = take.getNumSamples();
    ASSERT_EQ(pass.getNumSamples(), length);
    ASSERT_LT(to - from, length) << "the pass went round";
    std::vector<bool> covered((size_t)length, false);
    int off = 0, heard = 0;
    for (auto s = from; s < to; ++s)
    {
        const int p = (int)((s - loopStart) % length);
        covered[(size_t)p] = true;
        for (int c = 0; c < 2; ++c)
        {
            const double out = output.getSample(c, (int)s);
            const double added = out - take.getSample(c, p);
            const double step = std::numeric_limits<float>::epsilon() * std::abs(out);
            off += std::abs(pass.getSample(c, p) - added) > step;
            heard += pass.getSample(c, p) != 0.0f;
        }
    }
    EXPECT_EQ(off, 0);
    EXPECT_GT(heard, (to - from) / 2) << "the pass is silent";
    int strays = 0;
    for (int p = 0; p < length; ++p)
        for (int c = 0; c < 2 && !covered[(size_t)p]; ++c)
            strays += pass.getSample(c, p) != 0.0f;
    EXPECT_EQ(strays, 0) << "the pass holds sound where it never played";
}
} // namespace

TEST(GigOnJack, AStationKilledInATakeOrAnOverdubGetsItsLoopBackUpToTheLastSync)
{
    // REC at 0.5 s starts a take; for the overdub, REC at 4.5 s closes it
    // (a loop of 4 s) and REC at 5.0 s starts the pass, killed well before
    // it goes round.
    const std::vector<KilledWhile> cases = {
        {"take", "0.5 b0 50 7f\n0.6 b0 50 00\n", {24000}, 1, "state Recording", 2000},
        {"overdub",
         "0.5 b0 50 7f\n0.6 b0 50 00\n4.5 b0 50 7f\n4.6 b0 50 00\n5.0 b0 50 7f\n5.1 b0 50 00\n",
         {24000, 216000, 240000},
         2,
         "state Overdubbing",
         1800},
    };
    for (const auto& killed : cases)
    {
        SCOPED_TRACE(killed.what);
        const auto dir = tempDir();
        const auto gigs = dir.getChildFile("gigs");
        const auto script = dir.getChildFile("pedals.txt");
        script.replaceWithText(killed.script);
        JackRig jack;
        ASSERT_TRUE(jack.startSource());
        {
            LoggedApp app;
            ASSERT_TRUE(
                app.start(dir, {"--record-gig", gigs.getFullPathName(), "--input-on",
                                "--log-states", "--midi-script", script.getFullPathName()}));
            ASSERT_TRUE(waitForPort(appClient + ":in_1", 10.0)) << app.output();
            jack.connectSourceToApp();
            ASSERT_TRUE(app.waitFor(killed.state, 20.0)) << app.output();
            std::this_thread::sleep_for(std::chrono::milliseconds(killed.msAfterState));
            app.kill(SIGKILL);
            app.finish();
        }

        // The files are whole up to where they were last brought up to date.
        const auto session = sessionIn(gigs);
        ASSERT_TRUE(session.isDirectory());
        const auto lines = timelineOf(session);
        const auto syncs = samplesOf(lines, "sync");
        ASSERT_FALSE(syncs.empty());
        const auto lastSync = syncs.back();
        EXPECT_NE(lines.back().word, "end");
        EXPECT_EQ(samplesOf(lines, "press", "rec"), killed.presses);
        double fileRate = 0.0;
        const auto input = readWav(session.getChildFile("input.wav"), fileRate);
        const auto output = readWav(session.getChildFile("output.wav"), fileRate);
        EXPECT_EQ(fileRate, rate);
        ASSERT_EQ(output.getNumChannels(), 2);
        EXPECT_EQ(input.getNumSamples(), output.getNumSamples());
        ASSERT_GE(output.getNumSamples(), lastSync);
        // Where the writer had got when it died, from the bytes on disk: the
        // kill fell in the pass (or the take) with a second of it or more
        // behind; the last sync lies within the writer's one-second rhythm
        // of it (a loaded machine may delay the writer a little).
        const auto killedAt = framesOnDisk(session.getChildFile("output.wav"));
        EXPECT_GE(killedAt - killed.presses.back(), (juce::int64)rate);
        EXPECT_LE(killedAt - lastSync, (juce::int64)(1.5 * rate));
        ASSERT_GT(lastSync, killed.presses.back());

        auto said = runApp(dir, {"--quit-after", "0.5"});
        EXPECT_TRUE(said.contains("--restore-loop") && said.contains("--discard-unfinished"))
            << said;
        const auto exported = dir.getChildFile("export");
        said = runApp(
            dir, {"--restore-loop", "--export", exported.getFullPathName(), "--quit-after", "0.5"});
        EXPECT_TRUE(said.contains("The loop is back: " + juce::String(killed.layers) + " layer(s)"))
            << said;
        const auto take = readWav(exported.getChildFile("loop-layer-1.wav"), fileRate);
        if (killed.layers == 1)
            expectTake(take, output, killed.presses[0], lastSync);
        else
        {
            expectTake(take, output, killed.presses[0], killed.presses[1]);
            expectPass(readWav(exported.getChildFile("loop-layer-2.wav"), fileRate), take, output,
                       killed.presses[1], killed.presses[2], lastSync);
        }

        said = runApp(dir, {"--quit-after", "0.5"});
        EXPECT_FALSE(said.contains("without closing its gig recording")) << said;
        EXPECT_TRUE(session.isDirectory()) << "the restored recording is kept";
        dir.deleteRecursively();
    }
}

namespace
{
bool succeeds(const juce::StringArray& command)
{
    juce::ChildProcess child;
    return child.start(command) && child.waitForProcessToFinish(10000) && child.getExitCode() == 0;
}

// A tmpfs of its own in a folder of its own, unmounted and removed however
// the test ends.
struct SmallDisk
{
    juce::File folder = tempDir();
    bool mounted = false;

    explicit SmallDisk(const juce::String& size)
    {
        mounted = succeeds(
            {"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder.getFullPathName()});
    }

    ~SmallDisk()
    {
        if (mounted && !succeeds({"umount", folder.getFullPathName()}))
            succeeds({"umount", "-l", folder.getFullPathName()});
        folder.deleteRecursively();
    }
};
} // namespace

TEST(GigOnJack, ADiskThatFillsStopsTheRecordingAndNotTheAudio)
{
    SmallDisk disk("2m");
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here (not root?)";
    const auto dir = tempDir();
    JackRig jack;
    ASSERT_TRUE(jack.startSource());
    LoggedApp app;
    ASSERT_TRUE(app.start(
        dir, {"--record-gig", disk.folder.getFullPathName(), "--input-on", "--log-states"}));
    ASSERT_TRUE(waitForPort(appClient + ":in_1", 10.0)) << app.output();
    jack.connectSourceToApp();
    ASSERT_TRUE(waitForPort(appMidiPort, 10.0)) << app.output();
    JackPedal pedal;
    ASSERT_TRUE(pedal.connectTo(appMidiPort));

    // 2 MB hold under three seconds of two stereo float files.
    ASSERT_TRUE(app.waitFor("The gig recording stopped:", 20.0)) << app.output();

    // After the fill, a take whose presses are no whole number of periods
    // apart: the loop is exactly as long only if the audio ran on, every
    // block on time.
    const jack_nframes_t first = pedal.now() + (jack_nframes_t)(rate / 2);
    const jack_nframes_t length = (jack_nframes_t)rate + 321;
    std::vector<JackPedal::Message> messages;
    addPress(messages, first, 80);
    addPress(messages, first + length, 80);
    pedal.schedule(messages);
    ASSERT_TRUE(waitForPresses(pedal, 4)) << app.output();
    // Counted before the app quits: a client leaving may cost the server a
    // cycle, and that is no fault of the recording.
    EXPECT_EQ(pedal.xrunCount(), 0) << "the server dropped cycles";
    app.program.stop();
    const auto log = app.output();

    const std::vector<juce::String> expected = {"Recording layers 0", "Playing layers 1"};
    EXPECT_EQ(statesOf(log), expected) << log;
    EXPECT_EQ(loopLengthIn(log), (int)length) << log;

    // What was written before the disk filled reads back: the timeline ends
    // where the files are whole, the input is the source's sine up to there.
    const auto session = sessionIn(disk.folder);
    ASSERT_TRUE(session.isDirectory()) << log;
    const auto lines = timelineOf(session);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().word == "error" || lines.back().word == "sync") << lines.back().word;
    const auto syncs = samplesOf(lines, "sync");
    ASSERT_FALSE(syncs.empty());
    double fileRate = 0.0;
    const auto input = readWav(session.getChildFile("input.wav"), fileRate);
    const auto output = readWav(session.getChildFile("output.wav"), fileRate);
    ASSERT_GE(input.getNumSamples(), syncs.back());
    ASSERT_GE(output.getNumSamples(), syncs.back());
    const int tail = (int)rate / 2;
    ASSERT_GT(syncs.back(), tail);
    EXPECT_LE(samplesOffSine(input.getReadPointer(0, (int)syncs.back() - tail), tail, 1),
              2 * period);
    EXPECT_FALSE(dir.getChildFile("recording-in-progress").exists())
        << "a recording that stopped by itself is no unfinished one";
    dir.deleteRecursively();
}

} // namespace lumiro
