/*
 * Compares the enums' values with the choice texts in parameterTable at compile time. choiceText()
 * cuts one entry out of a parameter's list, is() tests that an enum value is the index of the
 * expected text, and countIs() tests that enum and table have equally many choices. Each enum gets
 * both checks: is() pins the places of the named choices, and countIs() notices one added after
 * them. The checks leave nothing to do at run time.
 */
#pragma once

#include <string_view>

#include "dsp/Choices.h"
#include "plugin/ParameterTable.h"

namespace lumiro
{
// Each choice the stages act on, held against the table's texts when the
// processor is built: a reordered, added or removed choice stops the build
// here instead of quietly changing what an index plays.
namespace choice_checks
{
// The text of choice `index` of parameter `id`; empty past the last.
constexpr std::string_view choiceText(std::string_view id, int index)
{
    // In a list Low|Mid|High, index 1 skips Low and its bar, then takes the characters up to the
    // next bar, giving Mid. The view points into the table's own text.
    const char* c = parameterTable[parameterIndex(id)].choices;
    for (int i = 0; i < index; ++i)
    {
        // Meeting the terminator here means the list has too few entries: index 3 of Low|Mid|High
        // ends after High. The empty result then fails against any real text in is().
        while (*c != '|')
            if (*c++ == '\0')
                return {};
        ++c;
    }
    const char* end = c;
    // The last entry has no bar after it and ends at the terminator.
    while (*end != '\0' && *end != '|')
        ++end;
    return std::string_view(c, (size_t)(end - c));
}

template <typename Choice> constexpr bool countIs(std::string_view id)
{
    // Needed beside is(), which would still pass if the table gained a choice at its end.
    return parameterTable[parameterIndex(id)].numChoices() == choiceCount<Choice>();
}

template <typename Choice>
constexpr bool is(std::string_view id, Choice choice, std::string_view text)
{
    // The whole text must match, so a changed capital, space or dot fails as well.
    return choiceText(id, static_cast<int>(choice)) == text;
}

// The key is the semitones above C.
static_assert(countIs<PitchKey>("atKey"));
// All twelve are named because two swapped keys would leave the count right.
static_assert(is("atKey", PitchKey::c, "C") && is("atKey", PitchKey::cSharp, "C#") &&
              is("atKey", PitchKey::d, "D") && is("atKey", PitchKey::dSharp, "D#") &&
              is("atKey", PitchKey::e, "E") && is("atKey", PitchKey::f, "F") &&
              is("atKey", PitchKey::fSharp, "F#") && is("atKey", PitchKey::g, "G") &&
              is("atKey", PitchKey::gSharp, "G#") && is("atKey", PitchKey::a, "A") &&
              is("atKey", PitchKey::aSharp, "A#") && is("atKey", PitchKey::b, "B"));

static_assert(countIs<PitchScale>("atScale"));
static_assert(is("atScale", PitchScale::major, "Major") &&
              is("atScale", PitchScale::minor, "Minor") &&
              is("atScale", PitchScale::chromatic, "Chromatic"));

static_assert(countIs<DelayMode>("dlMode"));
static_assert(is("dlMode", DelayMode::digital, "Digital") &&
              is("dlMode", DelayMode::analog, "Analog") && is("dlMode", DelayMode::tape, "Tape") &&
              is("dlMode", DelayMode::reverse, "Reverse"));

static_assert(countIs<DelayDivision>("dlDiv"));
// The dot marks a dotted note and the T a triplet, so 1/8, 1/8. and 1/8T are three separate
// choices.
static_assert(is("dlDiv", DelayDivision::quarter, "1/4") &&
              is("dlDiv", DelayDivision::eighth, "1/8") &&
              is("dlDiv", DelayDivision::dottedEighth, "1/8.") &&
              is("dlDiv", DelayDivision::eighthTriplet, "1/8T") &&
              is("dlDiv", DelayDivision::sixteenth, "1/16") &&
              is("dlDiv", DelayDivision::dottedQuarter, "1/4.") &&
              is("dlDiv", DelayDivision::half, "1/2"));

static_assert(countIs<LoopBars>("loopBars"));
// An index is a place in this list, not a number of bars.
static_assert(is("loopBars", LoopBars::nearest, "Nearest") &&
              is("loopBars", LoopBars::oneBar, "1 Bar") &&
              is("loopBars", LoopBars::twoBars, "2 Bars") &&
              is("loopBars", LoopBars::fourBars, "4 Bars") &&
              is("loopBars", LoopBars::eightBars, "8 Bars"));

static_assert(countIs<OctaveRange>("octRange"));
static_assert(is("octRange", OctaveRange::low, "Low") && is("octRange", OctaveRange::mid, "Mid") &&
              is("octRange", OctaveRange::high, "High"));

static_assert(countIs<FilterPreset>("fzPreset"));
// The slash in Whale/Ethereal belongs to the text; only the upright bar separates choices.
static_assert(is("fzPreset", FilterPreset::overdrive, "Overdrive") &&
              is("fzPreset", FilterPreset::telephone, "Telephone") &&
              is("fzPreset", FilterPreset::whale, "Whale/Ethereal") &&
              is("fzPreset", FilterPreset::throughWall, "Through-Wall") &&
              is("fzPreset", FilterPreset::underwater, "Underwater") &&
              is("fzPreset", FilterPreset::megaphone, "Megaphone") &&
              is("fzPreset", FilterPreset::radioDj, "Radio DJ"));

static_assert(countIs<VocoderCarrier>("vcCarrier"));
// Saw is also the start of Saw+Sub, but comparing whole texts keeps the two apart.
static_assert(is("vcCarrier", VocoderCarrier::saw, "Saw") &&
              is("vcCarrier", VocoderCarrier::square, "Square") &&
              is("vcCarrier", VocoderCarrier::sawSub, "Saw+Sub"));

static_assert(countIs<ScratchMode>("scMode"));
static_assert(is("scMode", ScratchMode::playThrough, "Play-through") &&
              is("scMode", ScratchMode::live, "Live") &&
              is("scMode", ScratchMode::pattern, "Pattern"));

static_assert(countIs<ScratchPattern>("scPattern"));
static_assert(is("scPattern", ScratchPattern::manual, "Manual") &&
              is("scPattern", ScratchPattern::baby, "Baby") &&
              is("scPattern", ScratchPattern::chirp, "Chirp") &&
              is("scPattern", ScratchPattern::transformer, "Transformer") &&
              is("scPattern", ScratchPattern::flare, "Flare") &&
              is("scPattern", ScratchPattern::scribble, "Scribble"));

static_assert(countIs<ScratchBars>("scBars"));
// Here 1/2 is half a bar, while the same text under dlDiv is a note length; the id decides which
// list is read.
static_assert(is("scBars", ScratchBars::halfBar, "1/2") &&
              is("scBars", ScratchBars::oneBar, "1 Bar") &&
              is("scBars", ScratchBars::twoBars, "2 Bars") &&
              is("scBars", ScratchBars::fourBars, "4 Bars"));
} // namespace choice_checks

} // namespace lumiro
