#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A loop layer carried to another sample rate or channel count: a mono layer
// plays on every channel, a wider one is mixed down (the mean of its
// channels, so a centred source keeps its level), then each channel is
// resampled to `length` samples as one cycle of a loop.
namespace loop_conversion
{
// The length in samples at `newRate` of a loop of `length` samples at
// `oldRate`: the same time to within half a sample, at least 1.
int lengthAt(int length, double oldRate, double newRate);

// Throws std::bad_alloc when the memory cannot be had.
void convert(const juce::AudioBuffer<float>& layer, juce::AudioBuffer<float>& out);
} // namespace loop_conversion
