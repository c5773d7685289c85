// lumiro-station as a program, against a real JACK server on its dummy
// backend (paced like a sound card, no hardware): the test starts the server,
// a sine source, and the app with a script of pedal presses; then it reads
// the app's log of loop states and the WAV files it exported. Run under Xvfb.

#include "StationProcessRig.h"

namespace lumiro
{
using namespace station_process;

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
    // REC, STOP, UNDO and CLEAR are drawn alike (no button looks pressed or
    // lit while the pointer is elsewhere).
    const int buttonsY = editorTop + 304 + 19;
    const auto rec = image.getPixelAt(32 + 20, buttonsY).getARGB();
    for (const int x : {207, 382, 557})
        EXPECT_EQ(image.getPixelAt(x + 20, buttonsY).getARGB(), rec) << x;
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
    const juce::String appPort = appMidiPort;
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
    const juce::String appPort = appMidiPort;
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

    // The device's restart is a new client; the MIDI port's cable comes along.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto cables = run({"jack_lsp", "-c", appMidiPort});
    EXPECT_TRUE(cables.contains("lumiro-test-pedal:out")) << cables;

    juce::String log;
    const auto layer = oneLoopExported(app, dir, log);
    EXPECT_FALSE(log.contains("JUCE Assertion failure")) << log;
    EXPECT_TRUE(log.contains("audio restarted")) << log;
    ASSERT_EQ(layer.getNumChannels(), 2) << log;
    // A cycle the server dropped shifts the source's own sine against the
    // clock, so the take is one sine, and as long as the presses were apart,
    // only when none was dropped.
    if (pedal.xrunCount() == 0)
    {
        EXPECT_EQ(layer.getNumSamples(), (int)length) << log;
        EXPECT_LE(samplesOffSine(layer.getReadPointer(0), layer.getNumSamples(), 1), 2 * period);
        EXPECT_LE(samplesOffSine(layer.getReadPointer(1), layer.getNumSamples(), 3), 2 * period);
    }
    else
        std::cerr << "the server dropped " << pedal.xrunCount() << " cycle(s)\n";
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
    const juce::String appPort = appMidiPort;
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

} // namespace lumiro
