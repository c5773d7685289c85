#include "dsp/PitchShifter.h"

#include <algorithm>
#include <cmath>

namespace lumiro
{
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

namespace
{
float heldRate(float wanted)
{
    return std::min(std::max(wanted, 0.5f), 2.0f);
}

// Zero at both ends of tap A's travel, one halfway along it.
float crossfadeAt(float offset)
{
    return (1.0f - std::cos(offset / PitchShifter::half * 6.2831855f)) * 0.5f;
}
} // namespace

void PitchShifter::setRate(float newRate)
{
    rate = heldRate(newRate);
}

float PitchShifter::processSample(float x)
{
    const float held = rate;
    Taps taps;
    plan(&held, 1, taps);
    float shifted;
    apply(&x, &shifted, taps, 1);
    return shifted;
}

void PitchShifter::plan(const float* rates, int n, Taps& taps)
{
    constexpr float sizeF = static_cast<float>(size);
    const auto wrap = [](float pos)
    {
        while (pos < 0.0f)
            pos += sizeF;
        while (pos >= sizeF)
            pos -= sizeF;
        return pos;
    };

    // The state in locals: the stores to the plan could otherwise alias it.
    // Tap A's offset for every sample first, then the crossfade weights: the
    // cosine is a library call, around which the rest of the state would
    // have to leave the registers.
    int w = writePos;
    float off = offset, r = rate, lastOffset = gainOffset, g = gain;
    float offsets[maxChunk];
    for (int i = 0; i < n; ++i)
    {
        r = heldRate(rates[i]);
        offsets[i] = off;

        // Tap A falls back by 1 - rate samples per sample, i.e. it advances by rate.
        off += 1.0f - r;
        if (off >= half)
            off -= half;
        if (off < 0.0f)
            off += half;
    }

    for (int i = 0; i < n; ++i)
    {
        if (offsets[i] != lastOffset)
        {
            lastOffset = offsets[i];
            g = crossfadeAt(lastOffset);
        }
        taps.gain[i] = g;
    }

    for (int i = 0; i < n; ++i)
    {
        const float posA = wrap(static_cast<float>(w) - offsets[i]);
        const float posB = wrap(static_cast<float>(w) - offsets[i] + half);
        const int jA = static_cast<int>(posA);
        const int jB = static_cast<int>(posB);
        taps.indexA[i] = jA;
        taps.fractionA[i] = posA - static_cast<float>(jA);
        taps.indexB[i] = jB;
        taps.fractionB[i] = posB - static_cast<float>(jB);
        w = (w + 1) & (size - 1);
    }
    offset = off;
    rate = r;
    gainOffset = lastOffset;
    gain = g;
}

void PitchShifter::apply(const float* in, float* shifted, const Taps& taps, int n)
{
    float* const data = buffer.data();
    int w = writePos;
    for (int i = 0; i < n; ++i)
    {
        // Write first, so a tap at distance 0 reads the current sample.
        data[w] = in[i];

        const int jA = taps.indexA[i];
        const float a0 = data[jA];
        const float a1 = data[(jA + 1) & (size - 1)];
        const float tapA = a0 + taps.fractionA[i] * (a1 - a0);
        const int jB = taps.indexB[i];
        const float b0 = data[jB];
        const float b1 = data[(jB + 1) & (size - 1)];
        const float tapB = b0 + taps.fractionB[i] * (b1 - b0);

        const float g = taps.gain[i];
        shifted[i] = tapB * g + (1.0f - g) * tapA;
        w = (w + 1) & (size - 1);
    }
    writePos = w;
}

void PitchShifter::follow(const PitchShifter& leader)
{
    offset = leader.offset;
    rate = leader.rate;
    gainOffset = leader.gainOffset;
    gain = leader.gain;
}

} // namespace lumiro
