#include "LevelMeter.h"

#include <cmath>

namespace lumiro
{
void LevelMeter::add(const juce::AudioBuffer<float>& block, int numSamples)
{
    // Four running peaks and sums per channel, so that each add need not wait
    // for the one before it; the meter is read only at the end.
    constexpr int lanes = 4;
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        const float* s = block.getReadPointer(c);
        float peaks[lanes] = {peak, peak, peak, peak};
        double sums[lanes] = {};
        juce::int64 over = 0;
        const auto add = [&](int k, float x)
        {
            const float magnitude = std::abs(x);
            peaks[k] = std::max(peaks[k], magnitude);
            sums[k] += (double)x * x;
            over += magnitude > 1.0f ? 1 : 0;
        };
        int i = 0;
        for (; i + lanes <= numSamples; i += lanes)
            for (int k = 0; k < lanes; ++k)
                add(k, s[i + k]);
        for (; i < numSamples; ++i)
            add(0, s[i]);
        peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
        sumOfSquares += (sums[0] + sums[1]) + (sums[2] + sums[3]);
        overFullScale += over;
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

} // namespace lumiro
