#pragma once

#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
// The processor's parameters and saved state as a host reaches them.
namespace processor_rig
{
// The value the audio thread reads.
inline float rawValue(LumiroLooperProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Sets a parameter the way a host or the editor does: through its normalised
// value, so the framework clamps and snaps it.
inline void setValue(LumiroLooperProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

inline juce::MemoryBlock savedState(LumiroLooperProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

inline void restoreState(LumiroLooperProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), (int)blob.getSize());
}
} // namespace processor_rig

} // namespace lumiro
