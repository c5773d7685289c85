#include "dsp/Filterz.h"

#include <cmath>

namespace
{
struct FilterzPreset
{
    float highPassHz;
    float lowPassHz;
    float driveBase;
    float q;
    float sweepDepthHz;
};

// Indexed by the preset choice: "Overdrive", "Telephone", "Whale/Ethereal",
// "Through-Wall", "Underwater", "Megaphone", "Radio DJ".
constexpr FilterzPreset presets[7] = {
    {90.0f, 9000.0f, 0.55f, 0.7f, 0.0f},    {400.0f, 2800.0f, 0.25f, 0.9f, 0.0f},
    {300.0f, 1800.0f, 0.15f, 2.5f, 600.0f}, {120.0f, 700.0f, 0.1f, 0.7f, 0.0f},
    {200.0f, 1200.0f, 0.1f, 1.4f, 120.0f},  {500.0f, 3500.0f, 0.75f, 1.1f, 0.0f},
    {150.0f, 7500.0f, 0.45f, 0.7f, 0.0f}};

constexpr int radioDj = 6;

// The choice index is the raw value truncated toward zero; anything that does
// not land on rows 0..5 (including NaN) falls back to "Radio DJ". The range is
// checked on the float so that no out-of-range conversion to int can happen.
const FilterzPreset& presetFor(float rawIndex)
{
    if (rawIndex > -1.0f && rawIndex < 6.0f)
        return presets[static_cast<int>(rawIndex)];
    return presets[radioDj];
}
constexpr int chunkSize = 64;

// Drive with make-up gain and the dry/wet mix over filtered samples of one channel.
void driveChannel(float* io, const float* filtered, int count, float gain, float makeUp, float mix,
                  float dry)
{
    for (int i = 0; i < count; ++i)
        io[i] = mix * std::tanh(gain * filtered[i]) * makeUp + dry * io[i];
}
} // namespace

void Filterz::prepare(double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    lfoPhase = 0.0f;
}

void Filterz::updateParameters(const Parameters& p)
{
    const FilterzPreset& row = presetFor(p.preset);

    // Colour 0..1 maps to -1..1 and opens or closes both cut-offs around the row.
    const float k = 2.0f * (p.colour - 0.5f);
    const float hp = (1.0f + 0.4f * k) * row.highPassHz;
    const float lp = row.lowPassHz * (1.0f + 0.6f * k);

    drive = p.drive * 0.7f + row.driveBase;
    q = row.q;
    sweepDepth = row.sweepDepthHz;
    sweepCentre = lp;
    mix = p.mix;
    motion = p.motion;

    const float sr = static_cast<float>(sampleRate);
    for (int ch = 0; ch < 2; ++ch)
    {
        highPass[ch].setHighPass(hp, q, sr);
        lowPass[ch].setLowPass(lp, q, sr);
    }
}

void Filterz::process(juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    const int n = juce::jmin(numChannels, buffer.getNumChannels());
    float* left = n >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* right = n >= 2 ? buffer.getWritePointer(1) : nullptr;

    const float sr = static_cast<float>(sampleRate);
    const float gain = 1.0f + 8.0f * drive;
    const float makeUp = 1.0f / (1.0f + 1.5f * drive);
    const float dry = 1.0f - mix;

    // The sections in locals for the block: the stores to the audio could
    // otherwise alias their states and force reloads. A chunk at a time, the
    // filters run first and the drive after them: the library's tanh is a
    // call, and around it the states would have to leave the registers.
    Biquad hp0 = highPass[0], hp1 = highPass[1], lp0 = lowPass[0], lp1 = lowPass[1];
    const bool sweeping = sweepDepth != 0.0f;
    float phase = lfoPhase;
    float filtered[2][chunkSize];
    Biquad design;
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int count = juce::jmin(chunkSize, numSamples - start);
        for (int i = 0; i < count; ++i)
        {
            if (sweeping)
            {
                phase += 0.6f / sr;
                if (phase >= 1.0f)
                    phase -= 1.0f;

                const float cutoff =
                    sweepDepth * std::sin(6.2831855f * phase) * motion + sweepCentre;
                // One design for both channels, made apart from the sections so
                // that their states can stay in registers.
                design.setLowPass(cutoff, q, sr);
                lp0.takeCoefficients(design);
                if (n != 1)
                    lp1.takeCoefficients(design);
            }
            if (left != nullptr)
                filtered[0][i] = lp0.processSample(hp0.processSample(left[start + i]));
            if (right != nullptr)
                filtered[1][i] = lp1.processSample(hp1.processSample(right[start + i]));
        }
        if (left != nullptr)
            driveChannel(left + start, filtered[0], count, gain, makeUp, mix, dry);
        if (right != nullptr)
            driveChannel(right + start, filtered[1], count, gain, makeUp, mix, dry);
    }
    if (sweeping)
        lfoPhase = phase;
    highPass[0] = hp0;
    highPass[1] = hp1;
    lowPass[0] = lp0;
    lowPass[1] = lp1;
}
