#include "LevelMeter.h"

#include <cmath>

void LevelMeter::add(const juce::AudioBuffer<float>& block, int numSamples)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        const float* s = block.getReadPointer(c);
        for (int i = 0; i < numSamples; ++i)
        {
            const float magnitude = std::abs(s[i]);
            peak = std::max(peak, magnitude);
            sumOfSquares += (double)s[i] * s[i];
            overFullScale += magnitude > 1.0f ? 1 : 0;
        }
    }
    count += (juce::int64)block.getNumChannels() * numSamples;
}

float LevelMeter::getRms() const
{
    return count > 0 ? (float)std::sqrt(sumOfSquares / (double)count) : 0.0f;
}

juce::String LevelMeter::toDecibels(float level)
{
    if (!(level > 0.0f))
        return "-inf dBFS";
    const float db = juce::Decibels::gainToDecibels(level, -200.0f);
    return (db > 0.05f ? "+" : "") + juce::String(db, 1) + " dBFS";
}
