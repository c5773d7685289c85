#include "looper/LoopConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/LoopResampler.h"

namespace loop_conversion
{
int lengthAt(int length, double oldRate, double newRate)
{
    const double samples = std::round((double)length * newRate / oldRate);
    if (!(samples >= 1.0))
        return 1;
    return (int)std::min(samples, (double)std::numeric_limits<int>::max());
}

void convert(const juce::AudioBuffer<float>& layer, juce::AudioBuffer<float>& out)
{
    const int inChannels = layer.getNumChannels();
    const int length = layer.getNumSamples();
    if (inChannels == 0 || length == 0)
    {
        out.clear();
        return;
    }

    // The layer's channels as the output has them, still at the old length.
    juce::AudioBuffer<float> matched(out.getNumChannels(), length);
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        if (inChannels == 1 || (c < inChannels && inChannels <= out.getNumChannels()))
        {
            matched.copyFrom(c, 0, layer, std::min(c, inChannels - 1), 0, length);
            continue;
        }
        matched.clear(c, 0, length);
        for (int from = 0; from < inChannels; ++from)
            matched.addFrom(c, 0, layer, from, 0, length, 1.0f / (float)inChannels);
    }

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        if (out.getNumSamples() == length)
            out.copyFrom(c, 0, matched, c, 0, length);
        else
            loop_resampler::resample(matched.getReadPointer(c), length, out.getWritePointer(c),
                                     out.getNumSamples());
    }
}
} // namespace loop_conversion
