#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A buffer of the loop: the take, an overdub pass or a layer. A take or a pass
// becomes a layer as it is, without a copy. A buffer may hold more samples
// than the loop is long (a take always holds a full minute); only the loop's
// length of it is played. Buffers are made and freed on the looper's memory
// thread and handed to the audio thread through lock-free queues.
class LoopLayer
{
  public:
    // A silent buffer, or with `zero` false one whose samples are still to be
    // zeroed (getting the memory is quick; touching every page is what takes
    // time). Throws std::bad_alloc when the memory cannot be had.
    LoopLayer(int numChannels, int numSamples, bool zero = true);

    int numSamples() const noexcept { return audio.getNumSamples(); }
    int numChannels() const noexcept { return audio.getNumChannels(); }
    float* channel(int c) noexcept { return audio.getWritePointer(c); }

    juce::AudioBuffer<float> audio;

    // Set by the audio thread on a take it gives back unfinished: how many
    // samples it wrote, so the memory thread zeroes only those and makes the
    // buffer a clean take again. -1: the buffer is simply freed.
    int samplesToZero = -1;
};
