#include "dsp/Vocoder.h"

#include "dsp/Tanh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace lumiro
{
float Vocoder::bandCentreHz(int band)
{
    // 3.5866005 is ln(6500 / 180).
    return std::exp((float)band / 13.0f * 3.5866005f) * 180.0f;
}

void Vocoder::prepare(double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;

    const float sr = (float)sampleRate;
    for (size_t k = 0; k < (size_t)numBands; ++k)
    {
        const float fc = bandCentreHz((int)k);

        // A band at or above half the sample rate would need a pole outside the
        // unit circle (sin w < 0 gives a negative bandwidth term); it is left
        // silent instead. Only rates below 13 kHz have such bands.
        if (fc >= 0.5f * sr)
        {
            b0[k] = b2[k] = a1[k] = a2[k] = 0.0f;
            continue;
        }

        const float w = fc * 6.2831855f / sr;
        const float sinW = std::sin(w);
        const float cosW = std::cos(w);
        const float alpha = sinW / 9.0f; // Q = 4.5
        const float a0 = 1.0f + alpha;
        b0[k] = alpha / a0;
        b2[k] = -b0[k];
        a1[k] = -2.0f * cosW / a0;
        a2[k] = (1.0f - alpha) / a0;
    }

    attack = (float)std::exp(-1.0 / (sampleRate * 0.004));  // 4 ms
    release = (float)std::exp(-1.0 / (sampleRate * 0.018)); // 18 ms
    trackerCoefficient = 1.0f - std::exp(-2199.115f / sr);  // one-pole at 350 Hz

    modS1.fill(0.0f);
    modS2.fill(0.0f);
    carS1.fill(0.0f);
    carS2.fill(0.0f);
    bandEnvelope.fill(0.0f);
    trackerLowPass = 0.0f;
    previousLowPass = 0.0f;
    samplesSinceCrossing = 0;
    phase = 0.0f;
    subPhase = 0.0f;
    highPassState = 0.0f;
    previousInput = 0.0f;
    breathEnvelope = 0.0f;
    trackedPitch = 110.0f;
    glidedPitch = 110.0f;
    noiseState = 12345u;
}

void Vocoder::updateParameters(const Parameters& p)
{
    const int carrierIndex = (int)p.carrier;
    carrier = carrierIndex == (int)VocoderCarrier::square   ? VocoderCarrier::square
              : carrierIndex == (int)VocoderCarrier::sawSub ? VocoderCarrier::sawSub
                                                            : VocoderCarrier::saw;
    mix = p.mix;
    dry = p.dry;
    bright = p.bright;
    breath = p.breath;
    glide = p.glide;
}

// The plain filter bank: one band after the other, on the stage's own arrays.
struct Vocoder::ScalarBank
{
    explicit ScalarBank(Vocoder& owner) : v(owner) {}

    float step(float x, float carrierSample)
    {
        const float attack = v.attack, release = v.release;
        const float oneMinusAttack = 1.0f - attack, oneMinusRelease = 1.0f - release;
        float sum = 0.0f;
        for (size_t k = 0; k < (size_t)numBands; ++k)
        {
            const float y = v.b0[k] * x + v.modS1[k];
            v.modS1[k] = -v.a1[k] * y + v.modS2[k];
            v.modS2[k] = v.b2[k] * x - v.a2[k] * y;

            const float level = std::abs(y);
            if (level > v.bandEnvelope[k])
                v.bandEnvelope[k] = level * oneMinusAttack + attack * v.bandEnvelope[k];
            else
                v.bandEnvelope[k] = level * oneMinusRelease + release * v.bandEnvelope[k];

            const float yc = v.b0[k] * carrierSample + v.carS1[k];
            v.carS1[k] = -v.a1[k] * yc + v.carS2[k];
            v.carS2[k] = v.b2[k] * carrierSample - v.a2[k] * yc;

            sum = sum + 2.0f * yc * v.bandEnvelope[k];
        }
        return sum;
    }

    Vocoder& v;
};

// The same bank with `lanes` bands side by side in vector registers for the
// whole block. Each lane does the scalar bank's operations in its order (the
// envelope works out both branches and keeps the one the comparison picks);
// only the final sum runs band by band, in band order, as in the scalar bank.
// The spare lanes have zero coefficients and are never summed.
template <int lanes> struct Vocoder::LaneBank
{
    typedef float F __attribute__((vector_size(lanes * sizeof(float))));
    typedef std::int32_t I __attribute__((vector_size(lanes * sizeof(float))));
    static constexpr int groups = (numBands + lanes - 1) / lanes;
    static constexpr int padded = groups * lanes;

    explicit LaneBank(Vocoder& owner)
        : v(owner), attack(owner.attack), release(owner.release), oneMinusAttack(1.0f - attack),
          oneMinusRelease(1.0f - release)
    {
        load(b0, v.b0, false);
        load(negA1, v.a1, true);
        load(b2, v.b2, false);
        load(a2, v.a2, false);
        load(m1, v.modS1, false);
        load(m2, v.modS2, false);
        load(c1, v.carS1, false);
        load(c2, v.carS2, false);
        load(envelope, v.bandEnvelope, false);
    }

    // Hands the states back to the stage.
    void store()
    {
        save(m1, v.modS1);
        save(m2, v.modS2);
        save(c1, v.carS1);
        save(c2, v.carS2);
        save(envelope, v.bandEnvelope);
    }

    float step(float x, float carrierSample)
    {
        alignas(64) float terms[padded];
        for (int g = 0; g < groups; ++g)
        {
            const F y = b0[g] * x + m1[g];
            m1[g] = negA1[g] * y + m2[g];
            m2[g] = b2[g] * x - a2[g] * y;

            const F level = (F)((I)y & 0x7fffffff);
            const I rising = level > envelope[g];
            const F up = level * oneMinusAttack + attack * envelope[g];
            const F down = level * oneMinusRelease + release * envelope[g];
            envelope[g] = (F)((rising & (I)up) | (~rising & (I)down));

            const F yc = b0[g] * carrierSample + c1[g];
            c1[g] = negA1[g] * yc + c2[g];
            c2[g] = b2[g] * carrierSample - a2[g] * yc;

            const F term = 2.0f * yc * envelope[g];
            std::memcpy(terms + g * lanes, &term, sizeof term);
        }
        // The terms really go to memory: the adds below then take them from
        // there, where the compiler would otherwise pick each lane out of the
        // registers with a shuffle or two ahead of every add.
        asm volatile("" : : "r"(terms) : "memory");

        float sum = 0.0f;
        for (int k = 0; k < numBands; ++k)
            sum = sum + terms[k];
        return sum;
    }

  private:
    static void load(F* to, const std::array<float, numBands>& from, bool negate)
    {
        float values[padded] = {};
        for (int k = 0; k < numBands; ++k)
            values[k] = negate ? -from[(size_t)k] : from[(size_t)k];
        std::memcpy(to, values, sizeof values);
    }

    static void save(const F* from, std::array<float, numBands>& to)
    {
        float values[padded];
        std::memcpy(values, from, sizeof values);
        std::copy(values, values + numBands, to.begin());
    }

    Vocoder& v;
    const float attack, release, oneMinusAttack, oneMinusRelease;
    F b0[groups], negA1[groups], b2[groups], a2[groups];
    F m1[groups], m2[groups], c1[groups], c2[groups], envelope[groups];
};

// The carrier's generator with its state in locals for the block: the
// stores to the audio could otherwise alias the stage's members and force a
// reload of every one of them each sample.
struct Vocoder::Carrier
{
    explicit Carrier(const Vocoder& v)
        : sr((float)v.sampleRate), trackerCoefficient(v.trackerCoefficient), breath(v.breath),
          samplesSinceCrossing(v.samplesSinceCrossing), trackedPitch(v.trackedPitch),
          glidedPitch(v.glidedPitch), phase(v.phase), subPhase(v.subPhase),
          breathEnvelope(v.breathEnvelope), noiseState(v.noiseState),
          trackerLowPass(v.trackerLowPass), previousLowPass(v.previousLowPass),
          highPassState(v.highPassState), previousInput(v.previousInput)
    {
    }

    void store(Vocoder& v) const
    {
        v.samplesSinceCrossing = samplesSinceCrossing;
        v.trackedPitch = trackedPitch;
        v.glidedPitch = glidedPitch;
        v.phase = phase;
        v.subPhase = subPhase;
        v.breathEnvelope = breathEnvelope;
        v.noiseState = noiseState;
        v.trackerLowPass = trackerLowPass;
        v.previousLowPass = previousLowPass;
        v.highPassState = highPassState;
        v.previousInput = previousInput;
    }

    // Advances tracker, glide, breath detector, oscillator and noise by one
    // modulator sample and returns the carrier sample.
    float next(float x, VocoderCarrier carrierNow, float glideCoefficient)
    {
        // Pitch from the interval between upward zero crossings of a 350 Hz low-pass.
        if (samplesSinceCrossing < INT_MAX)
            ++samplesSinceCrossing;
        trackerLowPass = trackerLowPass + (x - trackerLowPass) * trackerCoefficient;
        if (previousLowPass <= 0.0f && trackerLowPass > 0.0f)
        {
            const float f = sr / (float)samplesSinceCrossing;
            if (samplesSinceCrossing >= 9 && f > 60.0f && f < 1000.0f)
                trackedPitch = f;
            samplesSinceCrossing = 0;
        }
        previousLowPass = trackerLowPass;

        glidedPitch = glidedPitch + (trackedPitch - glidedPitch) * glideCoefficient;

        // Breath detector: high-passed input, smoothed.
        const float h = 0.93f * highPassState + x - previousInput;
        highPassState = h;
        previousInput = x;
        breathEnvelope = std::min(std::abs(h) * 6.0f, 1.0f) * 0.001f + 0.999f * breathEnvelope;

        // Carrier oscillator.
        phase = phase + glidedPitch / sr;
        if (phase >= 1.0f)
            phase -= 1.0f;

        float v;
        if (carrierNow == VocoderCarrier::square)
        {
            v = phase < 0.5f ? 1.0f : -1.0f;
        }
        else if (carrierNow == VocoderCarrier::sawSub)
        {
            subPhase = subPhase + (glidedPitch * 0.5f) / sr;
            if (subPhase >= 1.0f)
                subPhase -= 1.0f;
            v = (2.0f * phase - 1.0f) * 0.7f + (2.0f * subPhase - 1.0f) * 0.5f;
        }
        else
        {
            v = 2.0f * phase - 1.0f;
        }

        const float n = nextNoise(noiseState);
        return n * (breathEnvelope * 1.2f + 0.25f) * breath + v;
    }

    const float sr, trackerCoefficient, breath;
    int samplesSinceCrossing;
    float trackedPitch, glidedPitch, phase, subPhase, breathEnvelope;
    std::uint32_t noiseState;
    float trackerLowPass, previousLowPass, highPassState, previousInput;
};

template <class Bank>
__attribute__((always_inline)) inline void Vocoder::run(Bank& bank, float* const* channels, int m,
                                                        int numSamples)
{
    const VocoderCarrier carrierNow = carrier;
    const float g = 1.0f - glide;
    const float glideCoefficient = g * g * 0.05f + 0.0005f;
    const float drive = bright * 0.8f + 1.2f;
    const float dryGain = dry, wetGain = mix;
    Carrier source(*this);

    // A chunk at a time: carrier and bank first, then the saturator over the
    // whole chunk in lanes, and the mix.
    constexpr int chunk = 64;
    float wet[chunk];
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min(chunk, numSamples - start);
        for (int i = 0; i < n; ++i)
        {
            // Modulator: only channels 0 and 1 are ever averaged.
            float x = channels[0][start + i];
            if (m > 1)
                x = (channels[0][start + i] + channels[1][start + i]) * 0.5f;

            const float v = source.next(x, carrierNow, glideCoefficient);

            // Filter bank: each modulator band's envelope scales the same carrier band.
            wet[i] = bank.step(x, v);
        }
        for (int i = 0; i < n; ++i)
            wet[i] = drive * wet[i] * 0.8f;
        tanhInPlace(wet, n, path);
        for (int ch = 0; ch < m; ++ch)
        {
            float* io = channels[ch] + start;
            for (int i = 0; i < n; ++i)
                io[i] = dryGain * io[i] + wetGain * wet[i];
        }
    }
    source.store(*this);
}

