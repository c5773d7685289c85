#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// A loop layer carried to another sample rate or channel count: at another
// channel count every channel gets the mean of the layer's (a mono layer
// plays on both sides; a centred stereo source keeps its level in mono), then
// each channel is resampled to the new length as one cycle of a loop.
namespace loop_conversion
{
// The length in samples at `newRate` of a loop of `length` samples at
// `oldRate`: the same time to within half a sample, at least 1.
int lengthAt(int length, double oldRate, double newRate);

// The first `length` samples of `layer` into all of `out`. Throws
// std::bad_alloc when the memory cannot be had.
void convert(const juce::AudioBuffer<float>& layer, int length, juce::AudioBuffer<float>& out);
} // namespace loop_conversion

} // namespace lumiro
