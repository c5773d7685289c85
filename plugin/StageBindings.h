#pragma once

#include <string_view>

#include "dsp/Autotune.h"
#include "dsp/DelayUnit.h"
#include "dsp/Filterz.h"
#include "dsp/Octaver.h"
#include "dsp/Scratcher.h"
#include "dsp/Vocoder.h"
#include "footcontrol/EffectChain.h"
#include "plugin/ParameterTable.h"

namespace lumiro
{
// Which parameter feeds which field of an effect's settings, one line per
// parameter. The engine does not know the table, so the lists live here;
// the checks at the end stop the build when a parameter of an effect is left
// unbound, bound twice, or when a field's default strays from the table's.
namespace stage_bindings
{
template <class Parameters> struct Binding
{
    // An ID the table lacks does not build.
    constexpr Binding(const char* id, float Parameters::*f) : index(parameterIndex(id)), field(f) {}
    int index;
    float Parameters::*field;
};

template <class Stage> struct Bound;

template <> struct Bound<Autotune>
{
    using P = Autotune::Parameters;
    static constexpr std::string_view prefix = "at";
    static constexpr Binding<P> list[] = {
        {"atKey", &P::key},
        {"atScale", &P::scale},
        {"atSpeed", &P::speed},
        {"atMix", &P::mix},
    };
};

template <> struct Bound<Vocoder>
{
    using P = Vocoder::Parameters;
    static constexpr std::string_view prefix = "vc";
    static constexpr Binding<P> list[] = {
        {"vcMix", &P::mix},       {"vcDry", &P::dry},       {"vcCarrier", &P::carrier},
        {"vcBright", &P::bright}, {"vcBreath", &P::breath}, {"vcGlide", &P::glide},
    };
};

template <> struct Bound<Octaver>
{
    using P = Octaver::Parameters;
    static constexpr std::string_view prefix = "oct";
    static constexpr Binding<P> list[] = {
        {"octLvl", &P::level}, {"octDry", &P::dry},   {"octRange", &P::range},
        {"octTone", &P::tone}, {"octSens", &P::sens}, {"octGate", &P::gate},
    };
};

template <> struct Bound<Filterz>
{
    using P = Filterz::Parameters;
    static constexpr std::string_view prefix = "fz";
    static constexpr Binding<P> list[] = {
        {"fzPreset", &P::preset}, {"fzMix", &P::mix},       {"fzDrive", &P::drive},
        {"fzColour", &P::colour}, {"fzMotion", &P::motion},
    };
};

template <> struct Bound<DelayUnit>
{
    using P = DelayUnit::Parameters;
    static constexpr std::string_view prefix = "dl";
    static constexpr Binding<P> list[] = {
        {"dlTime", &P::time}, {"dlFb", &P::feedback}, {"dlMix", &P::mix},
        {"dlMode", &P::mode}, {"dlSync", &P::sync},   {"dlDiv", &P::division},
    };
};

template <> struct Bound<Scratcher>
{
    using P = Scratcher::Parameters;
    static constexpr std::string_view prefix = "sc";
    static constexpr Binding<P> list[] = {
        {"scMode", &P::mode},   {"scPattern", &P::pattern}, {"scJog", &P::jog},
        {"scFader", &P::fader}, {"scDepth", &P::depth},     {"scDry", &P::dry},
        {"scBars", &P::bars},
    };
};

// A stage's settings for one block, straight from the block's raw values.
// Every kind reaches the stages as the raw float (a switch 0 or 1, a choice
// its index, a number its value): the stages decode switches and choices
// themselves, so nothing is converted on the way. Values that are not
// parameters (the host's tempo) are set by the caller.
template <class Stage> typename Stage::Parameters boundParameters(const float* v)
{
    typename Stage::Parameters p;
    for (const auto& binding : Bound<Stage>::list)
        p.*binding.field = v[binding.index];
    return p;
}

// ---- Build-time checks -----------------------------------------------------

// The effect a stage is, by its prefix; a prefix the chain lacks does not build.
constexpr int effectIndex(std::string_view prefix)
{
    for (int i = 0; i < numEffects; ++i)
        if (prefix == effectChain[i].prefix)
            return i;
    throw "no effect with this prefix";
}

template <class Stage> constexpr int chainPosition = effectIndex(Bound<Stage>::prefix);

// An ID belongs to an effect when the prefix is followed by a capital, so
// that "sc" does not take a parameter of some "scan" effect.
constexpr bool belongsTo(std::string_view id, std::string_view prefix)
{
    return id.size() > prefix.size() && id.substr(0, prefix.size()) == prefix &&
           id[prefix.size()] >= 'A' && id[prefix.size()] <= 'Z';
}

template <class Stage> constexpr int timesBound(int index)
{
    int count = 0;
    for (const auto& binding : Bound<Stage>::list)
        count += binding.index == index ? 1 : 0;
    return count;
}

// The processor switches the effect; its settings take every other parameter
// of the prefix once.
template <class Stage> constexpr bool bindsEachOfItsParametersOnce()
{
    const std::string_view onSwitch = effectChain[chainPosition<Stage>].onSwitch;
    for (int i = 0; i < numParameters; ++i)
        if (belongsTo(parameterTable[i].id, Bound<Stage>::prefix) &&
            parameterTable[i].id != onSwitch && timesBound<Stage>(i) != 1)
            return false;
    return true;
}

template <class Stage> constexpr bool bindsNothingElse()
{
    const std::string_view onSwitch = effectChain[chainPosition<Stage>].onSwitch;
    for (const auto& binding : Bound<Stage>::list)
    {
        const std::string_view id = parameterTable[binding.index].id;
        if (!belongsTo(id, Bound<Stage>::prefix) || id == onSwitch)
            return false;
    }
    return true;
}

// A fresh stage's settings are those of a fresh instance. The engine holds
// its defaults itself; they must be the table's to the bit.
template <class Stage> constexpr bool defaultsAreTheTables()
{
    constexpr typename Stage::Parameters fresh{};
    for (const auto& binding : Bound<Stage>::list)
        if (!(fresh.*binding.field == parameterTable[binding.index].defaultValue))
            return false;
    return true;
}

template <class Stage> constexpr bool bindingsHold()
{
    static_assert(bindsEachOfItsParametersOnce<Stage>(),
                  "a parameter of the effect is not bound, or bound twice");
    static_assert(bindsNothingElse<Stage>(),
                  "a binding takes the on-switch or another effect's parameter");
    static_assert(defaultsAreTheTables<Stage>(), "a default differs from the parameter table's");
    return true;
}

static_assert(bindingsHold<Autotune>() && bindingsHold<Vocoder>() && bindingsHold<Octaver>() &&
              bindingsHold<Filterz>() && bindingsHold<DelayUnit>() && bindingsHold<Scratcher>());

// Each effect's on-switch is a switch of the table with the effect's prefix.
constexpr bool switchesAreInTheTable()
{
    for (const auto& effect : effectChain)
    {
        const auto& entry = parameterTable[parameterIndex(effect.onSwitch)];
        if (entry.kind != ParameterKind::toggle || !belongsTo(entry.id, effect.prefix))
            return false;
    }
    return true;
}
static_assert(switchesAreInTheTable());
} // namespace stage_bindings

} // namespace lumiro
