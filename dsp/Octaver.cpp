#include "dsp/Octaver.h"

#include "dsp/Choices.h"
#include <cmath>

namespace lumiro
{
namespace
{
// -2 pi times the corner of the detector's low-pass for each range.
constexpr float lowRangeK = -753.98224f;  // 120 Hz
constexpr float midRangeK = -1633.6282f;  // 260 Hz
constexpr float highRangeK = -3267.2563f; // 520 Hz

// Fixed per-sample smoothing of the gated square; independent of the sample rate.
constexpr float subSmoothing = 0.01f;
} // namespace

void Octaver::prepare(double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;

    attack = (float)std::exp(-1.0 / (sampleRate * 0.003));
    release = (float)std::exp(-1.0 / (sampleRate * 0.06));

    envelope = 0.0f;
    inputLowPass = 0.0f;
    subSignal = 0.0f;
    toneLowPass = 0.0f;
    flipSign = 1.0f;
    flipLatched = 0;
}

void Octaver::updateParameters(const Parameters& p)
{
    const float sr = (float)sampleRate;

    level = p.level;
    dry = p.dry;
    tone = p.tone;

    // Any index off the choices counts as high.
    const int rangeIndex = (int)p.range;
    const float k = rangeIndex == (int)OctaveRange::low   ? lowRangeK
                    : rangeIndex == (int)OctaveRange::mid ? midRangeK
                                                          : highRangeK;
    inputCoeff = 1.0f - std::exp(k / sr);

    // Tone corner from 140 Hz (tone 0) to 1800 Hz (tone 1).
    toneCoeff = 1.0f - std::exp((tone * tone * 1660.0f + 140.0f) * (-6.2831855f) / sr);

    gateThreshold = std::pow(10.0f, p.gate / 20.0f);
    hysteresis = (1.0f - p.sens) * 0.02f + 0.002f;
}

void Octaver::process(juce::AudioBuffer<float>& buffer)
{
    const int channels = juce::jmin(buffer.getNumChannels(), numChannels);
    const int numSamples = buffer.getNumSamples();
    if (channels < 1 || numSamples < 1)
        return;

    float* const* data = buffer.getArrayOfWritePointers();

    // The state in locals for the block: every store to the audio could
    // otherwise alias it and force a reload.
    float env = envelope, sign = flipSign, low = inputLowPass, sub = subSignal, toned = toneLowPass;
    int latched = flipLatched;
    const float att = attack, rel = release, inCoeff = inputCoeff, tCoeff = toneCoeff,
                toneMix = tone, threshold = gateThreshold, hyst = hysteresis, lvl = level,
                dryGain = dry;

    // A chunk at a time: the detector and the sub-octave first, then the mix
    // into each channel, which runs several samples at once.
    constexpr int chunk = 64;
    float wet[chunk];
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = juce::jmin(chunk, numSamples - start);
        for (int j = 0; j < n; ++j)
        {
            const int i = start + j;
            float x = data[0][i];
            if (channels > 1)
                x = (data[0][i] + data[1][i]) * 0.5f;

            const float magnitude = std::abs(x);
            const float r = magnitude > env ? att : rel;
            env = (1.0f - r) * magnitude + r * env;

            low = low + (x - low) * inCoeff;

            // Flip on the rise past +hysteresis, re-arm on the fall past -hysteresis:
            // one flip per input period halves the frequency.
            if (latched == 0 && low > hyst)
            {
                sign = -sign;
                latched = 1;
            }
            if (latched == 1 && low < -hyst)
                latched = 0;

            const float open = env > threshold ? 1.0f : 0.0f;
            sub = sub + (env * sign * open - sub) * subSmoothing;

            toned = toned + (sub - toned) * tCoeff;

            wet[j] = ((sub - toned) * toneMix + toned) * lvl * 2.0f;
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            float* io = data[ch] + start;
            for (int j = 0; j < n; ++j)
                io[j] = io[j] * dryGain + wet[j];
        }
    }

    envelope = env;
    flipSign = sign;
    flipLatched = latched;
    inputLowPass = low;
    subSignal = sub;
    toneLowPass = toned;
}

} // namespace lumiro
