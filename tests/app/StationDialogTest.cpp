// The app's window driven as a user drives it, under a virtual display with
// no window manager (as on a bare board, or in CI), or with one when the
// test runs under one: xdotool clicks the menus and the dialogs' own
// buttons, and lists the windows that show.

#include "StationProcessRig.h"

namespace lumiro
{
using namespace station_process;

namespace
{
juce::String xdotool(const juce::StringArray& args)
{
    juce::StringArray command{"xdotool"};
    command.addArray(args);
    return run(command, 5.0).trim();
}

// The names of the visible top-level windows (a popup menu is one, "menu").
juce::StringArray visibleWindows()
{
    juce::StringArray names;
    for (const auto& id :
         juce::StringArray::fromLines(xdotool({"search", "--onlyvisible", "--name", "."})))
        if (id.isNotEmpty())
            names.add(xdotool({"getwindowname", id}));
    return names;
}

struct Window
{
    juce::String id;
    int w = 0, h = 0;
};

// The first visible window with this name, within a few seconds.
std::optional<Window> windowNamed(const juce::String& name)
{
    for (int tries = 0; tries < 50; ++tries)
    {
        const auto id =
            juce::StringArray::fromLines(xdotool({"search", "--onlyvisible", "--name", name}))[0];
        if (id.isNotEmpty())
        {
            Window window{id};
            for (const auto& line :
                 juce::StringArray::fromLines(xdotool({"getwindowgeometry", "--shell", id})))
            {
                const auto value = line.fromFirstOccurrenceOf("=", false, false).getIntValue();
                if (line.startsWith("WIDTH="))
                    window.w = value;
                else if (line.startsWith("HEIGHT="))
                    window.h = value;
            }
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// Whether the windows named `name` stop showing within a few seconds.
bool goesAway(const juce::String& name)
{
    for (int tries = 0; tries < 30; ++tries)
    {
        if (!visibleWindows().contains(name))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits, a few seconds at most, until a window manager has made `window` the
// active one: a click sent while it is still being raised lands on whatever
// was above it. Without a window manager there is no active window to wait for.
void waitUntilActive(const Window& window)
{
    for (int tries = 0; tries < 30; ++tries)
    {
        const auto active = xdotool({"getactivewindow"});
        if (active == window.id || !active.containsOnly("0123456789"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Clicks at a point of a window, counted from its content's top-left corner
// (a window manager's frame moves the window, not this point).
void click(const Window& window, int x, int y)
{
    xdotool({"mousemove", "--window", window.id, juce::String(x), juce::String(y), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}
} // namespace

// The audio settings dialog closes with its own button, and afterwards, as
// while it is open, the window's menus still open.
TEST(StationDialogs, AudioSettingsClosesByItsOwnButtonAndTheMenusStillOpen)
{
    ASSERT_TRUE(run({"sh", "-c", "command -v xdotool"}).isNotEmpty()) << "xdotool is needed";
    const auto dir = tempDir();
    setenv("JACK_DEFAULT_SERVER", "lumiro-test-nobody", 1);
    auto command = appCommand(dir);
    command.addArray({"--timeout", "40"});
    juce::ChildProcess app;
    ASSERT_TRUE(app.start(command, 0));

    const auto main = windowNamed("Lumiro Station");
    ASSERT_TRUE(main.has_value());
    // A menu opens within a few tries (the first click may come before the
    // window takes input).
    auto openStationMenu = [&]
    {
        for (int tries = 0; tries < 6; ++tries)
        {
            click(*main, 23, 12);
            if (visibleWindows().contains("menu"))
                return true;
        }
        return false;
    };

    ASSERT_TRUE(openStationMenu()) << visibleWindows().joinIntoString(", ");
    click(*main, 60, 36); // "Audio settings..."
    const auto dialog = windowNamed("Audio settings");
    ASSERT_TRUE(dialog.has_value()) << visibleWindows().joinIntoString(", ");

    // The dialog does not hold the menus while it is open, even hidden
    // behind the main window; choosing it again brings it to the front.
    click(*main, 700, 300);
    EXPECT_TRUE(openStationMenu()) << visibleWindows().joinIntoString(", ");
    click(*main, 60, 36);

    // Close: 90 x 28 in the bottom-right corner, 8 px in.
    const auto shown = windowNamed("Audio settings");
    ASSERT_TRUE(shown.has_value());
    waitUntilActive(*shown);
    click(*shown, shown->w - 1 - 8 - 45, shown->h - 1 - 8 - 14);
    EXPECT_TRUE(goesAway("Audio settings")) << visibleWindows().joinIntoString(", ");
    EXPECT_TRUE(openStationMenu()) << visibleWindows().joinIntoString(", ");
    xdotool({"key", "Escape"});

    app.kill();
    dir.deleteRecursively();
}

// After a station was killed while recording a gig, the next start asks what
// to do; OK with both ticks plays the kept loop again and keeps the files,
// and the question is not asked again.
TEST(StationDialogs, TheQuestionAfterAKilledRecordingBringsTheLoopBack)
{
    ASSERT_TRUE(run({"sh", "-c", "command -v xdotool"}).isNotEmpty()) << "xdotool is needed";
    const auto dir = tempDir();
    setenv("JACK_DEFAULT_SERVER", "lumiro-test-nobody", 1);
    // What a killed recording leaves: a session whose closed layer was kept,
    // and the mark that names it.
    const auto session = dir.getChildFile("gig-2026-12-14-203000");
    const auto layers = session.getChildFile("loop");
    ASSERT_TRUE(layers.createDirectory());
    {
        juce::AudioBuffer<float> layer(2, 24000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < layer.getNumSamples(); ++i)
                layer.setSample(c, i, 0.25f * (float)std::sin(0.05 * i));
        ASSERT_TRUE(audio_files::writeWav(layers.getChildFile("layer-1.wav"), layer, 48000.0));
    }
    layers.getChildFile("loop.txt").replaceWithText("layers 1\nlength 24000\nrate 48000\n");
    const auto mark = dir.getChildFile("recording-in-progress");
    mark.replaceWithText(session.getFullPathName());

    const auto log = dir.getChildFile("log.txt");
    auto startApp = [&](juce::ChildProcess& app)
    {
        // Its messages go to a file: no pipe to keep reading while the test clicks.
        juce::StringArray command{"sh", "-c",
                                  "exec \"$0\" \"$@\" 2>\"" + log.getFullPathName() + "\""};
        command.addArray(appCommand(dir));
        command.addArray({"--timeout", "30"});
        return app.start(command, 0);
    };
    juce::ChildProcess app;
    ASSERT_TRUE(startApp(app));
    const auto question = windowNamed("not closed");
    ASSERT_TRUE(question.has_value()) << visibleWindows().joinIntoString(", ");
    // OK: the left of the two buttons centred along the bottom (its middle 97
    // px left of the window's), both ticks as offered (the first click may
    // come before the window takes input).
    for (int tries = 0; tries < 6 && visibleWindows().joinIntoString("|").contains("not closed");
         ++tries)
        click(*question, question->w / 2 - 97, question->h - 33);
    for (int tries = 0; tries < 30 && !log.loadFileAsString().contains("The loop is back"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(log.loadFileAsString().contains("The loop is back: 1 layer(s), 0.50 s"))
        << log.loadFileAsString().getLastCharacters(600);
    EXPECT_FALSE(mark.exists());
    EXPECT_TRUE(session.isDirectory());
    app.kill();

    juce::ChildProcess again;
    ASSERT_TRUE(startApp(again));
    ASSERT_TRUE(windowNamed("Lumiro Station").has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(visibleWindows().joinIntoString("|").contains("not closed"));
    again.kill();
    dir.deleteRecursively();
}

} // namespace lumiro