#if LUMIRO_X86_VECTOR_PATHS
__attribute__((target("avx2"))) void Vocoder::runAvx2(float* const* channels, int m, int numSamples)
{
    LaneBank<8> bank(*this);
    run(bank, channels, m, numSamples);
    bank.store();
}

// All fourteen bands in one register.
__attribute__((target("avx512f"))) void Vocoder::runAvx512(float* const* channels, int m,
                                                           int numSamples)
{
    LaneBank<16> bank(*this);
    run(bank, channels, m, numSamples);
    bank.store();
}
#else
void Vocoder::runAvx2(float* const* channels, int m, int numSamples)
{
    ScalarBank bank(*this);
    run(bank, channels, m, numSamples);
}

void Vocoder::runAvx512(float* const* channels, int m, int numSamples)
{
    runAvx2(channels, m, numSamples);
}
#endif

void Vocoder::process(juce::AudioBuffer<float>& buffer)
{
    const int m = std::min(buffer.getNumChannels(), numChannels);
    const int numSamples = buffer.getNumSamples();
    if (m < 1 || numSamples < 1)
        return;

    float* const* channels = buffer.getArrayOfWritePointers();
    switch (path)
    {
    case VectorPath::avx512:
        runAvx512(channels, m, numSamples);
        break;
    case VectorPath::avx2:
        runAvx2(channels, m, numSamples);
        break;
    case VectorPath::sse2:
    {
        LaneBank<4> bank(*this);
        run(bank, channels, m, numSamples);
        bank.store();
        break;
    }
    case VectorPath::scalar:
    {
        ScalarBank bank(*this);
        run(bank, channels, m, numSamples);
        break;
    }
    }
}

} // namespace lumiro
