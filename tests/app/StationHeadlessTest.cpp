// lumiro-station --headless as a service runs it: no display, pressed over
// OSC and over JACK MIDI, asked for its state, its server restarted under it,
// stopped with SIGTERM; and its OSC port flooded with junk that must change
// nothing.

#include "OscTestClient.h"
#include "StationProcessRig.h"

#include <mutex>
#include <thread>

namespace lumiro
{
using namespace station_process;
using osc_test::Argument;
using osc_test::Bytes;

namespace
{
// A free UDP port on this machine, for the app to listen on.
int freeUdpPort()
{
    juce::DatagramSocket probe(false);
    probe.bindToPort(0, "127.0.0.1");
    return probe.getBoundPort();
}

// The app without a display, started through a shell that notes its process
// id so the test can send it signals. Its output is read all along on a
// thread of its own, so a chatty app (a Debug build logs every malformed
// packet) never blocks on a full pipe.
struct HeadlessApp
{
    juce::ChildProcess child;
    juce::File pidFile = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("lumiro-headless-pid-" + juce::Uuid().toDashedString());
    int oscPort = freeUdpPort();

    bool start(const juce::File& dir, const juce::StringArray& extra)
    {
        juce::StringArray command{
            "env", "-u", "DISPLAY",
            "sh",  "-c", "echo $$ > '" + pidFile.getFullPathName() + "'; exec \"$0\" \"$@\" 2>&1"};
        command.addArray(appCommand(dir));
        command.addArray({"--headless", "--osc-port", juce::String(oscPort)});
        command.addArray(extra);
        if (!child.start(command))
            return false;
        reader = std::thread(
            [this]
            {
                // Until the pipe closes as the app exits. (Only the test's
                // thread asks whether the app runs: two threads reaping it
                // would lose its exit code.)
                char buffer[4096];
                int n = 0;
                while ((n = child.readProcessOutput(buffer, sizeof(buffer))) > 0)
                {
                    const std::lock_guard<std::mutex> lock(outputLock);
                    output += juce::String::fromUTF8(buffer, n);
                }
            });
        return true;
    }

    void signal(int number)
    {
        const int pid = pidFile.loadFileAsString().trim().getIntValue();
        if (pid > 0)
            ::kill(pid, number);
    }

    // Waits up to `seconds` for the app to exit; its output so far.
    juce::String finish(double seconds = 30.0)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (child.isRunning() && juce::Time::getMillisecondCounterHiRes() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!child.isRunning() && reader.joinable())
            reader.join();
        const std::lock_guard<std::mutex> lock(outputLock);
        return output;
    }

    ~HeadlessApp()
    {
        if (child.isRunning())
            child.kill();
        if (reader.joinable())
            reader.join();
        pidFile.deleteFile();
    }

  private:
    std::thread reader;
    std::mutex outputLock;
    juce::String output;
};

// Asks for the state until the app answers (it may still be starting).
osc_test::Reply askState(osc_test::Client& client, int appPort, double seconds = 10.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        client.send(osc_test::message("/lumiro/state", {client.port()}), appPort);
        const auto reply = client.receive(200);
        if (reply.address == "/lumiro/state")
            return reply;
    }
    return {};
}

juce::String processorStateIn(const juce::File& settings)
{
    const auto xml = juce::parseXML(settings);
    return xml != nullptr ? xml->getStringAttribute("processorState") : juce::String();
}
} // namespace

