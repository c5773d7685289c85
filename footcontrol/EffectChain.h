#pragma once

#include <cstddef>
#include <iterator>

namespace lumiro
{
// The six effects in the order the processor runs them. The processor, the
// pedals, the app's parameter page, the tests and the benchmarks all walk
// this one list, so an effect is added or moved here. It sits below the
// processor because the pedals switch the effects too; the engine does not
// know the effects' parameter IDs and does not include it.
struct EffectStage
{
    const char* prefix;    // the ID prefix of the effect's parameters
    const char* title;     // heading of its group on the app's parameter page
    const char* onSwitch;  // ID of the switch that puts it in the chain
    const char* pedalName; // name of that switch in the bindings windows
};

inline constexpr EffectStage effectChain[] = {
    {"at", "AUTOTUNE", "atOn", "AUTOTUNE"}, {"vc", "VOCODER", "vcOn", "VOCODER"},
    {"oct", "OCTAVE", "octOn", "OCTAVER"},  {"fz", "FILTERZ", "fzOn", "FILTERZ"},
    {"dl", "DELAY", "dlOn", "DELAY"},       {"sc", "SCRATCH", "scOn", "SCRATCH"},
};

inline constexpr int numEffects = (int)std::size(effectChain);

} // namespace lumiro
