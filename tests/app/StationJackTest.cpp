// lumiro-station as a program, against a real JACK server on its dummy
// backend (paced like a sound card, no hardware): the test starts the server,
// a sine source, and the app with a script of pedal presses; then it reads
// the app's log of loop states and the WAV files it exported. Run under Xvfb.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int period = 1024;
const juce::String appClient = "Lumiro Looper Station";

juce::File tempDir()
{
    auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("lumiro-station-jack-" + juce::Uuid().toDashedString());
    dir.createDirectory();
    return dir;
}

// Reads a child's output as it comes, so a chatty child never blocks on a
// full pipe, until it exits or the time is up.
juce::String drain(juce::ChildProcess& child, double seconds)
{
    juce::String text;
    char buffer[4096];
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const int n = child.readProcessOutput(buffer, sizeof(buffer));
        if (n > 0)
            text += juce::String::fromUTF8(buffer, n);
        else if (!child.isRunning())
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return text;
}

juce::String run(const juce::StringArray& command, double seconds = 10.0)
{
    juce::ChildProcess child;
    if (!child.start(command))
        return "cannot start " + command[0];
    return drain(child, seconds);
}

bool waitForPort(const juce::String& port, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (run({"jack_lsp"}).contains(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A program started through a shell that notes its process id, so that it
// can be asked to stop with SIGTERM: a JACK server killed outright keeps its
// slot in JACK's registry, and after a few of those no server starts at all.
struct Program
{
    juce::ChildProcess child;
    juce::File pidFile = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("lumiro-jack-pid-" + juce::Uuid().toDashedString());

    bool start(const juce::String& commandLine)
    {
        return child.start(
            juce::StringArray{"sh", "-c",
                              "echo $$ > '" + pidFile.getFullPathName() + "'; exec " + commandLine},
            0);
    }

    void stop()
    {
        if (!child.isRunning())
            return;
        const int pid = pidFile.loadFileAsString().trim().getIntValue();
        if (pid > 0)
            ::kill(pid, SIGTERM);
        if (!child.waitForProcessToFinish(5000))
            child.kill();
        pidFile.deleteFile();
    }

    ~Program() { stop(); }
};

// A JACK server of our own, named after this process so runs never meet,
// with jack_simple_client's sine pair (period 200 samples left, 200/3 right,
// amplitude 0.2) as the source.
struct JackRig
{
    juce::String name = "lumiro-test-" + juce::String((int)getpid());
    Program server, source;

    JackRig()
    {
        setenv("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        startServer();
    }

    bool startSource()
    {
        return source.start("jack_simple_client") &&
               waitForPort("jack_simple_client:output1", 10.0);
    }

    void connectSourceToApp()
    {
        run({"jack_connect", "jack_simple_client:output1", appClient + ":in_1"});
        run({"jack_connect", "jack_simple_client:output2", appClient + ":in_2"});
    }

    void stopServer()
    {
        source.stop();
        server.stop();
    }

    void startServer()
    {
        server.start("jackd -r -n " + name + " -d dummy -r " + juce::String((int)rate) + " -p " +
                     juce::String(period));
        run({"jack_wait", "-w", "-t", "10"});
    }

    ~JackRig() { stopServer(); }
};

// A JACK MIDI client of the test's own, a foot controller on JACK: it sends
// each scheduled message on its JACK frame, and counts the server's xruns.
class JackPedal
{
  public:
    struct Message
    {
        jack_nframes_t frame;
        juce::uint8 bytes[3];
    };

    JackPedal()
    {
        client = jack_client_open("lumiro-test-pedal", JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, &JackPedal::process, this);
        jack_set_xrun_callback(
            client,
            [](void* self)
            {
                ++static_cast<JackPedal*>(self)->xruns;
                return 0;
            },
            this);
        jack_activate(client);
    }

    ~JackPedal()
    {
        if (client != nullptr)
            jack_client_close(client);
    }

    bool connectTo(const juce::String& destination)
    {
        return client != nullptr && port != nullptr &&
               jack_connect(client, jack_port_name(port), destination.toRawUTF8()) == 0;
    }

    jack_nframes_t now() const { return jack_frame_time(client); }

    // Before any message is due; the process thread reads them from then on.
    void schedule(std::vector<Message> all)
    {
        messages = std::move(all);
        scheduled.store(true);
    }

    int sent() const { return numSent.load(); }
    int xrunCount() const { return xruns.load(); }

  private:
    static int process(jack_nframes_t numFrames, void* arg)
    {
        auto& self = *static_cast<JackPedal*>(arg);
        void* buffer = jack_port_get_buffer(self.port, numFrames);
        jack_midi_clear_buffer(buffer);
        if (!self.scheduled.load())
            return 0;
        const jack_nframes_t start = jack_last_frame_time(self.client);
        for (const auto& m : self.messages)
        {
            const auto offset = m.frame - start;
            if (offset < numFrames && jack_midi_event_write(buffer, offset, m.bytes, 3) == 0)
                ++self.numSent;
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<Message> messages;
    std::atomic<bool> scheduled{false};
    std::atomic<int> numSent{0};
    std::atomic<int> xruns{0};
};

// Waits until the pedal has sent `count` messages and the app has had a
// moment to play the last one.
bool waitForPresses(const JackPedal& pedal, int count)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (pedal.sent() < count && juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return pedal.sent() >= count;
}

juce::StringArray appCommand(const juce::File& dir)
{
    return {LUMIRO_STATION, "--settings", dir.getChildFile("settings.xml").getFullPathName(),
            "--device-type", "JACK"};
}

juce::AudioBuffer<float> readWav(const juce::File& file, double& fileRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    fileRate = reader->sampleRate;
    return audio;
}

// How many samples of a channel differ by more than 1e-5 from
// 0.2 sin(2 pi (step n + k) / 200), for the phase k that fits the start best.
int samplesOffSine(const float* x, int length, int step)
{
    auto expected = [step](int n, int k) {
        return 0.2 *
               std::sin(2.0 * juce::MathConstants<double>::pi * ((step * n + k) % 200) / 200.0);
    };
    int bestK = 0;
    double bestError = 1e9;
    for (int k = 0; k < 200; ++k)
    {
        double error = 0.0;
        for (int n = 0; n < 400; ++n)
            error = std::max(error, std::abs(x[n] - expected(n, k)));
        if (error < bestError)
            bestError = error, bestK = k;
    }
    int off = 0;
    for (int n = 0; n < length; ++n)
        off += std::abs(x[n] - expected(n, bestK)) > 1e-5;
    return off;
}

std::vector<juce::String> statesOf(const juce::String& log)
{
    std::vector<juce::String> states;
    for (const auto& line : juce::StringArray::fromLines(log))
        if (line.startsWith("state "))
            states.push_back(line.fromFirstOccurrenceOf("state ", false, false)
                                 .upToFirstOccurrenceOf(" loop", false, false));
    return states;
}

int loopLengthIn(const juce::String& log)
{
    for (const auto& line : juce::StringArray::fromLines(log))
        if (line.startsWith("state Playing"))
            return line.fromFirstOccurrenceOf(" loop ", false, false).getIntValue();
    return 0;
}
} // namespace

TEST(StationOnJack, PedalScriptRecordsOverdubsUndoesAndExportsWhatWasFedIn)
{
    const auto dir = tempDir();
    JackRig jack;
    ASSERT_TRUE(jack.startSource());

    // The pedals: CC 88 switches the delay off, so the loop is the input
    // itself; CC 80 is REC, CC 82 UNDO (the foot control's defaults).
    const auto script = dir.getChildFile("pedals.txt");
    script.replaceWithText("0.5 b0 58 7f\n0.6 b0 58 00\n"
                           "2.0 b0 50 7f\n2.1 b0 50 00\n"   // take
                           "4.0 b0 50 7f\n4.1 b0 50 00\n"   // loop of 2 s
                           "5.0 b0 50 7f\n5.1 b0 50 00\n"   // overdub
                           "7.0 b0 50 7f\n7.1 b0 50 00\n"   // second layer
                           "8.0 b0 52 7f\n8.1 b0 52 00\n"); // undo it
    auto command = appCommand(dir);
    command.addArray({"--input-on", "--midi-script", script.getFullPathName(), "--quit-after", "9",
                      "--export", dir.getChildFile("export").getFullPathName(), "--log-states"});

    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command));
    juce::String log;
    ASSERT_TRUE(waitForPort(appClient + ":in_1", 10.0));
    jack.connectSourceToApp();
    log = drain(app, 60.0);
    ASSERT_FALSE(app.isRunning()) << log;
    EXPECT_FALSE(log.contains("JUCE Assertion failure")) << log;

    const std::vector<juce::String> expected = {"Recording layers 0", "Playing layers 1",
                                                "Overdubbing layers 1", "Playing layers 2",
                                                "Playing layers 1"};
    EXPECT_EQ(statesOf(log), expected) << log;

    // The presses were 2 s apart in the stream, and each lands on its sample.
    const int loopLength = loopLengthIn(log);
    EXPECT_EQ(loopLength, (int)(2.0 * rate)) << log;

    double fileRate = 0.0;
    const auto mix = readWav(dir.getChildFile("export/loop-mix.wav"), fileRate);
    const auto layer = readWav(dir.getChildFile("export/loop-layer-1.wav"), fileRate);
    EXPECT_FALSE(dir.getChildFile("export/loop-layer-2.wav").exists()) << "undone layer exported";
    ASSERT_EQ(layer.getNumChannels(), 2);
    EXPECT_EQ(fileRate, rate);
    EXPECT_EQ(layer.getNumSamples(), loopLength);
    ASSERT_EQ(mix.getNumSamples(), loopLength);

    // The take is the source's two sines, sample for sample. A loaded machine
    // may make the JACK graph miss a cycle now and then (the source then
    // skips a period): at most two periods may differ.
    EXPECT_LE(samplesOffSine(layer.getReadPointer(0), loopLength, 1), 2 * period);
    EXPECT_LE(samplesOffSine(layer.getReadPointer(1), loopLength, 3), 2 * period);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < loopLength; n += 101)
            ASSERT_EQ(mix.getSample(c, n), layer.getSample(c, n));

    dir.deleteRecursively();
}

TEST(StationOnJack, AServerThatGoesAwayIsReportedAndTheAppCarriesOn)
{
    const auto dir = tempDir();
    JackRig jack;
    auto command = appCommand(dir);
    command.addArray({"--timeout", "5"});

    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command));
    ASSERT_TRUE(waitForPort(appClient + ":out_1", 10.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    jack.stopServer();

    const auto log = drain(app, 30.0);
    ASSERT_FALSE(app.isRunning()) << log;
    EXPECT_EQ(app.getExitCode(), 0u) << log;
    EXPECT_TRUE(log.contains("The audio device stopped")) << log;
    EXPECT_TRUE(dir.getChildFile("settings.xml").existsAsFile());
    dir.deleteRecursively();
}

TEST(StationWithoutDevice, NoServerAndADamagedSettingsFileGiveMessagesAndDefaults)
{
    const auto dir = tempDir();
    // No JACK server of this name runs.
    setenv("JACK_DEFAULT_SERVER", "lumiro-test-nobody", 1);
    const auto settings = dir.getChildFile("settings.xml");
    settings.replaceWithText("<LUMIRO_STATION tempo=\"90\"><BIND");

    auto command = appCommand(dir);
    command.addArray({"--timeout", "2"});
    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command));
    const auto log = drain(app, 30.0);
    ASSERT_FALSE(app.isRunning());
    EXPECT_EQ(app.getExitCode(), 0u) << log;
    EXPECT_TRUE(log.contains("could not be read, so the station starts with its defaults")) << log;
    EXPECT_TRUE(log.contains("No audio device is available") ||
                log.contains("The audio device could not be opened"))
        << log;
    EXPECT_TRUE(log.contains("The input is muted")) << log;

    // The damaged file is kept; the new one is whole and has the defaults.
    EXPECT_EQ(dir.getChildFile("settings.xml.damaged").loadFileAsString(),
              "<LUMIRO_STATION tempo=\"90\"><BIND");
    const auto saved = juce::parseXML(settings);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getDoubleAttribute("tempo"), 120.0);
    dir.deleteRecursively();
}

