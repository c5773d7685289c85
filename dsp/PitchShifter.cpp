#include "dsp/PitchShifter.h"

#include <algorithm>
#include <cmath>

PitchShifter::PitchShifter() : buffer(static_cast<size_t>(size), 0.0f) {}

void PitchShifter::reset()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
    offset = 0.0f;
    rate = 1.0f;
    gainOffset = 0.0f;
    gain = 0.0f;
}

void PitchShifter::setRate(float newRate)
{
    rate = std::min(std::max(newRate, 0.5f), 2.0f);
}

float PitchShifter::readAt(float pos) const
{
    const int j = static_cast<int>(pos);
    const float a = buffer[static_cast<size_t>(j)];
    const float b = buffer[static_cast<size_t>((j + 1) & (size - 1))]; // j is never negative
    return a + (pos - static_cast<float>(j)) * (b - a);
}

// Zero at both ends of tap A's travel, one halfway along it.
inline float PitchShifter::crossfadeGain()
{
    if (offset != gainOffset)
    {
        gainOffset = offset;
        gain = (1.0f - std::cos(offset / half * 6.2831855f)) * 0.5f;
    }
    return gain;
}

inline float PitchShifter::step(float x, float g)
{
    constexpr float sizeF = static_cast<float>(size);

    // Write first, so a tap at distance 0 reads the current sample.
    buffer[static_cast<size_t>(writePos)] = x;

    const auto wrap = [](float pos)
    {
        while (pos < 0.0f)
            pos += sizeF;
        while (pos >= sizeF)
            pos -= sizeF;
        return pos;
    };
    const float posA = static_cast<float>(writePos) - offset;
    const float posB = posA + half;
    const float tapA = readAt(wrap(posA));
    const float tapB = readAt(wrap(posB));

    const float shifted = tapB * g + (1.0f - g) * tapA;

    // Tap A falls back by 1 - rate samples per sample, i.e. it advances by rate.
    offset += 1.0f - rate;
    if (offset >= half)
        offset -= half;
    if (offset < 0.0f)
        offset += half;

    writePos = (writePos + 1) & (size - 1);
    return shifted;
}

float PitchShifter::processSample(float x)
{
    return step(x, crossfadeGain());
}

void PitchShifter::processBlock(const float* in, float* shifted, const float* rates, int n,
                                float* gains, bool gainsKnown)
{
    for (int i = 0; i < n; ++i)
    {
        setRate(rates[i]);
        if (!gainsKnown)
            gains[i] = crossfadeGain();
        shifted[i] = step(in[i], gains[i]);
    }
}