TEST(StationHeadless, PressedOverOscAndMidiItKeepsItsLoopThroughAServerRestart)
{
    const auto dir = tempDir();
    JackRig jack;
    ASSERT_TRUE(jack.startSource());
    HeadlessApp app;
    ASSERT_TRUE(app.start(dir, {"--input-on", "--log-states", "--timeout", "60", "--export",
                                dir.getChildFile("export").getFullPathName()}));
    ASSERT_TRUE(waitForPort(appClient + ":in_1", 10.0)) << app.finish(1.0);
    jack.connectSourceToApp();

    osc_test::Client osc;
    const auto first = askState(osc, app.oscPort);
    ASSERT_EQ(osc_test::stateOf(first), "Idle") << app.finish(1.0);
    EXPECT_EQ(osc_test::intAt(first, 1), 0);
    EXPECT_EQ(std::get<float>(first.args[4]), (float)rate);

    // Registered, the client hears every change without asking.
    osc.send(osc_test::message("/lumiro/register", {osc.port()}), app.oscPort);
    EXPECT_EQ(osc_test::stateOf(osc.receive()), "Idle");

    // REC over OSC, a second apart (a tablet's button sends 1 on press and 0
    // on release; the release does nothing).
    osc.send(osc_test::message("/lumiro/rec", {1.0f}), app.oscPort);
    osc.send(osc_test::message("/lumiro/rec", {0.0f}), app.oscPort);
    EXPECT_EQ(osc_test::stateOf(osc.receiveState("Recording", 3000)), "Recording");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    osc.send(osc_test::message("/lumiro/rec"), app.oscPort);
    const auto playing = osc.receiveState("Playing", 3000);
    ASSERT_EQ(osc_test::stateOf(playing), "Playing") << app.finish(1.0);
    EXPECT_EQ(osc_test::intAt(playing, 1), 1);
    const int length = osc_test::intAt(playing, 2);
    EXPECT_GT(length, (int)(0.5 * rate));
    EXPECT_LT(length, (int)(3.0 * rate));

    // STOP from a JACK MIDI pedal (CC 81), then REC over OSC plays again.
    {
        JackPedal pedal;
        ASSERT_TRUE(pedal.connectTo(appMidiPort));
        const auto at = pedal.now() + (jack_nframes_t)(rate / 4);
        pedal.schedule({{at, {0xb0, 81, 127}}, {at + 2400, {0xb0, 81, 0}}});
        ASSERT_TRUE(waitForPresses(pedal, 2));
    }
    EXPECT_EQ(osc_test::stateOf(osc.receiveState("Stopped", 3000)), "Stopped");
    osc.send(osc_test::message("/lumiro/rec"), app.oscPort);
    EXPECT_EQ(osc_test::stateOf(osc.receiveState("Playing", 3000)), "Playing");

    // The server goes away and comes back: the app opens it again by itself
    // and the loop is still there, the same length.
    jack.stopServer();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    jack.startServer();
    ASSERT_TRUE(waitForPort(appClient + ":out_1", 15.0)) << app.finish(1.0);
    const auto after = askState(osc, app.oscPort);
    EXPECT_EQ(osc_test::stateOf(after), "Playing");
    EXPECT_EQ(osc_test::intAt(after, 1), 1);
    EXPECT_EQ(osc_test::intAt(after, 2), length);

    // SIGTERM ends it as Quit does: the settings are saved, the loop exported.
    app.signal(SIGTERM);
    const auto log = app.finish();
    ASSERT_FALSE(app.child.isRunning()) << log;
    EXPECT_EQ(app.child.getExitCode(), 0u) << log;
    EXPECT_TRUE(log.contains("SIGTERM")) << log;
    EXPECT_TRUE(log.contains("The audio device is back")) << log;
    EXPECT_TRUE(dir.getChildFile("settings.xml").existsAsFile());
    double fileRate = 0.0;
    const auto layer = readWav(dir.getChildFile("export/loop-layer-1.wav"), fileRate);
    EXPECT_EQ(layer.getNumSamples(), length) << log;
    dir.deleteRecursively();
}

