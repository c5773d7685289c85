#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// Peak, RMS and the samples beyond full scale of a whole signal, gathered a
// block at a time.
class LevelMeter
{
  public:
    void add(const juce::AudioBuffer<float>& block, int numSamples);

    float getPeak() const { return peak; }
    float getRms() const;

    // Samples (counted on every channel) whose magnitude is above 1, which an
    // integer file cannot hold.
    juce::int64 getSamplesOverFullScale() const { return overFullScale; }
    juce::int64 getNumSamples() const { return count; }

    static juce::String toDecibels(float level);

  private:
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 count = 0;
    juce::int64 overFullScale = 0;
};

} // namespace lumiro
