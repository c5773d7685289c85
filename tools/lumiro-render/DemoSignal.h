#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// A voice-like melodic phrase: a sung vowel built from harmonics shaped by
// formant resonances, with vibrato and soft note envelopes, so that the
// station can be heard on a machine without any sound files. It is made a
// block at a time, so any length takes the same memory.
class DemoSignal
{
  public:
    explicit DemoSignal(double sampleRate) : sampleRate(sampleRate) {}

    // Writes the next `numSamples` samples of the phrase into every channel
    // of `buffer` from `startSample` on.
    void fill(juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

  private:
    float next();

    double sampleRate;
    juce::int64 position = 0;
    double phase = 0.0;
};

} // namespace lumiro