// A service started before its JACK server: the station waits for the
// server and starts playing once it answers.
TEST(StationHeadless, AStationStartedBeforeItsServerOpensItOnceItIsThere)
{
    const auto dir = tempDir();
    JackRig jack(false);
    HeadlessApp app;
    ASSERT_TRUE(app.start(dir, {"--timeout", "60"}));
    osc_test::Client osc;
    const auto before = askState(osc, app.oscPort);
    ASSERT_EQ(osc_test::stateOf(before), "Idle") << app.finish(1.0);
    EXPECT_EQ(std::get<float>(before.args[4]), 0.0f) << "no device, no rate";

    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    jack.startServer();
    ASSERT_TRUE(waitForPort(appClient + ":out_1", 15.0)) << app.finish(1.0);
    EXPECT_TRUE(waitForPort(appMidiPort, 5.0));
    const auto after = askState(osc, app.oscPort);
    EXPECT_EQ(std::get<float>(after.args[4]), (float)rate);

    app.signal(SIGTERM);
    const auto log = app.finish();
    EXPECT_EQ(app.child.getExitCode(), 0u) << log;
    EXPECT_TRUE(log.contains("The station opens it by itself once it is there.")) << log;
    EXPECT_TRUE(log.contains("The audio device is back")) << log;
    dir.deleteRecursively();
}

namespace
{
// Packets that must all be ignored: none parses into a message the station
// acts on. Each kind is a way a packet goes wrong on a network or in a
// careless client.
std::vector<Bytes> junkPackets(int count)
{
    juce::Random random(20261213);
    const std::vector<Bytes> valid = {
        osc_test::message("/lumiro/param/dlTime", {350.0f}),
        osc_test::message("/lumiro/param/dlMode", {std::string("Tape")}),
        osc_test::message("/lumiro/state", {9})};
    std::vector<Bytes> packets;
    while ((int)packets.size() < count)
    {
        Bytes p;
        switch (random.nextInt(8))
        {
        case 0: // noise
            for (int i = 4 + random.nextInt(200); --i >= 0;)
                p.push_back((std::uint8_t)random.nextInt(256));
            break;
        case 1: // a valid message cut off inside its arguments or type tags
        {
            const auto& whole = valid[(size_t)random.nextInt((int)valid.size())];
            const int keep = juce::jmax(4, (int)whole.size() - 1 - random.nextInt(6));
            p.assign(whole.begin(), whole.begin() + keep);
            if (keep % 4 == 0 && keep >= 24)
                p.push_back(0x7f); // never a whole element
            break;
        }
        case 2: // type tags the station does not take
            p = osc_test::message("/lumiro/rec");
            p[p.size() - 3] = (std::uint8_t) "bTFNhdtc"[random.nextInt(8)];
            p.resize(p.size() + 4, 0x41);
            break;
        case 3: // wrong arguments to real addresses
        {
            const std::vector<Bytes> wrong = {
                osc_test::message("/lumiro/rec", {std::string("yes")}),
                osc_test::message("/lumiro/stop", {1, 2}),
                osc_test::message("/lumiro/param/dlTime", {1.0e9f}),
                osc_test::message("/lumiro/param/dlTime",
                                  {std::numeric_limits<float>::quiet_NaN()}),
                osc_test::message("/lumiro/param/dlMode", {std::string("Warp")}),
                osc_test::message("/lumiro/param/noSuch", {1}),
                osc_test::message("/lumiro/param/dlOn"),
                osc_test::message("/lumiro/state", {0}),
                osc_test::message("/lumiro/register", {70000}),
                osc_test::message("/lumiro/register", {9000, std::string("example.com")}),
                osc_test::message("/lumiro/nothing")};
            p = wrong[(size_t)random.nextInt((int)wrong.size())];
            break;
        }
        case 4: // oversized: a long string, many arguments, a long address
        {
            const int which = random.nextInt(3);
            if (which == 0)
                p = osc_test::message("/lumiro/param/dlMode", {std::string(2000, 'x')});
            else if (which == 1)
                p = osc_test::message("/lumiro/rec", std::vector<Argument>(40, Argument(1)));
            else
                p = osc_test::message("/lumiro/" + std::string(300, 'r') + "/rec");
            break;
        }
        case 5: // wildcards
            p = osc_test::message(random.nextBool() ? "/lumiro/*" : "/lumiro/re?");
            break;
        case 6: // presses nested too deep, or a bundle of too many
            if (random.nextBool())
                p = osc_test::bundle(
                    {osc_test::bundle({osc_test::bundle({osc_test::message("/lumiro/rec")})})});
            else
                p = osc_test::bundle(std::vector<Bytes>(40, osc_test::message("/lumiro/clear")));
            break;
        default: // a bundle whose element sizes lie
        {
            p = osc_test::bundle({osc_test::message("/lumiro/rec")});
            p[19] = (std::uint8_t)(p[19] + 4 + random.nextInt(200));
            break;
        }
        }
        packets.push_back(std::move(p));
    }
    return packets;
}
} // namespace

