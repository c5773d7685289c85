// The app's window driven as a user drives it, under a virtual display with
// no window manager (as on a bare board, or in CI): xdotool clicks the
// menus and the dialogs' own buttons, and lists the windows that show.

#include "StationProcessRig.h"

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

struct Geometry
{
    int x = 0, y = 0, w = 0, h = 0;
};

// Of the first visible window with this name, within a few seconds.
std::optional<Geometry> windowNamed(const juce::String& name)
{
    for (int tries = 0; tries < 50; ++tries)
    {
        const auto id =
            juce::StringArray::fromLines(xdotool({"search", "--onlyvisible", "--name", name}))[0];
        if (id.isNotEmpty())
        {
            Geometry g;
            for (const auto& line :
                 juce::StringArray::fromLines(xdotool({"getwindowgeometry", "--shell", id})))
            {
                const auto value = line.fromFirstOccurrenceOf("=", false, false).getIntValue();
                if (line.startsWith("X="))
                    g.x = value;
                else if (line.startsWith("Y="))
                    g.y = value;
                else if (line.startsWith("WIDTH="))
                    g.w = value;
                else if (line.startsWith("HEIGHT="))
                    g.h = value;
            }
            return g;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

void click(int x, int y)
{
    xdotool({"mousemove", juce::String(x), juce::String(y), "click", "1"});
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
    const int stationMenuX = main->x + 23, menuY = main->y + 12;
    auto openStationMenu = [&]
    {
        click(stationMenuX, menuY);
        return visibleWindows().contains("menu");
    };

    ASSERT_TRUE(openStationMenu()) << visibleWindows().joinIntoString(", ");
    click(main->x + 60, main->y + 36); // "Audio settings..."
    const auto dialog = windowNamed("Audio settings");
    ASSERT_TRUE(dialog.has_value()) << visibleWindows().joinIntoString(", ");

    // The dialog does not hold the menus while it is open, even hidden
    // behind the main window.
    click(main->x + 700, main->y + 300);
    EXPECT_TRUE(openStationMenu()) << visibleWindows().joinIntoString(", ");
    xdotool({"key", "Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Close: 90 x 28 in the bottom-right corner, 8 px in.
    const auto shown = windowNamed("Audio settings");
    ASSERT_TRUE(shown.has_value());
    click(shown->x + shown->w - 1 - 8 - 45, shown->y + shown->h - 1 - 8 - 14);
    EXPECT_FALSE(visibleWindows().contains("Audio settings"))
        << visibleWindows().joinIntoString(", ");
    EXPECT_TRUE(openStationMenu()) << visibleWindows().joinIntoString(", ");
    xdotool({"key", "Escape"});

    app.kill();
    dir.deleteRecursively();
}
