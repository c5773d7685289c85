#pragma once

#include "dsp/HostTiming.h"
#include "plugin/StageBindings.h"

namespace lumiro
{
// The effect stages walked in the order of the chain, each given its
// settings for the block.
namespace stage_chain
{
// The host's tempo is not a parameter: it joins the settings of the stages
// that count time.
template <class Settings> void addTiming(Settings&, const HostTiming&) {}
inline void addTiming(DelayUnit::Parameters& s, const HostTiming& timing)
{
    s.bpm = timing.bpm;
}
inline void addTiming(Scratcher::Parameters& s, const HostTiming& timing)
{
    s.bpm = timing.bpm;
}

template <class Stage> void update(Stage& stage, const float* v, const HostTiming& timing)
{
    auto settings = stage_bindings::boundParameters<Stage>(v);
    addTiming(settings, timing);
    stage.updateParameters(settings);
}

template <class... Stage> constexpr bool inChainOrder()
{
    int effect = 0;
    return sizeof...(Stage) == numEffects &&
           ((stage_bindings::chainPosition<Stage> == effect++) && ...);
}

// Calls visit(stage, effect) for every effect stage, effect being its place
// in effectChain; the stages must be given in that order, one of each.
template <class Visit, class... Stage> void forEach(Visit&& visit, Stage&... stage)
{
    static_assert(inChainOrder<Stage...>(), "the stages are not in the order of the chain");
    int effect = 0;
    (visit(stage, effect++), ...);
}
} // namespace stage_chain

// The six effect stages, held in the order of the chain: the one place that
// lists them, so that preparing, running and renewing them walk one list.
struct EffectStages
{
    Autotune autotune;
    Vocoder vocoder;
    Octaver octaver;
    Filterz filterz;
    DelayUnit delay;
    Scratcher scratcher;

    template <class Visit> void forEach(Visit&& visit)
    {
        stage_chain::forEach(visit, autotune, vocoder, octaver, filterz, delay, scratcher);
    }
    void prepare(double sampleRate, int numChannels)
    {
        forEach([&](auto& stage, int) { stage.prepare(sampleRate, numChannels); });
    }
    // Every stage is prepared with the same count.
    int numChannels() const noexcept { return delay.numChannels; }
};

} // namespace lumiro