TEST(StationWindow, ScreenshotHasTheEditorAndTheStatusStrip)
{
    const auto dir = tempDir();
    setenv("JACK_DEFAULT_SERVER", "lumiro-test-nobody", 1);
    const auto png = dir.getChildFile("station.png");
    auto command = appCommand(dir);
    command.addArray({"--screenshot", png.getFullPathName()});
    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command));
    const auto log = drain(app, 30.0);
    ASSERT_FALSE(app.isRunning()) << log;

    const auto image = juce::ImageFileFormat::loadFrom(png);
    ASSERT_TRUE(image.isValid()) << log;
    // Menu 24 + tempo bar 34 + tabs 26 + the editor's 500 + the strip 44.
    EXPECT_EQ(image.getWidth(), 760);
    EXPECT_EQ(image.getHeight(), 24 + 34 + 26 + 500 + 44);

    // The editor's header band starts right under the tabs, the strip under
    // the editor; the strip carries text (the device and the muted input).
    const int editorTop = 24 + 34 + 26;
    EXPECT_EQ(image.getPixelAt(700, editorTop + 5).getARGB(), 0xff161618u);
    EXPECT_EQ(image.getPixelAt(700, editorTop + 60).getARGB(), 0xff0a0a0au);
    const int stripTop = editorTop + 500;
    int textPixels = 0;
    for (int y = stripTop + 2; y < image.getHeight(); ++y)
        for (int x = 0; x < 760; ++x)
            textPixels += image.getPixelAt(x, y).getARGB() != 0xff161618u;
    EXPECT_GT(textPixels, 500);
    dir.deleteRecursively();
}