TEST(StationHeadless, ThousandsOfJunkOscPacketsAreCountedAndChangeNothing)
{
    const auto dir = tempDir();
    JackRig jack;
    const auto settings = dir.getChildFile("settings.xml");

    // A run without junk saves the state every later run must keep.
    {
        HeadlessApp quiet;
        ASSERT_TRUE(quiet.start(dir, {"--quit-after", "1"}));
        const auto log = quiet.finish();
        ASSERT_EQ(quiet.child.getExitCode(), 0u) << log;
    }
    const auto before = processorStateIn(settings);
    ASSERT_TRUE(before.isNotEmpty());

    HeadlessApp app;
    ASSERT_TRUE(app.start(dir, {"--timeout", "60"}));
    osc_test::Client osc;
    ASSERT_EQ(osc_test::stateOf(askState(osc, app.oscPort)), "Idle") << app.finish(1.0);

    const auto junk = junkPackets(3000);
    for (size_t i = 0; i < junk.size(); ++i)
    {
        ASSERT_TRUE(osc.send(junk[i], app.oscPort));
        if (i % 20 == 19) // paced, so the kernel keeps every packet
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const auto after = askState(osc, app.oscPort);
    EXPECT_EQ(osc_test::stateOf(after), "Idle");
    EXPECT_EQ(osc_test::intAt(after, 1), 0);
    EXPECT_EQ(osc_test::intAt(after, 2), 0);
    // Every packet counted as ignored (a few may be lost on a loaded machine).
    EXPECT_LE(osc_test::intAt(after, 5), (int)junk.size());
    EXPECT_GE(osc_test::intAt(after, 5), (int)junk.size() * 9 / 10);

    app.signal(SIGTERM);
    const auto log = app.finish();
    ASSERT_FALSE(app.child.isRunning()) << log;
    EXPECT_EQ(app.child.getExitCode(), 0u) << log;
    EXPECT_EQ(processorStateIn(settings), before) << "a parameter changed";
    dir.deleteRecursively();
}

// Every wrong command line ends with status 2 and says what was wrong,
// before any device or window opens.
TEST(StationHeadless, AWrongCommandLineExitsWithStatusTwo)
{
    const std::vector<std::pair<juce::StringArray, juce::String>> cases = {
        {{"--device-type", "FOO"}, "--device-type"},
        {{"--rate", "44.1k"}, "--rate"},
        {{"--buffer", "7"}, "--buffer"},
        {{"--osc-port", "0"}, "--osc-port"},
        {{"--osc-address", "example.com"}, "--osc-address"},
        {{"--headless", "--screenshot", "x.png"}, "--screenshot"},
        {{"--settings"}, "--settings"},
        {{"--frobnicate"}, "--frobnicate"},
    };
    for (const auto& [args, named] : cases)
    {
        juce::StringArray command{LUMIRO_STATION};
        command.addArray(args);
        juce::ChildProcess app;
        ASSERT_TRUE(app.start(command));
        const auto log = drain(app, 20.0);
        EXPECT_EQ(app.getExitCode(), 2u) << args.joinIntoString(" ") << ": " << log;
        EXPECT_TRUE(log.contains(named)) << log;
    }
}

} // namespace lumiro
