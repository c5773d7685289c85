#pragma once

#include <cmath>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// Test signals the stages are fed with, and the level they are measured by.
// Header-only and framework-only, so the engine's tests use it without the
// plug-in. Each signal is computed the same way for every caller: a test
// that compares two runs fed the same signal sees the same samples.
namespace signals
{
// `length` samples of a sine: the angle in double precision, rounded to float,
// then scaled. At `sampleRate` equal to `length`, `frequency` is the whole
// cycles in the block (a loop that wraps without a click).
inline std::vector<float> sine(double frequency, double sampleRate, int length,
                               float amplitude = 1.0f, double phase = 0.0)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> x((size_t)length);
    for (int i = 0; i < length; ++i)
        x[(size_t)i] = amplitude * (float)std::sin(twoPi * frequency * i / sampleRate + phase);
    return x;
}

// Uniform white noise in [-1, 1), the same for the same seed.
inline std::vector<float> noise(int length, juce::int64 seed)
{
    juce::Random random(seed);
    std::vector<float> x((size_t)length);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

// The same noise over several channels, one channel after the other from one
// generator, so no two channels are alike.
inline juce::AudioBuffer<float> noise(int channels, int length, juce::int64 seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> b(channels, length);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < length; ++s)
            b.setSample(c, s, random.nextFloat() * 2.0f - 1.0f);
    return b;
}

// Channels of equal length as one buffer.
inline juce::AudioBuffer<float> bufferOf(const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> b((int)channels.size(), (int)channels[0].size());
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample(ch, i, channels[(size_t)ch][(size_t)i]);
    return b;
}

// Root mean square of `length` samples, summed in double precision.
inline double rms(const float* data, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += (double)data[i] * (double)data[i];
    return std::sqrt(sum / (double)length);
}

inline double rms(const std::vector<float>& x, int start, int length)
{
    return rms(x.data() + start, length);
}

inline double rms(const juce::AudioBuffer<float>& buffer, int channel)
{
    return rms(buffer.getReadPointer(channel), buffer.getNumSamples());
}
} // namespace signals

} // namespace lumiro
