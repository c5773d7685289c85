#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace lumiro
{
// Every host parameter of the station, declared once. The host's list, the
// saved state, the per-block reads, the editor's menus and the command-line
// tools are all made from this table; adding a parameter is adding a line.

// How a parameter reads on the audio thread: a switch gives 0 or 1, a choice
// its index, a number its value in the range.
enum class ParameterKind
{
    toggle,
    choice,
    number
};

struct ParameterEntry
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float start;
    float end;
    float step;
    float skew;
    float defaultValue;  // a number's value, a choice's index, 1 for a switch that starts on
    const char* choices; // a choice's texts, '|' between them
    const char* unit;    // what a number counts, for help texts; hosts show no unit

    constexpr int numChoices() const
    {
        int count = 1;
        for (const char* c = choices; *c != '\0'; ++c)
            count += *c == '|' ? 1 : 0;
        return count;
    }
};

namespace parameter
{
constexpr ParameterEntry toggle(const char* id, const char* name, bool on)
{
    return {id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, on ? 1.0f : 0.0f, "", ""};
}

constexpr ParameterEntry choice(const char* id, const char* name, const char* choices,
                                int defaultIndex)
{
    ParameterEntry entry{id,      name, ParameterKind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                         choices, ""};
    entry.end = (float)(entry.numChoices() - 1);
    entry.defaultValue = (float)defaultIndex;
    return entry;
}

constexpr ParameterEntry number(const char* id, const char* name, float start, float end,
                                float step, float skew, float defaultValue, const char* unit = "")
{
    return {id, name, ParameterKind::number, start, end, step, skew, defaultValue, "", unit};
}

// A level, amount or mix from 0 to 1 in thousandths.
constexpr ParameterEntry unit(const char* id, const char* name, float defaultValue)
{
    return number(id, name, 0.0f, 1.0f, 0.001f, 1.0f, defaultValue);
}
} // namespace parameter

// In the order the host lists them. The ID prefix names the stage that reads
// the value: at pitch correction, dl delay, loop looper, oct octave, fz
// character filter, vc vocoder, sc scratch.
inline constexpr ParameterEntry parameterTable[] = {
    parameter::toggle("atOn", "Autotune On", false),
    parameter::choice("atKey", "Key", "C|C#|D|D#|E|F|F#|G|G#|A|A#|B", 0),
    parameter::choice("atScale", "Scale", "Major|Minor|Chromatic", 0),
    parameter::unit("atSpeed", "Retune Speed", 0.7f),
    parameter::unit("atMix", "Tune Mix", 1.0f),

    parameter::toggle("dlOn", "Delay On", true),
    parameter::number("dlTime", "Delay Time", 20.0f, 2000.0f, 1.0f, 0.4f, 350.0f, "ms"),
    parameter::number("dlFb", "Feedback", 0.0f, 0.95f, 0.001f, 1.0f, 0.4f),
    parameter::unit("dlMix", "Delay Mix", 0.35f),
    parameter::choice("dlMode", "Delay Mode", "Digital|Analog|Tape|Reverse", 0),
    parameter::toggle("dlSync", "Delay Sync", false),
    parameter::choice("dlDiv", "Delay Div", "1/4|1/8|1/8.|1/8T|1/16|1/4.|1/2", 1),

    parameter::toggle("loopSync", "Loop Sync", false),
    parameter::choice("loopBars", "Loop Bars", "Nearest|1 Bar|2 Bars|4 Bars|8 Bars", 0),

    parameter::toggle("octOn", "Octave On", false),
    parameter::unit("octLvl", "Octave Level", 0.8f),
    parameter::unit("octDry", "Octave Dry", 1.0f),
    parameter::choice("octRange", "Octave Range", "Low|Mid|High", 1),
    parameter::unit("octTone", "Octave Tone", 0.45f),
    parameter::unit("octSens", "Octave Sens", 0.5f),
    parameter::number("octGate", "Octave Gate", -80.0f, -20.0f, 0.1f, 1.0f, -55.0f, "dB"),

    parameter::toggle("fzOn", "Filterz On", false),
    parameter::choice("fzPreset", "Filterz Preset",
                      "Overdrive|Telephone|Whale/Ethereal|Through-Wall|Underwater|Megaphone|"
                      "Radio DJ",
                      1),
    parameter::unit("fzMix", "Filterz Mix", 1.0f),
    parameter::unit("fzDrive", "Filterz Drive", 0.3f),
    parameter::unit("fzColour", "Filterz Colour", 0.5f),
    parameter::unit("fzMotion", "Filterz Motion", 0.4f),

    parameter::toggle("vcOn", "Vocoder On", false),
    parameter::unit("vcMix", "Vocoder Mix", 1.0f),
    parameter::unit("vcDry", "Vocoder Dry", 0.15f),
    parameter::choice("vcCarrier", "Vocoder Carrier", "Saw|Square|Saw+Sub", 0),
    parameter::unit("vcBright", "Vocoder Bright", 0.5f),
    parameter::unit("vcBreath", "Vocoder Breath", 0.35f),
    parameter::unit("vcGlide", "Vocoder Glide", 0.3f),

    parameter::toggle("scOn", "Scratch On", false),
    parameter::choice("scMode", "Scratch Mode", "Play-through|Live|Pattern", 2),
    parameter::choice("scPattern", "Scratch Pattern",
                      "Manual|Baby|Chirp|Transformer|Flare|Scribble", 1),
    parameter::number("scJog", "Scratch Jog", -1.0f, 1.0f, 0.001f, 1.0f, 0.0f),
    parameter::unit("scFader", "Scratch Fader", 1.0f),
    parameter::unit("scDepth", "Scratch Depth", 0.5f),
    parameter::unit("scDry", "Scratch Dry", 0.0f),
    parameter::choice("scBars", "Scratch Bars", "1/2|1 Bar|2 Bars|4 Bars", 1),
};

inline constexpr int numParameters = (int)std::size(parameterTable);

// The position of a parameter in the table. Used where a constant is needed,
// an ID that is not in the table stops the build.
constexpr int parameterIndex(std::string_view id)
{
    for (int i = 0; i < numParameters; ++i)
        if (id == parameterTable[i].id)
            return i;
    throw "no parameter with this ID";
}

} // namespace lumiro
