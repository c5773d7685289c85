#pragma once

namespace lumiro
{
// The choices the stages act on, in the order of the parameter table's texts
// (the processor checks each one against the table when it is built, so a
// reordered choice stops the build instead of changing the sound). `count`
// is the number of choices. The table lives above the engine; these do not
// include it.

// The key: its semitones above C.
enum class PitchKey
{
    c,
    cSharp,
    d,
    dSharp,
    e,
    f,
    fSharp,
    g,
    gSharp,
    a,
    aSharp,
    b,
    count
};

enum class PitchScale
{
    major,
    minor,
    chromatic,
    count
};

enum class DelayMode
{
    digital,
    analog,
    tape,
    reverse,
    count
};

enum class DelayDivision
{
    quarter,
    eighth,
    dottedEighth,
    eighthTriplet,
    sixteenth,
    dottedQuarter,
    half,
    count
};

enum class LoopBars
{
    nearest,
    oneBar,
    twoBars,
    fourBars,
    eightBars,
    count
};

enum class OctaveRange
{
    low,
    mid,
    high,
    count
};

enum class FilterPreset
{
    overdrive,
    telephone,
    whale,
    throughWall,
    underwater,
    megaphone,
    radioDj,
    count
};

enum class VocoderCarrier
{
    saw,
    square,
    sawSub,
    count
};

enum class ScratchMode
{
    playThrough,
    live,
    pattern,
    count
};

enum class ScratchPattern
{
    manual,
    baby,
    chirp,
    transformer,
    flare,
    scribble,
    count
};

enum class ScratchBars
{
    halfBar,
    oneBar,
    twoBars,
    fourBars,
    count
};

// How many choices an enum has, as a size for the tables indexed by it.
template <typename Choice> constexpr int choiceCount()
{
    return static_cast<int>(Choice::count);
}

} // namespace lumiro
