/*
 * Turns the command line into an AppOptions and prints the help text, both from one table of
 * options, so the two agree. Each row pairs a name with a setter that checks the value and writes
 * it into the options, in many cases into the nested station options. A setter answers with an
 * empty string for success or a message for the user, and parse stops at the first message.
 * Setters write as they go, so after an error the options may be partly filled.
 */
#include "app/AppOptions.h"

#include <functional>
#include <vector>

namespace lumiro
{
namespace
{
using Setter = std::function<juce::String(AppOptions&, const juce::String&)>;

// One row of the table. The texts are string literals, so the bare pointers stay valid for as long
// as the program runs.
struct Option
{
    // Compared whole with the argument in parse, so neither an abbreviation nor "--rate=48000"
    // matches.
    const char* name;
    // Also the placeholder in usage(), and the sign for parse that the next argument belongs to
    // this option.
    const char* value; // nullptr for a switch
    const char* help;
    Setter set;
};

// A relative path is taken from the working directory at the time of parsing; an absolute one
// passes through getChildFile unchanged.
juce::File fileFrom(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// A whole decimal number in [low, high], or a message.
juce::String numberIn(const juce::String& text, double low, double high, bool whole,
                      const char* what, double& out)
{
    const auto t = text.trim();
    // Signs and exponents are refused along with letters, so "-5" and "1e3" fail here whatever the
    // range.
    const bool plain =
        t.isNotEmpty() && t.containsOnly("0123456789.") && (!whole || !t.containsChar('.'));
    // Written even when the check fails, so a caller must go by the returned message and not by
    // the number.
    out = t.getDoubleValue();
    if (!plain || out < low || out > high)
        return juce::String(what) + " must be " + (whole ? "a whole number " : "a number ") +
               "from " + juce::String(low) + " to " + juce::String(high) + ", not \"" + text + "\"";
    return {};
}

Setter flag(bool AppOptions::*member)
{
    // The return type is spelled out because an empty {} gives nothing to deduce it from.
    return [member](AppOptions& o, const juce::String&) -> juce::String
    {
        o.*member = true;
        return {};
    };
}

// From a millisecond to a day. The value 0, which these fields hold when the option is absent,
// cannot be given.
Setter seconds(double AppOptions::*member, const char* what)
{
    return [member, what](AppOptions& o, const juce::String& v)
    { return numberIn(v, 0.001, 86400.0, false, what, o.*member); };
}

// A whole number in [low, high] into the int that `field` picks out of the options.
Setter wholeNumber(std::function<int&(AppOptions&)> field, double low, double high,
                   const char* what)
{
    return [field, low, high, what](AppOptions& o, const juce::String& v)
    {
        double n = 0.0;
        auto error = numberIn(v, low, high, true, what, n);
        // The function returns a reference, so it can reach ints inside the nested station, which
        // a pointer to a member of AppOptions could not.
        field(o) = (int)n;
        return error;
    };
}

// Takes the path as it is, without looking whether anything exists there.
Setter file(juce::File AppOptions::*member)
{
    return [member](AppOptions& o, const juce::String& v) -> juce::String
    {
        o.*member = fileFrom(v);
        return {};
    };
}

const std::vector<Option>& table()
{
    using O = AppOptions;
    // Built on the first call and kept until the program ends, so parse can hold a pointer to a
    // row. The order of the rows is the order of the help text.
    static const std::vector<Option> options = {
        {"--help", nullptr, "Print this and stop.", flag(&O::showHelp)},
        {"--settings", "FILE", "Read and save the settings here.",
         [](O& o, const juce::String& v) -> juce::String
         {
             o.station.settingsFile = fileFrom(v);
             return {};
         }},
        {"--headless", nullptr, "Run without a window or a display.",
         [](O& o, const juce::String&) -> juce::String
         {
             // Both flags have to agree: parse tests the outer one against --screenshot, and the
             // station options carry their own.
             o.headless = o.station.headless = true;
             return {};
         }},
        {"--device-type", "JACK|ALSA", "The audio system, instead of the saved device.",
         [](O& o, const juce::String& v) -> juce::String
         {
             for (const char* type : {"JACK", "ALSA"})
                 if (v.equalsIgnoreCase(type))
                 {
                     // Stores the spelling from the list, so "jack" on the command line becomes
                     // "JACK".
                     o.station.deviceType = type;
                     return {};
                 }
             return "--device-type takes JACK or ALSA, not \"" + v + "\"";
         }},
        {"--device", "NAME",
         "The device: an ALSA card (as listed under Audio settings), or for JACK the client "
         "whose ports the station connects to (\"system\" by default).",
         [](O& o, const juce::String& v) -> juce::String
         {
             if (v.trim().isEmpty())
                 return "--device needs a name";
             o.station.deviceName = v.trim();
             return {};
         }},
        {"--rate", "HZ", "The sample rate to ask the device for.",
         [](O& o, const juce::String& v)
         { return numberIn(v, 8000.0, 384000.0, true, "--rate", o.station.sampleRate); }},
        {"--buffer", "SAMPLES", "The buffer size to ask the device for.",
         wholeNumber([](O& o) -> int& { return o.station.bufferSize; }, 16.0, 8192.0, "--buffer")},
        {"--osc-port", "PORT", "Take remote control over OSC on this UDP port (off by default).",
         wholeNumber([](O& o) -> int& { return o.station.oscPort; }, 1.0, 65535.0, "--osc-port")},
        {"--osc-address", "ADDRESS",
         "Listen for OSC on this local address (default 127.0.0.1, this machine only; 0.0.0.0 "
         "for every network).",
         [](O& o, const juce::String& v) -> juce::String
         {
             const juce::IPAddress address(v.trim());
             if (address.toString() != v.trim() || v.containsChar(':'))
                 return "--osc-address takes an IPv4 address such as 127.0.0.1, not \"" + v + "\"";
             o.station.oscAddress = v.trim();
             return {};
         }},
        {"--input-on", nullptr, "Hear the input from the start.",
         [](O& o, const juce::String&) -> juce::String
         {
             o.station.forceInputOn = true;
             return {};
         }},
        {"--midi-script", "FILE", "MIDI messages at fixed times from the audio's start.",
         [](O& o, const juce::String& v) -> juce::String
         {
             const auto f = fileFrom(v);
             if (!f.existsAsFile())
                 return f.getFullPathName() + ": cannot be read";
             juce::String error;
             // The script is parsed right here, so a mistake in it is reported with the file's
             // path like any other wrong option.
             o.station.script = parseMidiScript(f.loadFileAsString(), error);
             return error.isEmpty() ? juce::String() : f.getFullPathName() + ": " + error;
         }},
        {"--quit-after", "SECONDS", "Quit once this much audio has been processed.",
         seconds(&O::quitAfterSeconds, "--quit-after")},
        {"--timeout", "SECONDS", "Quit after this much time, audio or not.",
         seconds(&O::timeoutSeconds, "--timeout")},
        {"--record-gig", "DIR",
         "Record the gig (input, output and every press and change) into a new session "
         "folder inside DIR, from the first block on.",
         [](O& o, const juce::String& v) -> juce::String
         {
             // An empty name would resolve to the working directory itself, so it is refused
             // before fileFrom sees it.
             if (v.trim().isEmpty())
                 return "--record-gig needs a folder";
             o.station.recordGigFolder = fileFrom(v.trim());
             return {};
         }},
        {"--restore-loop", nullptr,
         "After a station that was killed while recording a gig: play its loop again, as it "
         "was when it stopped.",
         [](O& o, const juce::String&) -> juce::String
         {
             o.station.restoreLoop = true;
             return {};
         }},
        {"--discard-unfinished", nullptr,
         "After a station that was killed while recording a gig: delete that recording.",
         [](O& o, const juce::String&) -> juce::String
         {
             o.station.discardUnfinished = true;
             return {};
         }},
        {"--export", "DIR", "On quitting, write the loop as WAV files into DIR.",
         file(&O::exportDir)},
        {"--screenshot", "FILE", "Write the window as a PNG and quit.", file(&O::screenshotFile)},
        {"--log-states", nullptr,
         "Print every change of the loop's state and every restart of the audio to stdout.",
         flag(&O::logStates)},
        {"--tab", "INDEX", "Show this tab first: 0 the station, 1 every parameter.",
         wholeNumber([](O& o) -> int& { return o.firstTab; }, 0.0, 1.0, "--tab")},
    };
    return options;
}
} // namespace

juce::String AppOptions::parse(const juce::StringArray& args, AppOptions& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        // The short form is known only here, not in the table. Help only sets a flag, so the
        // arguments after it are still checked.
        const auto name = args[i] == "-h" ? juce::String("--help") : args[i];
        const Option* found = nullptr;
        for (const auto& option : table())
            if (name == option.name)
                found = &option;
        if (found == nullptr)
            return "unknown option \"" + args[i] + "\" (see --help)";
        juce::String value;
        if (found->value != nullptr)
        {
            if (i + 1 >= args.size())
                return name + " needs a value: " + found->value;
            // Steps past the value so that the loop does not take it for an option. It is taken
            // whatever it looks like: in "--device --rate" the device name is "--rate".
            value = args[++i];
        }
        if (auto error = found->set(options, value); error.isNotEmpty())
            return error;
    }
    // Tested after the loop because either option may come first.
    if (options.headless && options.screenshotFile != juce::File())
        return "--screenshot needs the window; it cannot go with --headless";
    return {};
}

juce::String AppOptions::usage()
{
    juce::String text = "usage: lumiro-station [OPTION]...\n"
                        "The Lumiro Looper Station as a program of its own, played with MIDI "
                        "pedals, the keyboard or OSC.\n\n";
    for (const auto& option : table())
    {
        auto heading = juce::String("  ") + option.name;
        if (option.value != nullptr)
            heading << " " << option.value;
        // Headings fill a column of 26 characters. "  --device-type JACK|ALSA" is 25 long and gets
        // one space; one of 26 or more has no gap left, so its help starts on the next line.
        text << heading.paddedRight(' ', 26);
        if (heading.length() >= 26)
            text << "\n" << juce::String::repeatedString(" ", 26);
        text << option.help << "\n";
    }
    text << "\nSee man lumiro-station for more, and the manual for OSC addresses.\n";
    return text;
}

} // namespace lumiro