TEST(StationOnJack, FollowsTheTempoOfJacksTransport)
{
    const auto dir = tempDir();
    JackRig jack;
    // jack_transport as timebase master at 90 bpm, its input kept open.
    Program master;
    ASSERT_TRUE(
        master.start("sh -c \"(printf 'master\\ntempo 90\\nplay\\n'; sleep 8) | jack_transport\""));

    auto command = appCommand(dir);
    command.addArray({"--timeout", "3"});
    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command));
    const auto log = drain(app, 30.0);
    master.stop();
    ASSERT_FALSE(app.isRunning()) << log;
    EXPECT_TRUE(log.contains("Following JACK's transport: 90.0 bpm 4/4")) << log;

    // The app's own tempo, not JACK's, is what it keeps for next time.
    const auto saved = juce::parseXML(dir.getChildFile("settings.xml"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getDoubleAttribute("tempo"), 120.0);
    dir.deleteRecursively();
}

TEST(StationOnJack, PedalsOnJackMidiRecordALoopAsLongAsThePressesWereApart)
{
    const auto dir = tempDir();
    JackRig jack;
    auto command = appCommand(dir);
    command.addArray({"--quit-after", "10", "--log-states"});
    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command));
    const juce::String appPort = "lumiro-station-midi:midi_in";
    ASSERT_TRUE(waitForPort(appPort, 10.0)) << drain(app, 1.0);

    JackPedal pedal;
    ASSERT_TRUE(pedal.connectTo(appPort));

    // REC down and up twice (CC 80, the foot control's default), the presses
    // a length apart that is no whole number of periods.
    const jack_nframes_t first = pedal.now() + (jack_nframes_t)rate;
    const jack_nframes_t length = (jack_nframes_t)(2 * rate) + 321;
    pedal.schedule({{first, {0xb0, 80, 127}},
                    {first + 2400, {0xb0, 80, 0}},
                    {first + length, {0xb0, 80, 127}},
                    {first + length + 2400, {0xb0, 80, 0}}});

    const auto log = drain(app, 60.0);
    ASSERT_FALSE(app.isRunning()) << log;
    EXPECT_FALSE(log.contains("JUCE Assertion failure")) << log;
    EXPECT_TRUE(log.contains("JACK MIDI input: connect a controller to " + appPort)) << log;
    ASSERT_EQ(pedal.sent(), 4) << log;

    const std::vector<juce::String> expected = {"Recording layers 0", "Playing layers 1"};
    EXPECT_EQ(statesOf(log), expected) << log;

    // Each press lands on its own frame: the loop is exactly as long as the
    // presses were apart, unless the server dropped a cycle in between (a
    // loaded machine), which may shift the second by whole periods.
    const int loopLength = loopLengthIn(log);
    if (pedal.xrunCount() == 0)
    {
        EXPECT_EQ(loopLength, (int)length) << log;
    }
    else
    {
        // JACK's frame counter then jumps by whole periods, so each press
        // still sits on its own offset into its block.
        EXPECT_NEAR(loopLength, (int)length, 4 * period) << pedal.xrunCount() << " xruns\n" << log;
        EXPECT_EQ(loopLength % period, (int)length % period) << log;
    }
    dir.deleteRecursively();
}

