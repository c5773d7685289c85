/*
 * Turns the text of a timeline into events, one per line, and refuses lines a replay could not
 * use. parse() cuts the text into lines, readLine() checks the sample number, the word and the
 * argument count against argumentsOf, and readArguments() checks the values for that kind. These
 * readers return an empty string on success, else the reason; parse() turns a reason into a
 * problem and leaves the line out.
 */
#include "session/GigTimeline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "plugin/LumiroLooperProcessor.h"
#include "session/GigFormat.h"

namespace lumiro
{
namespace
{
using Kind = GigEvent::Kind;

// Numbers are read without the C library's locale: a recording made where
// the decimal mark is a comma reads back the same here.
template <typename Number> bool parseWhole(const juce::String& text, Number& out)
{
    // The whole text has to be the number: "12x" stops short of the end, "+5" is refused by
    // from_chars, and a number too large for the type comes back as an error.
    const auto s = text.toStdString();
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc() && end == s.data() + s.size() && !s.empty();
}

// from_chars rounds the decimal text straight to the nearest float, so the
// 9 significant digits the recorder prints give back its very float.
template <typename Real> bool parseReal(const juce::String& text, Real& out)
{
    const auto s = text.toStdString();
    const auto [end, error] =
        std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // from_chars also takes "inf" and "nan", which is why readStart() and readTempo() test for
    // finite values themselves.
    return error == std::errc() && end == s.data() + s.size() && !s.empty();
}

// How many arguments each kind of line takes; -1: the rest of the line, any length.
struct Arguments
{
    Kind kind;
    int count;
};

const Arguments argumentsOf[] = {
    {Kind::session, 1}, {Kind::start, 2}, {Kind::join, 2},  {Kind::loop, 4},
    {Kind::block, 1},   {Kind::param, 2}, {Kind::tempo, 3}, {Kind::input, 1},
    {Kind::press, 1},   {Kind::stop, 0},  {Kind::load, 1},  {Kind::xrun, 1},
    {Kind::sync, 0},    {Kind::late, 1},  {Kind::end, 0},   {Kind::error, -1},
};
// Compares the number of rows with Kind::count, so a new word without a row stops the build.
// readLine() searches the table, so the order of the rows is free.
static_assert(std::size(argumentsOf) == (size_t)Kind::count, "every timeline word is read");

bool isParameter(const juce::String& id)
{
    const auto& ids = LumiroLooperProcessor::parameterIDs;
    return std::any_of(ids.begin(), ids.end(), [&](const char* known) { return id == known; });
}

juce::String readStart(const juce::StringArray& a, GigEvent& e)
{
    // Replay prepares the processor with these two values and later divides by the block size, so
    // zero must not get past here.
    if (!parseReal(a[0], e.rate) || !std::isfinite(e.rate) || e.rate < 1000.0 || e.rate > 1.0e6)
        return "\"" + a[0] + "\" is not a sample rate";
    if (!parseWhole(a[1], e.blockSize) || e.blockSize <= 0)
        return "\"" + a[1] + "\" is not a block size";
    return {};
}

juce::String readLoop(const juce::StringArray& a, GigEvent& e)
{
    e.playing = a[0] == "playing";
    if (!e.playing && a[0] != "stopped")
        return "the loop is playing or stopped, not \"" + a[0] + "\"";
    // The position has to lie inside the loop, from 0 to length - 1: "playing 47999 48000 1"
    // passes, "playing 48000 48000 1" does not.
    if (!parseWhole(a[1], e.position) || !parseWhole(a[2], e.length) ||
        !parseWhole(a[3], e.layers) || e.position < 0 || e.length < 1 || e.layers < 1 ||
        e.position >= e.length || e.layers > maxLoopLayers)
        return "\"" + a.joinIntoString(" ") + "\" is not a loop's position, length and layers";
    return {};
}

juce::String readParam(const juce::StringArray& a, GigEvent& e)
{
    e.id = a[0];
    // Replay stores through the pointer it looks up by this name, so a name the processor does not
    // have must be turned away here.
    if (!isParameter(e.id))
        return "there is no parameter \"" + e.id + "\"";
    if (!parseReal(a[1], e.value))
        return "\"" + a[1] + "\" is not a value";
    return {};
}

juce::String readTempo(const juce::StringArray& a, GigEvent& e)
{
    if (!parseReal(a[0], e.bpm) || !std::isfinite(e.bpm) || e.bpm <= 0.0)
        return "\"" + a[0] + "\" is not a tempo";
    if (!parseWhole(a[1], e.numerator) || !parseWhole(a[2], e.denominator) || e.numerator <= 0 ||
        e.denominator <= 0)
        return "\"" + a[1] + " " + a[2] + "\" is not a time signature";
    return {};
}

juce::String readPress(const juce::StringArray& a, GigEvent& e)
{
    const auto& names = gig_format::pressNames;
    const auto found = std::find_if(std::begin(names), std::end(names),
                                    [&](const char* name) { return a[0] == name; });
    if (found == std::end(names))
        return "\"" + a[0] + "\" is not a press (rec, stop, undo or clear)";
    // The place in pressNames becomes the command's value, so the names have to keep the order of
    // LoopCommand.
    e.command = (LoopCommand)(found - std::begin(names));
    return {};
}

// The arguments after the word, checked for the word's kind.
juce::String readArguments(const juce::StringArray& a, GigEvent& e)
{
    // readLine() has matched the argument count already, so each case may index its arguments
    // directly. Only error lines come with any number of them.
    switch (e.kind)
    {
    case Kind::session:
        return parseWhole(a[0], e.version) ? juce::String() : "\"" + a[0] + "\" is not a version";
    case Kind::start:
    case Kind::join:
        return readStart(a, e);
    case Kind::loop:
        return readLoop(a, e);
    case Kind::block:
        return parseWhole(a[0], e.blockSize) && e.blockSize > 0
                   ? juce::String()
                   : "\"" + a[0] + "\" is not a block size";
    case Kind::param:
        return readParam(a, e);
    case Kind::tempo:
        return readTempo(a, e);
    case Kind::input:
        e.on = a[0] == "on";
        return e.on || a[0] == "off" ? juce::String() : "input is on or off, not \"" + a[0] + "\"";
    case Kind::press:
        return readPress(a, e);
    case Kind::xrun:
    case Kind::late:
    case Kind::load:
        // For load this is the number in the name of the loaded file, from 1 up; see
        // Replay::loadLoop().
        return parseWhole(a[0], e.count) && e.count > 0 ? juce::String()
                                                        : "\"" + a[0] + "\" is not a count";
    case Kind::error:
        // Joined from the tokens again, so a run of blanks in the message comes back as one space.
        e.text = a.joinIntoString(" ");
        return {};
    case Kind::stop:
    case Kind::sync:
    case Kind::end:
    case Kind::count:
        break;
    }
    return {};
}

// One line into an event; returns why it is not one, or an empty string.
juce::String readLine(const juce::String& line, GigEvent& e)
{
    juce::StringArray tokens;
    tokens.addTokens(line, " \t", "");
    tokens.removeEmptyStrings();
    if (tokens.size() < 2)
        return "\"" + line + "\" is not SAMPLE WORD";
    if (!parseWhole(tokens[0], e.sample) || e.sample < 0)
        return "\"" + tokens[0] + "\" is not a sample number";
    const auto word =
        std::find_if(std::begin(argumentsOf), std::end(argumentsOf),
                     [&](const Arguments& w) { return tokens[1] == gig_format::textOf(w.kind); });
    if (word == std::end(argumentsOf))
        return "unknown word \"" + tokens[1] + "\"";
    e.kind = word->kind;
    tokens.removeRange(0, 2);
    if (word->count >= 0 && tokens.size() != word->count)
        return juce::String(gig_format::textOf(word->kind)) + " takes " +
               juce::String(word->count) + " arguments, not " + juce::String(tokens.size());
    return readArguments(tokens, e);
}
} // namespace

GigTimeline GigTimeline::parse(const juce::String& text)
{
    GigTimeline timeline;
    // Whatever follows the last line break was still being written.
    const auto whole = text.substring(0, text.lastIndexOfChar('\n') + 1);
    // A text without any line break gives an index of -1 above, so whole is empty and there are no
    // events.
    juce::StringArray lines;
    lines.addLines(whole);
    if (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove(lines.size() - 1);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty())
            continue;
        GigEvent e;
        // Blank lines are skipped but still counted, so the number matches the file.
        e.line = i + 1;
        auto why = readLine(line, e);
        // Equal samples are fine; only a step back is refused, measured against the last line
        // accepted. After 100 and 500, a 300 is skipped and another 500 is kept. Replay relies on
        // this order, since it stops at the first event beyond its position.
        if (why.isEmpty() && !timeline.events.empty() && e.sample < timeline.events.back().sample)
            why = "sample " + juce::String(e.sample) + " comes after sample " +
                  juce::String(timeline.events.back().sample);
        if (why.isNotEmpty())
            timeline.problems.add(juce::String(gig_format::timelineFile) + " line " +
                                  juce::String(e.line) + ": " + why + "; skipped");
        else
            timeline.events.push_back(e);
    }
    return timeline;
}

} // namespace lumiro
