#include "dsp/Filterz.h"

#include "dsp/Choices.h"
#include "dsp/Tanh.h"

#include <cmath>

namespace lumiro
{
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
constexpr FilterzPreset presets[choiceCount<FilterPreset>()] = {
    {90.0f, 9000.0f, 0.55f, 0.7f, 0.0f},    {400.0f, 2800.0f, 0.25f, 0.9f, 0.0f},
    {300.0f, 1800.0f, 0.15f, 2.5f, 600.0f}, {120.0f, 700.0f, 0.1f, 0.7f, 0.0f},
    {200.0f, 1200.0f, 0.1f, 1.4f, 120.0f},  {500.0f, 3500.0f, 0.75f, 1.1f, 0.0f},
    {150.0f, 7500.0f, 0.45f, 0.7f, 0.0f}};

constexpr int radioDj = (int)FilterPreset::radioDj;

// The choice index is the raw value truncated toward zero; anything that does
// not land on rows 0..5 (including NaN) falls back to "Radio DJ". The range is
// checked on the float so that no out-of-range conversion to int can happen.
const FilterzPreset& presetFor(float rawIndex)
{
    if (rawIndex > -1.0f && rawIndex < (float)radioDj)
        return presets[static_cast<int>(rawIndex)];
    return presets[radioDj];
}
constexpr int chunkSize = 64;

// Both channels' sections side by side in one register (lanes 0 and 1; the
// other two stay zero): each lane does Biquad::processSample's operations in
// its order, so the two filters still run exactly as two sections would.
typedef float Pair __attribute__((vector_size(4 * sizeof(float))));

struct SectionPair
{
    SectionPair(const Biquad& left, const Biquad& right)
        : b0{left.b0, right.b0}, b1{left.b1, right.b1}, b2{left.b2, right.b2},
          a1{left.a1, right.a1}, a2{left.a2, right.a2}, z1{left.z1, right.z1}, z2{left.z2, right.z2}
    {
    }

    void store(Biquad& left, Biquad& right) const
    {
        left.b0 = b0[0], right.b0 = b0[1];
        left.b1 = b1[0], right.b1 = b1[1];
        left.b2 = b2[0], right.b2 = b2[1];
        left.a1 = a1[0], right.a1 = a1[1];
        left.a2 = a2[0], right.a2 = a2[1];
        left.z1 = z1[0], right.z1 = z1[1];
        left.z2 = z2[0], right.z2 = z2[1];
    }

    void takeCoefficients(const Biquad& design)
    {
        b0 = Pair{design.b0, design.b0};
        b1 = Pair{design.b1, design.b1};
        b2 = Pair{design.b2, design.b2};
        a1 = Pair{design.a1, design.a1};
        a2 = Pair{design.a2, design.a2};
    }

    Pair processSample(Pair x)
    {
        const Pair y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    Pair b0, b1, b2, a1, a2, z1, z2;
};

// Drive with make-up gain and the dry/wet mix over filtered samples of one
// channel; the filtered samples are used up.
void driveChannel(float* io, float* filtered, int count, float gain, float makeUp, float mix,
                  float dry, VectorPath path)
{
    for (int i = 0; i < count; ++i)
        filtered[i] = gain * filtered[i];
    tanhInPlace(filtered, count, path);
    for (int i = 0; i < count; ++i)
        io[i] = mix * filtered[i] * makeUp + dry * io[i];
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

    // One design of each, given to both channels.
    const float sr = static_cast<float>(sampleRate);
    Biquad highDesign, lowDesign;
    highDesign.setHighPass(hp, q, sr);
    lowDesign.setLowPass(lp, q, sr);
    for (int ch = 0; ch < 2; ++ch)
    {
        highPass[ch].takeCoefficients(highDesign);
        lowPass[ch].takeCoefficients(lowDesign);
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
    // filters run first and the drive after them, its tanh over the whole
    // chunk in lanes.
    Biquad hp0 = highPass[0], hp1 = highPass[1], lp0 = lowPass[0], lp1 = lowPass[1];
    SectionPair highPair(hp0, hp1), lowPair(lp0, lp1);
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
                if (right != nullptr)
                    lowPair.takeCoefficients(design);
                else
                    lp0.takeCoefficients(design);
            }
            if (right != nullptr)
            {
                const Pair out = lowPair.processSample(
                    highPair.processSample(Pair{left[start + i], right[start + i]}));
                filtered[0][i] = out[0];
                filtered[1][i] = out[1];
            }
            else if (left != nullptr)
                filtered[0][i] = lp0.processSample(hp0.processSample(left[start + i]));
        }
        if (left != nullptr)
            driveChannel(left + start, filtered[0], count, gain, makeUp, mix, dry, path);
        if (right != nullptr)
            driveChannel(right + start, filtered[1], count, gain, makeUp, mix, dry, path);
    }
    if (sweeping)
        lfoPhase = phase;
    if (right != nullptr)
    {
        highPair.store(hp0, hp1);
        lowPair.store(lp0, lp1);
    }
    highPass[0] = hp0;
    highPass[1] = hp1;
    lowPass[0] = lp0;
    lowPass[1] = lp1;
}

} // namespace lumiro