namespace
{
// Waits for the app to quit; it must have recorded one take into a loop that
// then played on, never lost. Returns the layer it exported.
juce::AudioBuffer<float> oneLoopExported(juce::ChildProcess& app, const juce::File& dir,
                                         juce::String& log)
{
    log = drain(app, 60.0);
    EXPECT_FALSE(app.isRunning()) << log;
    const std::vector<juce::String> expected = {"Recording layers 0", "Playing layers 1"};
    EXPECT_EQ(statesOf(log), expected) << log;
    double fileRate = 0.0;
    return readWav(dir.getChildFile("export/loop-layer-1.wav"), fileRate);
}
} // namespace

// Removing every cable from the app's inputs restarts JACK's device for the
// app; the loop recorded before goes on playing and is exported whole when
// the app quits.
TEST(StationOnJack, ALoopOutlivesACableChangeThatRestartsTheDevice)
{
    const auto dir = tempDir();
    JackRig jack;
    ASSERT_TRUE(jack.startSource());
    auto command = appCommand(dir);
    command.addArray({"--input-on", "--quit-after", "6", "--log-states", "--export",
                      dir.getChildFile("export").getFullPathName()});
    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command));
    const juce::String appPort = "lumiro-station-midi:midi_in";
    ASSERT_TRUE(waitForPort(appPort, 10.0)) << drain(app, 1.0);
    ASSERT_TRUE(waitForPort(appClient + ":in_1", 10.0));
    jack.connectSourceToApp();

    JackPedal pedal;
    ASSERT_TRUE(pedal.connectTo(appPort));
    // CC 88 switches the delay off, so the loop is the source itself; CC 80 is REC.
    const jack_nframes_t first = pedal.now() + (jack_nframes_t)(rate / 2);
    const jack_nframes_t length = (jack_nframes_t)rate + 321;
    pedal.schedule({{first - 9600, {0xb0, 88, 127}},
                    {first - 7200, {0xb0, 88, 0}},
                    {first, {0xb0, 80, 127}},
                    {first + 2400, {0xb0, 80, 0}},
                    {first + length, {0xb0, 80, 127}},
                    {first + length + 2400, {0xb0, 80, 0}}});

    // Once the loop plays, the cables go. (The app's output arrives through a
    // buffered pipe, so the pedal's count of sent presses tells.)
    ASSERT_TRUE(waitForPresses(pedal, 6)) << drain(app, 1.0);
    // The app's inputs also take the server's capture ports: removing the
    // last cable of an input is what restarts the device.
    run({"jack_disconnect", "jack_simple_client:output1", appClient + ":in_1"});
    run({"jack_disconnect", "jack_simple_client:output2", appClient + ":in_2"});
    run({"jack_disconnect", "system:capture_1", appClient + ":in_1"});
    run({"jack_disconnect", "system:capture_2", appClient + ":in_2"});

    juce::String log;
    const auto layer = oneLoopExported(app, dir, log);
    EXPECT_FALSE(log.contains("JUCE Assertion failure")) << log;
    EXPECT_TRUE(log.contains("audio restarted")) << log;
    ASSERT_EQ(layer.getNumChannels(), 2) << log;
    if (pedal.xrunCount() == 0)
    {
        EXPECT_EQ(layer.getNumSamples(), (int)length) << log;
    }
    EXPECT_LE(samplesOffSine(layer.getReadPointer(0), layer.getNumSamples(), 1), 2 * period);
    EXPECT_LE(samplesOffSine(layer.getReadPointer(1), layer.getNumSamples(), 3), 2 * period);
    dir.deleteRecursively();
}

