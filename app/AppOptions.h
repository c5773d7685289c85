#pragma once

#include <juce_core/juce_core.h>

#include "app/Station.h"

namespace lumiro
{
// lumiro-station's command line. Every option is checked here, before
// anything opens: a wrong one ends the program with status 2 and a message.
struct AppOptions
{
    Station::Options station;

    bool showHelp = false;
    bool headless = false; // no window: a board in a pedalboard, a systemd service

    // Test and script hooks.
    double quitAfterSeconds = 0.0;
    double timeoutSeconds = 0.0;
    juce::File exportDir, screenshotFile;
    bool logStates = false;
    int firstTab = 0;

    // Fills `options` from the arguments (without the program's name);
    // returns an empty string, or what is wrong for the user.
    static juce::String parse(const juce::StringArray& args, AppOptions& options);

    static juce::String usage();
};

} // namespace lumiro
