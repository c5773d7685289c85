#include "RenderOptions.h"

#include "plugin/ParameterAssignment.h"

#include <cmath>

namespace lumiro
{
namespace
{
juce::File resolve(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

bool parseInt(const juce::String& text, int& out)
{
    const auto t = text.trim();
    if (t.isEmpty() || !t.containsOnly("0123456789-+") || t.length() > 9)
        return false;
    out = t.getIntValue();
    return true;
}

juce::String quoted(const juce::String& s)
{
    return "\"" + s + "\"";
}

// The words of the manual page and of --help that are not options.
const char* const synopsis = "lumiro-render [options] [INPUT]";

const char* const description =
    "Runs the Lumiro Looper Station offline on INPUT (WAV, AIFF or FLAC, mono or stereo) or, "
    "without INPUT, on a built-in sung demo phrase, block by block as a host would, and writes "
    "the result. The input is read, processed and written one block at a time, so a long file "
    "takes no more memory than a short one. Every output is checked before the render starts and "
    "written to a hidden temporary file that is renamed at the end: a failed or interrupted run "
    "leaves nothing behind.";

const char* const levels =
    "The default 24-bit output clips what goes over full scale; the tool then says how many "
    "samples clipped and how loud the loudest was. --float writes 32-bit float, which keeps "
    "every level.";

const char* const exitStatus =
    "0 on success, 1 when a file cannot be read or written (or a session cannot be replayed at "
    "all), 2 when the command line is wrong, 3 when a replay with nothing changed differs from "
    "the recorded output, 130 when interrupted.";

const std::pair<const char*, const char*> examples[] = {
    {"lumiro-render vocal.wav -o vocal-tuned.flac --set atOn=on --set atKey=A --set atScale=Minor",
     "Pitch-corrects a vocal to A minor and writes a FLAC file."},
    {"lumiro-render -o loop.wav --seconds 8 --tail 8 --at 0 rec --at 4 rec --at 6 rec --at 10 rec "
     "--plot loop.png",
     "Records a 4 s loop of the demo phrase, overdubs a layer from 6 s to 10 s and draws the "
     "result."},
    {"lumiro-render vocal.wav --block 61 --vary-blocks --bpm none --sig none -o odd-host.wav",
     "Plays the part of an awkward host: blocks of random length, no tempo, no signature."},
    {"lumiro-render --replay gig-session -o gig.wav --plot gig.png",
     "Renders a recorded gig again, checks it against what was heard and draws it with its "
     "presses and changes."},
    {"lumiro-render --replay gig-session --set atOn=on --set atKey=A --block 64 -o gig-tuned.wav",
     "The same performance with pitch correction, in blocks of 64."},
};

juce::String commandError(const juce::String& when, const juce::String& what)
{
    return "--at " + when + " needs rec, stop, undo, clear or ID=VALUE, got " + quoted(what);
}

juce::String parseAt(RenderOptions& o, const juce::StringArray& v)
{
    RenderOptions::TimedAction action;
    if (!RenderOptions::parseNumber(v[0], action.seconds) || action.seconds < 0.0)
        return "--at needs a time of 0 seconds or more, got " + quoted(v[0]);
    const std::pair<const char*, RenderOptions::Command> commands[] = {
        {"rec", RenderOptions::Command::rec},
        {"stop", RenderOptions::Command::stop},
        {"undo", RenderOptions::Command::undo},
        {"clear", RenderOptions::Command::clear}};
    for (const auto& [name, command] : commands)
        if (v[1] == name)
            action.command = command;
    if (action.command == RenderOptions::Command::none)
    {
        if (!v[1].containsChar('='))
            return commandError(v[0], v[1]);
        action.assignment = v[1];
    }
    action.text = v[1];
    o.actions.push_back(action);
    return {};
}

juce::String parseRate(RenderOptions& o, const juce::StringArray& v)
{
    double rate = 0.0;
    if (!RenderOptions::parseNumber(v[0], rate) || rate < RenderOptions::minSampleRate ||
        rate > RenderOptions::maxSampleRate)
        return "--rate needs a sample rate from " + juce::String(RenderOptions::minSampleRate, 0) +
               " to " + juce::String(RenderOptions::maxSampleRate, 0) + " Hz, got " + quoted(v[0]);
    o.sampleRate = rate;
    return {};
}

juce::String parseBlock(RenderOptions& o, const juce::StringArray& v)
{
    if (!parseInt(v[0], o.blockSize) || o.blockSize <= 0 ||
        o.blockSize > RenderOptions::maxBlockSize)
        return "--block needs a block size from 1 to " + juce::String(RenderOptions::maxBlockSize) +
               ", got " + quoted(v[0]);
    return {};
}

juce::String parseBpm(RenderOptions& o, const juce::StringArray& v)
{
    double x = 0.0;
    if (v[0] == "none")
        o.bpm.reset();
    else if (RenderOptions::parseNumber(v[0], x) && x > 0.0 && x <= 1000.0)
        o.bpm = x;
    else
        return "--bpm needs a tempo above 0 and up to 1000, or none, got " + quoted(v[0]);
    return {};
}

juce::String parseSignature(RenderOptions& o, const juce::StringArray& v)
{
    int n = 0, d = 0;
    if (v[0] == "none")
        o.signature.reset();
    else if (parseInt(v[0].upToFirstOccurrenceOf("/", false, false), n) &&
             parseInt(v[0].fromFirstOccurrenceOf("/", false, false), d) && n > 0 && d > 0 &&
             n <= 64 && d <= 64)
        o.signature = std::make_pair(n, d);
    else
        return "--sig needs a signature such as 3/4, or none, got " + quoted(v[0]);
    return {};
}

// --seconds and --tail: a length in seconds.
std::function<juce::String(RenderOptions&, const juce::StringArray&)>
lengthInto(double RenderOptions::*field, const char* name)
{
    return [field, name](RenderOptions& o, const juce::StringArray& v) -> juce::String
    {
        double x = 0.0;
        if (!RenderOptions::parseNumber(v[0], x) || x < 0.0 || x > RenderOptions::maxSeconds)
            return juce::String(name) + " needs a length in seconds from 0 to " +
                   juce::String(RenderOptions::maxSeconds, 0) + ", got " + quoted(v[0]);
        o.*field = x;
        return {};
    };
}

std::function<juce::String(RenderOptions&, const juce::StringArray&)>
fileInto(juce::File RenderOptions::*field)
{
    return [field](RenderOptions& o, const juce::StringArray& v) -> juce::String
    {
        o.*field = resolve(v[0]);
        return {};
    };
}

std::function<juce::String(RenderOptions&, const juce::StringArray&)>
flag(bool RenderOptions::*field, bool value)
{
    return [field, value](RenderOptions& o, const juce::StringArray&) -> juce::String
    {
        o.*field = value;
        return {};
    };
}

// A replay takes its input, rate, timing and length from the session.
juce::String checkReplay(const RenderOptions& o)
{
    if (o.replay == juce::File())
        return {};
    if (o.input != juce::File())
        return "--replay takes no input file (the session has its input), got " +
               quoted(o.input.getFullPathName());
    for (const auto& name : o.given)
        if (!RenderOptions::replayOptions().contains(name))
            return name + " does not go with --replay: the session has its own";
    return {};
}

// Words of `text` in lines of at most `width` characters.
juce::StringArray wrap(const juce::String& text, int width)
{
    juce::StringArray lines, words;
    words.addTokens(text, " ", {});
    juce::String line;
    for (const auto& word : words)
    {
        if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
        {
            lines.add(line);
            line.clear();
        }
        line += (line.isEmpty() ? "" : " ") + word;
    }
    if (line.isNotEmpty())
        lines.add(line);
    return lines;
}

juce::String optionHeading(const RenderOptions::Option& o)
{
    return o.names.joinIntoString(", ") +
           (o.values.isEmpty() ? juce::String() : " " + o.values.joinIntoString(" "));
}

// Roff treats a leading dot or quote as a request and a backslash as an escape.
juce::String roff(const juce::String& text)
{
    auto t = text.replace("\\", "\\e").replace("-", "\\-");
    if (t.startsWithChar('.') || t.startsWithChar('\''))
        t = "\\&" + t;
    return t;
}
} // namespace

bool RenderOptions::parseNumber(const juce::String& text, double& out)
{
    return ParameterAssignment::parseNumber(text, out);
}

const std::vector<RenderOptions::Option>& RenderOptions::table()
{
    using O = RenderOptions;
    static const std::vector<Option> options = {
        {{"-o", "--output"},
         {"FILE"},
         "Where to write the result: .wav, .flac, .aif or .aiff, the format following the name "
         "(default: lumiro-demo.wav, or INPUT-lumiro.wav).",
         fileInto(&O::output)},
        {{"--rate"},
         {"HZ"},
         "Host sample rate, 8000 to 768000 (default: the file's, 48000 for the demo). A file is "
         "not resampled.",
         parseRate},
        {{"--block"}, {"N"}, "Block size (default 256).", parseBlock},
        {{"--vary-blocks"},
         {},
         "Vary the block size at random between 1 and 2N-1.",
         flag(&O::varyBlocks, true)},
        {{"--bpm"}, {"X|none"}, "Host tempo (default 120).", parseBpm},
        {{"--sig"}, {"N/D|none"}, "Host time signature (default 4/4).", parseSignature},
        {{"--no-playhead"},
         {},
         "The host gives no play head at all.",
         flag(&O::hasPlayHead, false)},
        {{"--seconds"},
         {"S"},
         "Length of the demo phrase (default 6).",
         lengthInto(&O::demoSeconds, "--seconds")},
        {{"--tail"},
         {"S"},
         "Render S seconds of silence after the input (default 0).",
         lengthInto(&O::tailSeconds, "--tail")},
        {{"--set"},
         {"ID=VALUE"},
         "Set a parameter before rendering: the real value in its range (dlTime in ms, octGate in "
         "dB), a choice's index or text, on/off for a switch. The parameters are listed below.",
         [](O& o, const juce::StringArray& v) -> juce::String
         {
             o.assignments.add(v[0]);
             return {};
         }},
        {{"--at"},
         {"SECONDS", "ID=VALUE|rec|stop|undo|clear"},
         "At a time, change a parameter or press a looper button. Each lands on its exact sample; "
         "a time after the end never runs.",
         parseAt},
        {{"--replay"},
         {"FOLDER"},
         "Render a gig session recorded by lumiro-station again, block for block as it ran live: "
         "its rate and block sizes, device restarts, every parameter value, tempo, input and "
         "press at its sample. Says whether the result equals the recorded output bit for bit, "
         "where the device dropped cycles live, and what is missing or damaged in the folder (a "
         "damaged session is replayed as far as it goes). With --set, --at or --block the same "
         "performance is rendered with other settings; -o, --state-out, --plot and --float work "
         "as usual; the other options do not go with it.",
         fileInto(&O::replay)},
        {{"--state-in"},
         {"FILE"},
         "Restore a saved state before rendering.",
         fileInto(&O::stateIn)},
        {{"--state-out"}, {"FILE"}, "Write the state after rendering.", fileInto(&O::stateOut)},
        {{"--plot"},
         {"FILE.png"},
         "Draw input and output of each channel, the loop state and every --at action against "
         "time; for a replay also the recorded presses, parameter changes and device events.",
         fileInto(&O::plot)},
        {{"--float"},
         {},
         "Write 32-bit float, which never clips (WAV only; default 24-bit).",
         flag(&O::floatOutput, true)},
        {{"-h", "--help"},
         {},
         "Print the options, the parameters and examples, then stop.",
         flag(&O::showHelp, true)},
    };
    return options;
}

const juce::StringArray& RenderOptions::replayOptions()
{
    static const juce::StringArray names{"--replay",    "--output", "--block", "--set", "--at",
                                         "--state-out", "--plot",   "--float", "--help"};
    return names;
}

juce::String RenderOptions::usage(const juce::StringArray& parameters)
{
    juce::String text;
    text << "usage: " << synopsis << "\n\n";
    text << wrap(description, 78).joinIntoString("\n") << "\n\n";
    for (const auto& option : table())
    {
        const auto heading = "  " + optionHeading(option);
        const auto help = wrap(option.help, 52);
        text << heading;
        for (int i = 0; i < help.size(); ++i)
            text << (i == 0 && heading.length() < 26
                         ? juce::String::repeatedString(" ", 26 - heading.length())
                         : "\n" + juce::String::repeatedString(" ", 26))
                 << help[i];
        text << "\n";
    }
    text << "\n" << wrap(levels, 78).joinIntoString("\n") << "\n\n";
    text << "Parameters for --set and --at (ID, values, default):\n";
    for (const auto& line : parameters)
        text << "  " << line << "\n";
    text << "\nExamples:\n";
    for (const auto& [command, what] : examples)
        text << "  " << command << "\n      " << wrap(what, 72).joinIntoString("\n      ") << "\n";
    text << "\n"
         << wrap(juce::String("Exit status: ") + exitStatus, 78).joinIntoString("\n") << "\n";
    return text;
}

juce::String RenderOptions::manPage(const juce::StringArray& parameters)
{
    juce::String t;
    t << ".\\\" Written by lumiro-docs from the option table of lumiro-render; do not edit.\n";
    t << ".TH LUMIRO-RENDER 1 \"\" \"Lumiro Looper Station\" \"User Commands\"\n";
    t << ".SH NAME\nlumiro\\-render \\- run the Lumiro Looper Station offline on a sound file\n";
    t << ".SH SYNOPSIS\n.B lumiro\\-render\n[\\fIoptions\\fR] [\\fIINPUT\\fR]\n";
    t << ".SH DESCRIPTION\n" << roff(description) << "\n.PP\n" << roff(levels) << "\n";
    t << ".SH OPTIONS\n";
    for (const auto& option : table())
    {
        juce::StringArray names;
        for (const auto& n : option.names)
            names.add("\\fB" + roff(n) + "\\fR");
        t << ".TP\n" << names.joinIntoString(", ");
        for (const auto& v : option.values)
            t << " \\fI" << roff(v) << "\\fR";
        t << "\n" << roff(option.help) << "\n";
    }
    t << ".SH PARAMETERS\nID, values and default of each parameter that \\fB\\-\\-set\\fR and "
         "\\fB\\-\\-at\\fR take.\n.PP\n.nf\n";
    for (const auto& line : parameters)
        t << roff(line) << "\n";
    t << ".fi\n.SH EXAMPLES\n";
    for (const auto& [command, what] : examples)
        t << ".PP\n" << roff(what) << "\n.PP\n.RS\n.nf\n" << roff(command) << "\n.fi\n.RE\n";
    t << ".SH EXIT STATUS\n" << roff(exitStatus) << "\n";
    t << ".SH SEE ALSO\nThe station's manual, docs/manual.md.\n";
    return t;
}

juce::String RenderOptions::parse(const juce::StringArray& args)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto& options = table();
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& o) { return o.names.contains(a); });
        if (option == options.end())
        {
            if (a.startsWith("-") && a.length() > 1)
                return "unknown option " + quoted(a) + " (see --help)";
            if (input != juce::File())
                return "only one input file, got " + quoted(input.getFullPathName()) + " and " +
                       quoted(a);
            input = resolve(a);
            continue;
        }
        if (i + option->values.size() >= args.size())
            return a + " needs " + option->values.joinIntoString(" ");
        juce::StringArray values;
        for (int k = 0; k < option->values.size(); ++k)
            values.add(args[++i]);
        if (const auto error = option->apply(*this, values); error.isNotEmpty())
            return error;
        given.addIfNotAlreadyThere(option->names[option->names.size() - 1]);
    }
    if (const auto error = checkReplay(*this); error.isNotEmpty())
        return error;

    const bool hasOutput = given.contains("--output");

    if (!hasOutput)
        output = replay != juce::File() ? resolve(replay.getFileName() + "-replay.wav")
                 : input != juce::File()
                     ? resolve(input.getFileNameWithoutExtension() + "-lumiro.wav")
                     : resolve("lumiro-demo.wav");

    std::stable_sort(actions.begin(), actions.end(),
                     [](const TimedAction& x, const TimedAction& y)
                     { return x.seconds < y.seconds; });
    return {};
}

LoopCommand loopCommandFor(RenderOptions::Command command)
{
    switch (command)
    {
    case RenderOptions::Command::stop:
        return LoopCommand::stop;
    case RenderOptions::Command::undo:
        return LoopCommand::undo;
    case RenderOptions::Command::clear:
        return LoopCommand::clear;
    case RenderOptions::Command::rec:
    case RenderOptions::Command::none:
        break;
    }
    return LoopCommand::record;
}

} // namespace lumiro
