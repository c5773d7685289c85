#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

#include "looper/LoopTransport.h"

namespace lumiro
{
// What the command line asks for. Parameter assignments stay as text here;
// they are checked against the processor's parameters before rendering.
struct RenderOptions
{
    enum class Command
    {
        none,
        rec,
        stop,
        undo,
        clear
    };

    struct TimedAction
    {
        double seconds = 0.0;
        Command command = Command::none; // none: a parameter change
        juce::String assignment;         // "ID=VALUE" when command is none
        juce::String text;               // as the user wrote it, for messages and the plot
    };

    // Host sample rates the station is run at; the looper sizes a minute of
    // audio by the rate, so the upper end also bounds the memory.
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;
    static constexpr double maxSeconds = 3600.0;
    static constexpr int maxBlockSize = 65536;

    juce::File input;  // none: the built-in demo
    juce::File replay; // a gig session to render again instead of an input
    juce::File output;
    double sampleRate = 0.0; // 0: the file's rate, or 48000 for the demo
    int blockSize = 256;
    bool varyBlocks = false;
    bool hasPlayHead = true;
    std::optional<double> bpm = 120.0; // none: the play head gives no tempo
    std::optional<std::pair<int, int>> signature = std::make_pair(4, 4);
    double demoSeconds = 6.0;
    double tailSeconds = 0.0;
    juce::StringArray assignments;
    std::vector<TimedAction> actions;
    juce::File stateIn, stateOut, plot;
    bool floatOutput = false;
    bool showHelp = false;
    juce::StringArray given; // the options the command line named, by their long names

    // Returns an empty string on success, else a message for the user.
    juce::String parse(const juce::StringArray& args);

    // One command-line option: how it is written, what it takes, what it
    // does. --help and the manual page are both written from this table.
    struct Option
    {
        juce::StringArray names;  // "-o", "--output"
        juce::StringArray values; // placeholders for the words it takes
        juce::String help;        // one paragraph
        std::function<juce::String(RenderOptions&, const juce::StringArray& values)> apply;
    };
    static const std::vector<Option>& table();

    // `parameters` lists what --set takes, one line per parameter.
    static juce::String usage(const juce::StringArray& parameters);
    static juce::String manPage(const juce::StringArray& parameters);

    // The options that mean something to a replay; the others are refused with it.
    static const juce::StringArray& replayOptions();

    // A finite decimal number and nothing else.
    static bool parseNumber(const juce::String& text, double& out);
};

// The looper command a press on the command line stands for (REC for none).
LoopCommand loopCommandFor(RenderOptions::Command command);

} // namespace lumiro