// The JACK server goes away while a loop plays and comes back: the app opens
// it again by itself, says so, and the loop plays on.
TEST(StationOnJack, AServerThatComesBackIsReopenedWithTheLoop)
{
    const auto dir = tempDir();
    JackRig jack;
    auto command = appCommand(dir);
    command.addArray({"--timeout", "16", "--log-states", "--export",
                      dir.getChildFile("export").getFullPathName()});
    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command));
    const juce::String appPort = "lumiro-station-midi:midi_in";
    ASSERT_TRUE(waitForPort(appPort, 10.0)) << drain(app, 1.0);

    const jack_nframes_t length = (jack_nframes_t)rate + 321;
    {
        JackPedal pedal;
        ASSERT_TRUE(pedal.connectTo(appPort));
        const jack_nframes_t first = pedal.now() + (jack_nframes_t)(rate / 2);
        pedal.schedule({{first, {0xb0, 80, 127}},
                        {first + 2400, {0xb0, 80, 0}},
                        {first + length, {0xb0, 80, 127}},
                        {first + length + 2400, {0xb0, 80, 0}}});
        ASSERT_TRUE(waitForPresses(pedal, 4)) << drain(app, 1.0);
    }

    jack.stopServer();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    jack.startServer();
    EXPECT_TRUE(waitForPort(appClient + ":out_1", 10.0));

    // (A Debug build's framework asserts when the server shuts down under
    // its client: that shutdown is what this test makes happen.)
    juce::String log;
    const auto layer = oneLoopExported(app, dir, log);
    EXPECT_TRUE(log.contains("The audio device stopped")) << log;
    EXPECT_TRUE(log.contains("The audio device is back")) << log;
    EXPECT_EQ(layer.getNumChannels(), 2) << log;
    EXPECT_NEAR(layer.getNumSamples(), (int)length, 4 * period) << log;
    dir.deleteRecursively();
}
