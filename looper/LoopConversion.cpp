/*
 * Computes a loop's length at a new rate and fills a buffer with the converted layer. The size of
 * out sets the target length and channel count, so it must be sized before convert runs.
 */
#include "looper/LoopConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/LoopResampler.h"

namespace lumiro
{
namespace loop_conversion
{
int lengthAt(int length, double oldRate, double newRate)
{
    const double samples = std::round((double)length * newRate / oldRate);
    // Written as a negation so that NaN, as from 0 / 0, also gives 1.
    if (!(samples >= 1.0))
        return 1;
    // Capped before the cast, which is undefined for a double beyond int's range.
    return (int)std::min(samples, (double)std::numeric_limits<int>::max());
}

void convert(const juce::AudioBuffer<float>& layer, int length, juce::AudioBuffer<float>& out)
{
    const int inChannels = layer.getNumChannels();
    const int outChannels = out.getNumChannels();
    if (inChannels == 0 || length <= 0)
    {
        out.clear();
        return;
    }

    // Only a change of channel count needs the layer spread or mixed first,
    // still at its old length.
    juce::AudioBuffer<float> matched;
    const juce::AudioBuffer<float>* source = &layer;
    if (inChannels != outChannels)
    {
        matched.setSize(outChannels, length);
        for (int c = 0; c < outChannels; ++c)
        {
            // setSize leaves the samples undefined, and addFrom adds to what is there.
            matched.clear(c, 0, length);
            // Stereo samples 0.5 and 0.3 become 0.25 + 0.15 = 0.4 in mono.
            for (int from = 0; from < inChannels; ++from)
                matched.addFrom(c, 0, layer, from, 0, length, 1.0f / (float)inChannels);
        }
        source = &matched;
    }

    for (int c = 0; c < outChannels; ++c)
    {
        if (out.getNumSamples() == length)
            out.copyFrom(c, 0, *source, c, 0, length);
        else
            loop_resampler::resample(source->getReadPointer(c), length, out.getWritePointer(c),
                                     out.getNumSamples());
    }
}
} // namespace loop_conversion

} // namespace lumiro
