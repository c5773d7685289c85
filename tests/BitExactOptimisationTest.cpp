// Every effect stage against a plain reference of itself: scalar code, one
// sample, one channel, one lag at a time, written for clarity and nothing
// else. Fed the same seconds of varied input in blocks of changing sizes with
// parameters that change from block to block, the stage must give the same
// output as its reference bit for bit. Whatever is done to make a stage
// faster, these must keep passing.

#include <gtest/gtest.h>

#include "dsp/Autotune.h"
#include "dsp/DelayUnit.h"
#include "dsp/Filterz.h"
#include "dsp/Octaver.h"
#include "dsp/Scratcher.h"
#include "dsp/Vocoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// ---------------------------------------------------------------------------
// References

float clampUnit(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

// A pitch shifter on a 4096-sample ring. Two taps read half a ring apart, and their shared
// distance behind the write position drifts by 1 - rate per sample: at rate 1.5 it shrinks by half
// a sample each time, so the taps travel 1.5 samples per sample written.
class ReferenceShifter
{
  public:
    // These limits keep the drift per sample between -1 and 0.5, which is why a single correction
    // of the offset is enough in process.
    void setRate(float r) { rate = std::min(std::max(r, 0.5f), 2.0f); }

    float process(float x)
    {
        constexpr int size = 4096;
        constexpr float half = 2048.0f;

        buffer[(size_t)writePos] = x;

        float posA = (float)writePos - offset;
        float posB = posA + half;
        posA = wrap(posA);
        posB = wrap(posB);
        const float tapA = read(posA);
        const float tapB = read(posB);

        // The crossfade follows the offset: at 0 the weight g is 0 and tap A sounds alone, at 1024
        // it is 1 and tap B sounds alone. At rate 1 from a fresh start the offset stays 0, so the
        // sample just written comes straight back.
        const float g = (1.0f - std::cos(offset / half * 6.2831855f)) * 0.5f;
        // The grouping of the operations is part of the reference. Float arithmetic rounds at each
        // step, so a rearrangement that is equal on paper can differ in the last bit and fail the
        // comparison.
        const float shifted = tapB * g + (1.0f - g) * tapA;

        offset += 1.0f - rate;
        if (offset >= half)
            offset -= half;
        if (offset < 0.0f)
            offset += half;

        writePos = (writePos + 1) % size;
        return shifted;
    }

  private:
    static float wrap(float pos)
    {
        // The order of the two loops matters: a tiny negative position plus 4096 can round to
        // exactly 4096, which the second loop then brings back to 0.
        while (pos < 0.0f)
            pos += 4096.0f;
        while (pos >= 4096.0f)
            pos -= 4096.0f;
        return pos;
    }

    float read(float pos) const
    {
        // Expects a position already wrapped into 0 to just below 4096. The neighbour wraps too:
        // 4095.25 blends buffer[4095] and buffer[0] with a quarter of the latter.
        const int j = (int)pos;
        const float a = buffer[(size_t)j];
        const float b = buffer[(size_t)((j + 1) % 4096)];
        return a + (pos - (float)j) * (b - a);
    }

    std::vector<float> buffer = std::vector<float>(4096, 0.0f);
    int writePos = 0;
    float offset = 0.0f;
    float rate = 1.0f;
};

// Tunes by collecting channel 0 in a window, estimating the pitch whenever the window is full, and
// letting one shifter per channel glide towards the ratio that moves this pitch onto the nearest
// note of the scale. All channels share the one ratio, so they stay together.
class ReferenceAutotune
{
  public:
    void prepare(double rate, int channels)
    {
        sampleRate = rate;
        numChannels = channels;
        shifters.assign((size_t)channels, ReferenceShifter());
        // At 44100 Hz the window holds 2028 samples. Windows follow one another without overlap,
        // since index returns to 0 after an analysis.
        window.assign((size_t)(int)(rate * 0.046), 0.0f);
        index = 0;
        targetRatio = 1.0f;
        currentRatio = 1.0f;
    }

    void updateParameters(const Autotune::Parameters& p)
    {
        enabled = p.on > 0.5f;
        key = (int)p.key;
        scale = (int)p.scale;
        speed = clampUnit(p.speed);
        mix = clampUnit(p.mix);
    }

    void process(juce::AudioBuffer<float>& block)
    {
        // Channels beyond the prepared ones are left as they are: prepared for 2 and given 3, this
        // works on 2.
        const int m = std::min(block.getNumChannels(), numChannels);
        const int n = block.getNumSamples();
        // Returning here while off leaves the window, the ratio and the shifters' buffers as they
        // were, so the next block that is on carries on from them.
        if (!enabled || m < 1 || n < 1)
            return;

        // The whole block passes through the analysis before any of it is shifted. A block of 4500
        // samples fills the window at least twice, and the shifting below sees just the last
        // target. Merging the two loops would change the output.
        for (int i = 0; i < n; ++i)
        {
            window[(size_t)index] = block.getSample(0, i);
            ++index;
            if (index == (int)window.size())
            {
                index = 0;
                analyse();
            }
        }

        // The share of the remaining distance covered per sample, from 0.0008 at speed 0 to 0.0608
        // at speed 1.
        const float a = speed * 0.06f + 0.0008f;
        for (int i = 0; i < n; ++i)
        {
            currentRatio = currentRatio + (targetRatio - currentRatio) * a;
            for (int k = 0; k < m; ++k)
                shifters[(size_t)k].setRate(std::min(std::max(currentRatio, 0.5f), 2.0f));
            for (int k = 0; k < m; ++k)
            {
                const float x = block.getSample(k, i);
                // The shifter runs even when mix is 0, so its buffer and offset are up to date
                // once the mix rises.
                const float shifted = shifters[(size_t)k].process(x);
                block.setSample(k, i, (1.0f - mix) * x + mix * shifted);
            }
        }
    }

  private:
    // Estimates the pitch by autocorrelation: the lag at which the window best matches itself is
    // taken as the period. The way out for a window too quiet, or without a positive match, is a
    // target ratio of 1, which lets the pitch glide back to the untouched one.
    void analyse()
    {
        const int n = (int)window.size();
        float squares = 0.0f;
        for (int i = 0; i < n; ++i)
            squares += window[(size_t)i] * window[(size_t)i];
        // The gate is on the RMS level of the window, not on its peak.
        if (std::sqrt(squares / (float)n) < 0.01f)
        {
            targetRatio = 1.0f;
            return;
        }

        // The lags cover 1000 Hz down to 80 Hz: 48 to 600 samples at 48000 Hz. The other bounds
        // keep the lag at 2 or more and inside the window.
        const int minLag = std::max(2, (int)(sampleRate / 1000.0));
        const int maxLag = std::min(n - 1, (int)(sampleRate / 80.0));
        float best = 0.0f;
        int bestLag = 0;
        for (int lag = minLag; lag <= maxLag; ++lag)
        {
            float sum = 0.0f;
            // Longer lags add up fewer products and the sum is not scaled to make up for it, which
            // favours short lags. Scaling it would pick other lags and change the result.
            for (int i = 0; i <= n - 1 - lag; ++i)
                sum += window[(size_t)i] * window[(size_t)(i + lag)];
            // Being strict, the comparison keeps the shorter of two lags with equal sums, and a
            // sum of 0 or less is never chosen. A search that takes several lags at once has to
            // settle ties the same way.
            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }
        if (bestLag == 0)
        {
            targetRatio = 1.0f;
            return;
        }

        const float f = (float)(sampleRate / bestLag);
        if (f <= 0.0f)
        {
            targetRatio = 1.0f;
            return;
        }
        // A lag of 100 at 48000 Hz is 480 Hz, or note 70.51. In key 0 and scale 0 this snaps to
        // 71, which is 493.88 Hz, so the ratio becomes about 1.029.
        const float pitch = 12.0f * std::log2(f / 440.0f) + 69.0f;
        const int note = snap(pitch);
        const float t = 440.0f * std::pow(2.0f, (float)(note - 69) / 12.0f);
        const float ratio = t / f;
        targetRatio = ratio < 0.5f ? 0.5f : std::min(ratio, 2.0f);
    }

    // Returns the scale note nearest to a fractional note number.
    int snap(float pitch) const
    {
        static const std::vector<int> scales[3] = {
            {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
        // An index outside the table is clamped, so scale 3 uses the last row with all twelve
        // semitones.
        const auto& list = scales[std::min(std::max(scale, 0), 2)];
        const int n = (int)std::lround(pitch);
        int result = n;
        float bestDistance = 1.0e9f;
        const int base = (n / 12) * 12;
        // Three octaves are searched because the key shifts the notes upwards. In key 11 and scale
        // 0, a pitch of 60 has base 60, whose lowest note is 71; the near ones, 59 and 61, come
        // from the octave below.
        for (int o = base - 12; o <= base + 12; o += 12)
            for (const int d : list)
            {
                const int candidate = d + key + o;
                const float distance = std::abs((float)candidate - pitch);
                // On a tie the first candidate found stays: 59 and 61 are equally far from 60, and
                // 59 is kept.
                if (distance < bestDistance)
                {
                    result = candidate;
                    bestDistance = distance;
                }
            }
        return result;
    }

    double sampleRate = 44100.0;
    int numChannels = 2;
    std::vector<float> window;
    int index = 0;
    int key = 0;
    int scale = 0;
    bool enabled = false;
    float speed = 0.5f;
    float mix = 1.0f;
    // Set by analyse once per full window; currentRatio follows it sample by sample.
    float targetRatio = 1.0f;
    float currentRatio = 1.0f;
    std::vector<ReferenceShifter> shifters;
};

// Splits the input into 14 bands, measures the level of each, and imposes these levels on the same
// bands of a generated carrier. The carrier's pitch follows the input through a zero-crossing
// tracker, and noise that grows with the input's high frequencies is added to it.
class ReferenceVocoder
{
  public:
    void prepare(double rate, int channels)
    {
        sampleRate = rate;
        numChannels = channels;
        const float sr = (float)rate;
        for (int k = 0; k < 14; ++k)
        {
            // The centres are spaced by equal ratios, from 180 Hz for band 0 to about 6500 Hz for
            // band 13.
            const float fc = std::exp((float)k / 13.0f * 3.5866005f) * 180.0f;
            const float w = fc * 6.2831855f / sr;
            const float alpha = std::sin(w) / 9.0f;
            const float a0 = 1.0f + alpha;
            // The middle coefficient b1 of this band-pass is zero, so it is neither stored nor
            // used in process.
            bands[k].b0 = alpha / a0;
            bands[k].b2 = -bands[k].b0;
            bands[k].a1 = -2.0f * std::cos(w) / a0;
            bands[k].a2 = (1.0f - alpha) / a0;
            bands[k].modS1 = bands[k].modS2 = bands[k].carS1 = bands[k].carS2 = 0.0f;
            bands[k].envelope = 0.0f;
        }
        // Time constants of 4 ms for a rising level and 18 ms for a falling one.
        attack = (float)std::exp(-1.0 / (rate * 0.004));
        release = (float)std::exp(-1.0 / (rate * 0.018));
        trackerCoefficient = 1.0f - std::exp(-2199.115f / sr);
        lowPass = previousLowPass = 0.0f;
        counter = 0;
        phase = subPhase = 0.0f;
        highPass = previousInput = 0.0f;
        breathEnvelope = 0.0f;
        trackedPitch = glidedPitch = 110.0f;
        // The noise is fully determined by this seed, which is what makes it possible to compare
        // it bit for bit.
        noise = 12345u;
    }

    void updateParameters(const Vocoder::Parameters& p)
    {
        enabled = p.on > 0.5f;
        carrier = (int)p.carrier;
        mix = p.mix;
        dry = p.dry;
        bright = p.bright;
        breath = p.breath;
        glide = p.glide;
    }

    void process(juce::AudioBuffer<float>& block)
    {
        const int m = std::min(block.getNumChannels(), numChannels);
        if (!enabled || m < 1)
            return;
        const float sr = (float)sampleRate;

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            float x = block.getSample(0, i);
            if (m > 1)
                x = (block.getSample(0, i) + block.getSample(1, i)) * 0.5f;

            ++counter;
            lowPass = lowPass + (x - lowPass) * trackerCoefficient;
            // An upward zero crossing of the low-passed input ends a period: 240 samples at 48000
            // Hz give 200 Hz. A period outside the limits leaves the tracked pitch alone, but the
            // count restarts either way.
            if (previousLowPass <= 0.0f && lowPass > 0.0f)
            {
                const float f = sr / (float)counter;
                if (counter >= 9 && f > 60.0f && f < 1000.0f)
                    trackedPitch = f;
                counter = 0;
            }
            previousLowPass = lowPass;

            const float g = 1.0f - glide;
            // Glide 0 covers 0.0505 of the remaining distance per sample, glide 1 just 0.0005.
            glidedPitch = glidedPitch + (trackedPitch - glidedPitch) * (g * g * 0.05f + 0.0005f);

            // This high-pass needs the previous input, so previousInput must be replaced after it.
            // Its rectified output, limited to 1, feeds a slow average that sets the noise level.
            const float h = 0.93f * highPass + x - previousInput;
            highPass = h;
            previousInput = x;
            breathEnvelope = std::min(std::abs(h) * 6.0f, 1.0f) * 0.001f + 0.999f * breathEnvelope;

            phase = phase + glidedPitch / sr;
            if (phase >= 1.0f)
                phase -= 1.0f;
            float v;
            if (carrier == 1)
                v = phase < 0.5f ? 1.0f : -1.0f;
            else if (carrier == 2)
            {
                // The second sawtooth, an octave lower, advances for carrier 2 alone; after
                // another carrier was in use it resumes at the phase where it stopped.
                subPhase = subPhase + (glidedPitch * 0.5f) / sr;
                if (subPhase >= 1.0f)
                    subPhase -= 1.0f;
                v = (2.0f * phase - 1.0f) * 0.7f + (2.0f * subPhase - 1.0f) * 0.5f;
            }
            else
                v = 2.0f * phase - 1.0f;

            // The unsigned product wraps modulo 2^32, as intended for this generator. It steps
            // once per processed sample, also when breath is 0, so the sequence does not depend on
            // the parameters. The low 31 bits are scaled to the range -1 to 1.
            noise = noise * 1103515245u + 12345u;
            const float n = (float)(noise & 0x7fffffffu) * (1.0f / 1073741824.0f) - 1.0f;
            v = n * (breathEnvelope * 1.2f + 0.25f) * breath + v;

            float sum = 0.0f;
            for (auto& b : bands)
            {
                // The input and the carrier run through the same coefficients with separate
                // states. In both filters the first state has to take the old second state before
                // that is overwritten.
                const float y = b.b0 * x + b.modS1;
                b.modS1 = -b.a1 * y + b.modS2;
                b.modS2 = b.b2 * x - b.a2 * y;
                const float level = std::abs(y);
                // The level compares with the envelope from before this sample, which selects the
                // attack or the release coefficient.
                if (level > b.envelope)
                    b.envelope = level * (1.0f - attack) + attack * b.envelope;
                else
                    b.envelope = level * (1.0f - release) + release * b.envelope;

                const float yc = b.b0 * v + b.carS1;
                b.carS1 = -b.a1 * yc + b.carS2;
                b.carS2 = b.b2 * v - b.a2 * yc;
                sum = sum + 2.0f * yc * b.envelope;
            }

            // The drive into tanh is 0.96 at bright 0 and 1.6 at bright 1; tanh keeps the wet
            // signal within -1 to 1.
            const float wet = std::tanh((bright * 0.8f + 1.2f) * sum * 0.8f);
            for (int k = 0; k < m; ++k)
                block.setSample(k, i, dry * block.getSample(k, i) + mix * wet);
        }
    }

  private:
    struct Band
    {
        float b0, b2, a1, a2;
        float modS1, modS2, carS1, carS2;
        float envelope;
    };

    double sampleRate = 44100.0;
    int numChannels = 2;
    bool enabled = false;
    int carrier = 0;
    float mix = 1.0f, dry = 0.15f, bright = 0.5f, breath = 0.35f, glide = 0.3f;
    Band bands[14] = {};
    float attack = 0.0f, release = 0.0f, trackerCoefficient = 0.0f;
    float lowPass = 0.0f, previousLowPass = 0.0f;
    int counter = 0;
    float trackedPitch = 110.0f, glidedPitch = 110.0f;
    float phase = 0.0f, subPhase = 0.0f;
    float highPass = 0.0f, previousInput = 0.0f, breathEnvelope = 0.0f;
    std::uint32_t noise = 12345u;
};

// Makes a square wave an octave down by flipping a sign once per cycle of the low-passed input, so
// a full cycle of the square takes two of the input: 110 Hz in gives 55 Hz. The input's envelope
// sets its height, a gate silences it, and a tone filter shapes it.
class ReferenceOctaver
{
  public:
    void prepare(double rate, int channels)
    {
        sampleRate = rate;
        numChannels = channels;
        attack = (float)std::exp(-1.0 / (rate * 0.003));
        release = (float)std::exp(-1.0 / (rate * 0.06));
        envelope = lowPass = sub = toneLowPass = 0.0f;
        sign = 1.0f;
        latched = 0;
    }

    // The coefficients depend on the sample rate, so prepare has to come first.
    void updateParameters(const Octaver::Parameters& p)
    {
        const float sr = (float)sampleRate;
        level = p.level;
        dry = p.dry;
        tone = p.tone;
        const int range = (int)p.range;
        // Divided by 2 pi, the three values are corners of 120, 260 and 520 Hz. Any range other
        // than 0 and 1 takes the last.
        const float k = range == 0 ? -753.98224f : range == 1 ? -1633.6282f : -3267.2563f;
        lowPassCoefficient = 1.0f - std::exp(k / sr);
        // The corner runs from 140 Hz at tone 0 to 1800 Hz at tone 1.
        toneCoefficient = 1.0f - std::exp((tone * tone * 1660.0f + 140.0f) * (-6.2831855f) / sr);
        // From decibels to a linear level: -20 becomes 0.1, -80 becomes 0.0001.
        gate = std::pow(10.0f, p.gate / 20.0f);
        // The threshold is 0.022 at sens 0 and 0.002 at sens 1.
        hysteresis = (1.0f - p.sens) * 0.02f + 0.002f;
        enabled = p.on > 0.5f;
    }

    void process(juce::AudioBuffer<float>& block)
    {
        const int m = std::min(block.getNumChannels(), numChannels);
        if (!enabled || m < 1)
            return;
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            float x = block.getSample(0, i);
            if (m > 1)
                x = (block.getSample(0, i) + block.getSample(1, i)) * 0.5f;

            const float r = std::abs(x) > envelope ? attack : release;
            envelope = (1.0f - r) * std::abs(x) + r * envelope;
            lowPass = lowPass + (x - lowPass) * lowPassCoefficient;
            // After a flip the low-passed input must fall below the negative threshold before
            // another flip can happen. Ripple between the two thresholds therefore does not flip
            // the sign.
            if (latched == 0 && lowPass > hysteresis)
            {
                sign = -sign;
                latched = 1;
            }
            if (latched == 1 && lowPass < -hysteresis)
                latched = 0;
            const float open = envelope > gate ? 1.0f : 0.0f;
            // Moving 1 % of the way per sample rounds both the edges of the square and the opening
            // and closing of the gate.
            sub = sub + (envelope * sign * open - sub) * 0.01f;
            toneLowPass = toneLowPass + (sub - toneLowPass) * toneCoefficient;
            // Tone blends from the filtered sub alone at 0 to the full sub at 1.
            const float wet = ((sub - toneLowPass) * tone + toneLowPass) * level * 2.0f;
            for (int k = 0; k < m; ++k)
                block.setSample(k, i, block.getSample(k, i) * dry + wet);
        }
    }

  private:
    double sampleRate = 44100.0;
    int numChannels = 2;
    bool enabled = false;
    float attack = 0.0f, release = 0.0f;
    float envelope = 0.0f, lowPass = 0.0f, sub = 0.0f, toneLowPass = 0.0f, sign = 1.0f;
    int latched = 0;
    float lowPassCoefficient = 0.0f, toneCoefficient = 0.0f, tone = 0.45f;
    float gate = 0.0f, hysteresis = 0.01f, level = 0.8f, dry = 1.0f;
};

// One second-order filter section, low-pass or high-pass, that starts out passing its input
// through unchanged.
struct ReferenceSection
{
    // Sets the coefficients and leaves z1 and z2 alone, so the filter can be redesigned between
    // two samples while sound runs through it.
    void design(bool highPass, float cutoff, float q, float sr)
    {
        // Very low q values are raised to 0.3, and the cutoff is held between 20 Hz and 0.45 of
        // the sample rate, which is 21600 Hz at 48000.
        const float qe = q > 0.3f ? q : 0.3f;
        float f = cutoff < 20.0f ? 20.0f : std::min(cutoff, 0.45f * sr);
        const float w = 6.2831855f * f / sr;
        const float cs = std::cos(w);
        const float alpha = std::sin(w) / (2.0f * qe);
        const float a0 = 1.0f + alpha;
        if (highPass)
        {
            b0 = b2 = ((1.0f + cs) * 0.5f) / a0;
            b1 = -(1.0f + cs) / a0;
        }
        else
        {
            b0 = b2 = ((1.0f - cs) * 0.5f) / a0;
            b1 = (1.0f - cs) / a0;
        }
        a1 = -2.0f * cs / a0;
        a2 = (1.0f - alpha) / a0;
    }

    float step(float x)
    {
        const float y = b0 * x + z1;
        // z1 takes the old z2, so these two lines cannot change places.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f, z1 = 0.0f, z2 = 0.0f;
};

// Sends each channel through a high-pass, a low-pass and a tanh drive, with the corners and the
// drive taken from a preset row. Presets with a sweep redesign the low-pass for each sample.
class ReferenceFilterz
{
  public:
    void prepare(double rate, int channels)
    {
        sampleRate = rate;
        numChannels = channels;
        lfoPhase = 0.0f;
    }

    void updateParameters(const Filterz::Parameters& p)
    {
        struct Row
        {
            float hp, lp, drive, q, sweep;
        };
        static const Row rows[7] = {{90, 9000, 0.55f, 0.7f, 0},    {400, 2800, 0.25f, 0.9f, 0},
                                    {300, 1800, 0.15f, 2.5f, 600}, {120, 700, 0.1f, 0.7f, 0},
                                    {200, 1200, 0.1f, 1.4f, 120},  {500, 3500, 0.75f, 1.1f, 0},
                                    {150, 7500, 0.45f, 0.7f, 0}};
        const int index = (int)p.preset;
        // An index outside 0 to 5 selects the last row, so presets 6 and 7 sound alike.
        const Row& row = rows[index >= 0 && index <= 5 ? index : 6];
        // Colour 0.5 leaves the corners of the row as they are. Colour 1 multiplies them by 1.4
        // and 1.6, colour 0 by 0.6 and 0.4.
        const float k = 2.0f * (p.colour - 0.5f);
        const float hp = (1.0f + 0.4f * k) * row.hp;
        const float lp = row.lp * (1.0f + 0.6f * k);
        drive = p.drive * 0.7f + row.drive;
        q = row.q;
        sweepDepth = row.sweep;
        sweepCentre = lp;
        mix = p.mix;
        motion = p.motion;
        for (int ch = 0; ch < 2; ++ch)
        {
            highPass[ch].design(true, hp, q, (float)sampleRate);
            // Without a sweep this design stays in force until the next update; with one, process
            // replaces it before the first sample is filtered.
            lowPass[ch].design(false, lp, q, (float)sampleRate);
        }
    }

    void process(juce::AudioBuffer<float>& block)
    {
        const int n = std::min(numChannels, block.getNumChannels());
        const float sr = (float)sampleRate;
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            if (sweepDepth != 0.0f)
            {
                lfoPhase += 0.6f / sr;
                if (lfoPhase >= 1.0f)
                    lfoPhase -= 1.0f;
                // For preset 2 at colour 0.5 and motion 1 the cutoff swings between 1200 and 2400
                // Hz, 0.6 times a second.
                const float cutoff =
                    sweepDepth * std::sin(6.2831855f * lfoPhase) * motion + sweepCentre;
                lowPass[0].design(false, cutoff, q, sr);
                if (n != 1)
                    lowPass[1].design(false, cutoff, q, sr);
            }
            // There are sections for two channels; further channels pass through untouched.
            for (int ch = 0; ch < std::min(n, 2); ++ch)
            {
                const float x = block.getSample(ch, i);
                const float l = lowPass[ch].step(highPass[ch].step(x));
                // A drive of 0.25 multiplies by 3 before tanh and by about 0.73 after it, so the
                // louder input does not raise the output as much.
                block.setSample(ch, i,
                                mix * std::tanh((1.0f + 8.0f * drive) * l) *
                                        (1.0f / (1.0f + 1.5f * drive)) +
                                    (1.0f - mix) * x);
            }
        }
    }

  private:
    double sampleRate = 44100.0;
    int numChannels = 2;
    ReferenceSection highPass[2], lowPass[2];
    float mix = 1.0f, motion = 0.0f, drive = 0.3f, q = 0.7f;
    float sweepDepth = 0.0f, sweepCentre = 8000.0f, lfoPhase = 0.0f;
};

// A delay with one line per channel and a shared, gliding delay time. The read position is
// fractional and is interpolated between two neighbouring samples. Depending on the mode, the
// feedback is filtered and saturated on its way back into the line.
class ReferenceDelay
{
  public:
    void prepare(double rate, int channels)
    {
        sampleRate = rate;
        numChannels = channels;
        lineLength = (int)(2.5 * rate) + 8;
        lines.assign((size_t)channels, std::vector<float>((size_t)lineLength, 0.0f));
        writePositions.assign((size_t)channels, 0);
        tones.assign((size_t)channels, 0.0f);
        counters.assign((size_t)channels, 0.0f);
        // Zero marks the delay time as not yet set: the first updateParameters jumps to its
        // target, and later ones glide there.
        currentDelay = 0.0f;
        wowPhase = 0.0;
    }

    void updateParameters(const DelayUnit::Parameters& p)
    {
        static const float beats[7] = {1.0f, 0.5f, 0.75f, 1.0f / 3.0f, 0.25f, 1.5f, 2.0f};
        float ms = p.time;
        if (p.sync > 0.5f)
        {
            const int index = std::min(std::max((int)p.division, 0), 6);
            // At 120 bpm a beat is 500 ms, so division 2 gives 375 ms, or 18000 samples at 48000
            // Hz.
            ms = (float)(60000.0 / p.bpm) * beats[index];
            ms = std::min(std::max(ms, 20.0f), 2000.0f);
        }
        const float s = (float)(ms * 0.001 * sampleRate);
        // The upper limit keeps the read position clear of the write position after the wrap: at
        // 48000 Hz the line has 120008 samples and the longest target is 120004.
        targetDelay = s < 1.0f ? 1.0f : std::min(s, (float)(lineLength - 4));
        if (currentDelay <= 0.0f)
            currentDelay = targetDelay;
        feedback = std::min(std::max(p.feedback, 0.0f), 0.95f);
        mix = clampUnit(p.mix);
        mode = (int)p.mode;
        if (mode < 0 || mode > 3)
            mode = 0;
    }

    void process(juce::AudioBuffer<float>& block)
    {
        const int channels = std::min(numChannels, block.getNumChannels());
        for (int s = 0; s < block.getNumSamples(); ++s)
        {
            // The glide is per sample, not per block, so the block size has no influence on it.
            currentDelay += (targetDelay - currentDelay) * 0.0008f;
            float d = currentDelay;
            if (mode == 2)
            {
                wowPhase += 4.39822971502571 / sampleRate;
                if (wowPhase > 6.283185307179586)
                    wowPhase -= 6.283185307179586;
                // The delay swings by 0.9 ms either way, 43.2 samples at 48000 Hz, about 0.7 times
                // a second. The phase is kept in double, and the sum is narrowed to float only
                // after the multiplication.
                d = currentDelay + (float)(sampleRate * 0.0009 * std::sin(wowPhase));
            }
            for (int ch = 0; ch < channels; ++ch)
            {
                auto& line = lines[(size_t)ch];
                const float x = block.getSample(ch, s);
                const int w = writePositions[(size_t)ch];
                float r;
                if (mode == 3)
                {
                    float& k = counters[(size_t)ch];
                    r = (float)w - k;
                    k = k + 1.0f;
                    if (k >= d)
                        k -= d;
                }
                else
                    r = (float)w - d;
                while (r < 0.0f)
                    r += (float)lineLength;
                int i = (int)r;
                const float f = r - (float)i;
                i %= lineLength; // a read index one past the end wraps to the start
                const float y =
                    line[(size_t)i] + (line[(size_t)((i + 1) % lineLength)] - line[(size_t)i]) * f;
                // The output takes y, while the line gets v. The tone filter and saturation thus
                // act on the feedback alone: the first repeat is plain and later ones are coloured
                // again on each pass.
                float v = y;
                if (mode == 1 || mode == 2)
                {
                    float& tone = tones[(size_t)ch];
                    tone += (y - tone) * 0.28f;
                    v = mode == 2 ? std::tanh(1.4f * tone) * 0.8f : tone;
                }
                line[(size_t)w] = x + v * feedback;
                writePositions[(size_t)ch] = (w + 1) % lineLength;
                block.setSample(ch, s, (1.0f - mix) * x + mix * y);
            }
        }
    }

  private:
    double sampleRate = 44100.0;
    int numChannels = 2;
    int lineLength = 0;
    int mode = 0;
    std::vector<std::vector<float>> lines;
    std::vector<int> writePositions;
    std::vector<float> tones, counters;
    float currentDelay = 0.0f, targetDelay = 4410.0f, feedback = 0.35f, mix = 0.3f;
    double wowPhase = 0.0;
};

// Records into a six-second ring and plays it from a read position moved by hand or by a pattern,
// with a smoothed fader on top. Off, nothing is recorded either.
class ReferenceScratcher
{
  public:
    void prepare(double rate, int channels)
    {
        sampleRate = rate;
        numChannels = channels;
        length = (int)(6.0 * rate);
        rings.assign((size_t)channels, std::vector<float>((size_t)length, 0.0f));
        writePosition = 0;
        readPosition = previousOffset = patternPhase = 0.0f;
        faderLevel = 1.0f;
    }

    void updateParameters(const Scratcher::Parameters& p)
    {
        enabled = p.on > 0.5f;
        mode = (int)p.mode;
        pattern = (int)p.pattern;
        jog = p.jog;
        fader = p.fader;
        depth = p.depth;
        dry = p.dry;
        // Four beats in samples: 96000 at 120 bpm and 48000 Hz. The bars choice makes that 48000,
        // 96000, 192000 or 384000.
        float period = (float)(p.sampleRate * 60.0 / p.bpm * 4.0);
        const int bars = (int)p.bars;
        period *= bars == 0 ? 0.5f : bars == 1 ? 1.0f : bars == 2 ? 2.0f : 4.0f;
        // A period of at least one sample keeps the phase step at 1 or less, so one subtraction
        // wraps it.
        periodSamples = period > 1.0f ? period : 1.0f;
    }

    void process(juce::AudioBuffer<float>& block)
    {
        if (!enabled)
            return;
        const int n = std::min(numChannels, block.getNumChannels());
        // In mode 0 the read position advances one sample per sample by itself; in the other modes
        // only the jog movement drives it.
        const float base = mode == 0 ? 1.0f : 0.0f;
        const float jogScale = (float)(0.05 * sampleRate);
        for (int s = 0; s < block.getNumSamples(); ++s)
        {
            // The input has to be captured here, before the output overwrites the same sample of
            // the block further down.
            for (int ch = 0; ch < n; ++ch)
                rings[(size_t)ch][(size_t)writePosition] = block.getSample(ch, s);
            writePosition += 1;
            if (writePosition == length)
                writePosition = 0;

            patternPhase += 1.0f / periodSamples;
            if (patternPhase >= 1.0f)
                patternPhase -= 1.0f;

            const float phi = patternPhase;
            const float angle = (phi + phi) * 3.1415927f;
            // Pattern 0 leaves the movement and the fader to the jog and fader parameters; the
            // patterns below replace both.
            float m = jog;
            float g = fader;
            if (pattern == 1)
            {
                m = 0.8f * std::sin(angle);
                g = 1.0f;
            }
            else if (pattern == 2)
            {
                m = phi < 0.5f ? 0.9f * std::sin(angle * 2.0f) : 0.0f;
                g = phi < 0.5f ? 1.0f : 0.0f;
            }
            else if (pattern == 3)
            {
                m = 0.7f * std::sin(angle);
                // Opens and closes over eight steps per period: at phase 0.3 this is step 2, even
                // and open; at 0.4 it is step 3, closed.
                g = (int)std::floor(8.0f * phi) % 2 == 0 ? 1.0f : 0.0f;
            }
            else if (pattern == 4)
            {
                m = 0.85f * std::sin(angle);
                const float sixteenths = 16.0f * phi;
                // Open for the first half of each sixteenth, down to 0.1 for the rest: phase 0.1
                // is 1.6 sixteenths, past the half, so 0.1.
                g = sixteenths - std::floor(sixteenths) < 0.5f ? 1.0f : 0.1f;
            }
            else if (pattern >= 5)
            {
                m = 0.6f * std::sin(angle * 6.0f);
                g = 1.0f;
            }

            m = m * depth;
            const float offset = m * jogScale;
            // The change of the offset is added, not the offset itself. With the movement stepping
            // from 0 to 0.5 at 48000 Hz, the read position jumps by 1200 samples once and then
            // moves on by 0.5 per sample plus the base.
            float r = (offset - previousOffset) + base + m + readPosition;
            previousOffset = offset;
            if (r >= (float)length)
                r -= (float)length;
            if (r < 0.0f)
                r += (float)length;
            readPosition = r;

            int i0 = (int)std::floor(r);
            const float f = r - (float)i0;
            // A tiny negative position plus the length can round to the length itself, which would
            // index one past the end of the ring.
            if (i0 == length)
                i0 = 0;
            const int i1 = i0 + 1 == length ? 0 : i0 + 1;

            // The fader moves 2 % of the way per sample, so a pattern that switches between open
            // and closed does not step the output.
            faderLevel += (g - faderLevel) * 0.02f;
            for (int ch = 0; ch < n; ++ch)
            {
                const auto& ring = rings[(size_t)ch];
                const float x = block.getSample(ch, s);
                block.setSample(
                    ch, s,
                    faderLevel * (ring[(size_t)i0] * (1.0f - f) + ring[(size_t)i1] * f) + dry * x);
            }
        }
    }

  private:
    double sampleRate = 44100.0;
    int numChannels = 2;
    bool enabled = false;
    int length = 0, writePosition = 0, mode = 1, pattern = 0;
    std::vector<std::vector<float>> rings;
    float readPosition = 0.0f, previousOffset = 0.0f, jog = 0.0f, fader = 1.0f, depth = 0.5f;
    float dry = 0.0f, patternPhase = 0.0f, faderLevel = 1.0f, periodSamples = 44100.0f;
};

// ---------------------------------------------------------------------------
// Input and harness

// A sung glide with vibrato fading out, digital silence, a quiet hiss, a loud sweep from
// 40 Hz to 3 kHz, clicks and noise bursts, and a two-voice chord; every
// channel differs a little from the others.
juce::AudioBuffer<float> variedInput(double rate, double seconds, int channels)
{
    const int length = (int)(seconds * rate);
    juce::AudioBuffer<float> out(channels, length);
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random(2024);
    const double twoPi = 6.283185307179586;
    double phaseA = 0.0, phaseB = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // The sections repeat every 3.5 seconds: a run of 4 seconds hears all of them and the
        // start of the glide again, a run of 7 seconds hears them twice.
        const double section = std::fmod(t, 3.5);
        double v = 0.0;
        if (section < 1.0)
        {
            const double f =
                150.0 * std::pow(2.0, section * 1.4 + 0.3 * std::sin(twoPi * 5.5 * t) / 12.0);
            // Adding up the phase keeps the wave continuous while its frequency changes. The glide
            // rises from 150 to about 396 Hz, with a vibrato of 0.3 semitones.
            phaseA += f / rate;
            // Fades through the pitch analysis' level gate.
            for (int k = 1; k <= 8; ++k)
                v += std::pow(0.02, section) * 0.35 / k * std::sin(twoPi * k * phaseA);
        }
        else if (section < 1.2)
            v = 0.0;
        else if (section < 1.4)
            v = 0.003 * (random.nextDouble() - 0.5);
        else if (section < 2.2)
        {
            const double f = 40.0 * std::pow(75.0, (section - 1.4) / 0.8);
            phaseA += f / rate;
            v = 0.95 * std::sin(twoPi * phaseA);
        }
        else if (section < 2.7)
        {
            v = (i % 1500 == 0) ? 0.9 : 0.0;
            if (std::fmod(section, 0.1) < 0.03)
                v += 0.6 * (random.nextDouble() - 0.5);
        }
        else
        {
            phaseA += 220.0 / rate;
            phaseB += 277.18 / rate;
            v = 0.3 * std::sin(twoPi * phaseA) + 0.25 * std::sin(twoPi * phaseB);
        }

        // The differing gain and the slow 3 Hz wave expose a stage that mixes up channels or their
        // states. During the silent section only channel 0 gets exact zeros.
        for (int ch = 0; ch < channels; ++ch)
            out.setSample(ch, i,
                          (float)(v * (1.0 - 0.2 * ch)) +
                              (float)(0.002 * ch * std::sin(twoPi * 3.0 * t)));
    }
    return out;
}

// Block sizes a host might use, and some it should not: empty, single
// samples, and blocks longer than the pitch analysis window.
constexpr int blockSizes[] = {64, 1, 512, 2300, 17, 128, 0, 4500, 333, 256};

// Keeps the channel count given to prepare apart from that of the buffer, since a stage must cope
// when they differ.
struct Layout
{
    double sampleRate;
    int preparedChannels;
    int bufferChannels;
};

void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.sampleRate << " Hz, " << l.preparedChannels << " prepared, " << l.bufferChannels
        << " in the buffer";
}

// The last layout has one channel more in the buffer than was prepared. All buffer channels are
// compared, so that extra one is covered too.
const Layout layouts[] = {{48000.0, 2, 2}, {44100.0, 1, 1}, {48000.0, 2, 3}};

// Comparing bits tells 0.0 from -0.0, which == would not, and lets identical NaNs count as equal.
std::uint32_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Runs stage and reference side by side. settings(block) gives the raw values
// for that block and whether the pipeline would run the stage.
template <typename Stage, typename Reference, typename Settings>
void expectBitIdentical(const Layout& layout, double seconds, Settings settings)
{
    Stage stage;
    Reference reference;
    stage.prepare(layout.sampleRate, layout.preparedChannels);
    reference.prepare(layout.sampleRate, layout.preparedChannels);

    const auto input = variedInput(layout.sampleRate, seconds, layout.bufferChannels);
    int position = 0;
    // The block number drives the settings and the position ends the loop. An empty block leaves
    // the position as it is, but b still moves on to the next size.
    for (int b = 0; position < input.getNumSamples(); ++b)
    {
        // The last block is cut to what is left: 4 seconds at 48000 Hz end with 2425 samples where
        // 4500 were due.
        const int n = std::min(blockSizes[(size_t)b % std::size(blockSizes)],
                               input.getNumSamples() - position);
        // Both sides work in place, so each gets its own copy of the input.
        juce::AudioBuffer<float> fast(layout.bufferChannels, n);
        juce::AudioBuffer<float> plain(layout.bufferChannels, n);
        for (int ch = 0; ch < layout.bufferChannels; ++ch)
        {
            fast.copyFrom(ch, 0, input, ch, position, n);
            plain.copyFrom(ch, 0, input, ch, position, n);
        }

        bool on = true;
        const auto p = settings(b, layout.sampleRate, on);
        // Parameters reach both sides in blocks that are off too, as a stage may change state
        // while taking them.
        stage.updateParameters(p);
        reference.updateParameters(p);
        if (on)
        {
            stage.process(fast);
            reference.process(plain);
        }

        // ASSERT_EQ returns from this function at the first difference, which is the useful one:
        // stages with feedback carry an error on into the samples after it.
        for (int ch = 0; ch < layout.bufferChannels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(bitsOf(fast.getSample(ch, i)), bitsOf(plain.getSample(ch, i)))
                    << "block " << b << ", channel " << ch << ", sample " << position + i << ": "
                    << fast.getSample(ch, i) << " against " << plain.getSample(ch, i);
        position += n;
    }
}

class BitExactOptimisationTest : public ::testing::TestWithParam<Layout>
{
};

// ---------------------------------------------------------------------------
// Stages

// Raw values for block b: a stage now and then off, choices and levels
// changing from block to block.
Autotune::Parameters autotuneSettings(int b, double, bool& on)
{
    Autotune::Parameters p;
    p.on = (b % 11 == 10) ? 0.0f : 1.0f; // now and then off: the state must freeze
    on = p.on > 0.5f;
    p.key = (float)((b / 3) % 12);
    p.scale = (float)((b / 5) % 4); // 3 lies outside the list
    p.speed = (float)(b % 7) / 6.0f;
    // The four values are 1, 0, 0.74 and 1.11; the last lies above the range, so clamping is
    // tested as well.
    p.mix = b % 4 == 0 ? 1.0f : (b % 4 == 1 ? 0.0f : 0.37f * (float)(b % 4));
    return p;
}

Vocoder::Parameters vocoderSettings(int b, double, bool& on)
{
    Vocoder::Parameters p;
    p.on = (b % 9 == 8) ? 0.0f : 1.0f;
    on = p.on > 0.5f;
    // Carrier 3 has no branch of its own in the reference and plays as the plain sawtooth.
    p.carrier = (float)((b / 4) % 4);
    p.glide = (float)(b % 5) / 4.0f;
    p.breath = (float)(b % 3) / 2.0f;
    p.bright = (float)(b % 6) / 5.0f;
    p.dry = b % 2 == 0 ? 0.15f : 1.0f;
    // With mix 0 the output shows nothing of the wet path, but its state runs on and must match
    // when the mix returns to 0.8.
    p.mix = b % 3 == 0 ? 0.0f : 0.8f;
    return p;
}

TEST_P(BitExactOptimisationTest, Autotune)
{
    expectBitIdentical<Autotune, ReferenceAutotune>(GetParam(), 4.0, autotuneSettings);
}

TEST_P(BitExactOptimisationTest, Vocoder)
{
    expectBitIdentical<Vocoder, ReferenceVocoder>(GetParam(), 4.0, vocoderSettings);
}

TEST_P(BitExactOptimisationTest, Octaver)
{
    expectBitIdentical<Octaver, ReferenceOctaver>(GetParam(), 4.0,
                                                  [](int b, double, bool& on)
                                                  {
                                                      Octaver::Parameters p;
                                                      p.on = (b % 8 == 7) ? 0.0f : 1.0f;
                                                      on = p.on > 0.5f;
                                                      // Range 3 is outside the named cases and takes the
                                                      // same corner as 2.
                                                      p.range = (float)((b / 3) % 4);
                                                      // Steps the gate from -80 to -20 dB, so that it
                                                      // opens and closes at different input levels.
                                                      p.gate = -80.0f + 6.0f * (float)(b % 11);
                                                      p.sens = (float)(b % 5) / 4.0f;
                                                      p.tone = (float)(b % 7) / 6.0f;
                                                      p.dry = b % 2 == 0 ? 1.0f : 0.3f;
                                                      p.level = (float)(b % 4) / 3.0f;
                                                      return p;
                                                  });
}

TEST_P(BitExactOptimisationTest, Filterz)
{
    expectBitIdentical<Filterz, ReferenceFilterz>(GetParam(), 4.0,
                                                  [](int b, double, bool& on)
                                                  {
                                                      Filterz::Parameters p;
                                                      // The on state goes to the harness alone here: in
                                                      // every tenth block neither side is processed.
                                                      on = b % 10 != 9;
                                                      // The sweeping presets come up most.
                                                      const float presets[] = {2, 4, 0, 2, 1,
                                                                               4, 3, 5, 6, 7};
                                                      // Each preset stays for two blocks, so a change of
                                                      // row and a continued sweep both occur.
                                                      p.preset = presets[(b / 2) % 10];
                                                      p.colour = (float)(b % 5) / 4.0f;
                                                      p.drive = (float)(b % 3) / 2.0f;
                                                      p.motion = (float)(b % 4) / 3.0f;
                                                      p.mix = b % 6 == 0 ? 0.0f : 0.9f;
                                                      return p;
                                                  });
}

TEST_P(BitExactOptimisationTest, DelayUnit)
{
    expectBitIdentical<DelayUnit, ReferenceDelay>(
        GetParam(), 4.0,
        [](int b, double, bool& on)
        {
            DelayUnit::Parameters p;
            on = b % 12 != 11;
            p.mode = (float)((b / 6) % 5); // 4 plays as Digital
            // The jumps between 350, 20 and 1900 ms keep the delay time gliding across blocks, in
            // both directions.
            p.time = b % 13 < 6 ? 350.0f : (b % 13 < 10 ? 20.0f : 1900.0f);
            // Alternates every nine blocks between the free time and the one derived from tempo
            // and division.
            p.sync = (b / 9) % 2 == 0 ? 0.0f : 1.0f;
            p.division = (float)(b % 7);
            p.bpm = 90.0 + 10.0 * (b % 5);
            p.feedback = (float)(b % 4) * 0.3f; // up to 0.9
            p.mix = (float)(b % 5) / 4.0f;
            return p;
        });
}

TEST_P(BitExactOptimisationTest, Scratcher)
{
    // Longer than the six-second ring, so play-through reads captured audio.
    expectBitIdentical<Scratcher, ReferenceScratcher>(
        GetParam(), 7.0,
        [](int b, double rate, bool& on)
        {
            Scratcher::Parameters p;
            p.on = (b % 9 == 8) ? 0.0f : 1.0f;
            on = p.on > 0.5f;
            // One mode in three plays through by itself; the choice is held for ten blocks, one
            // pass over the block sizes.
            p.mode = (float)((b / 10) % 3);
            p.pattern = (float)((b / 3) % 7); // 6 plays as Scribble
            p.jog = -1.0f + 0.25f * (float)(b % 9);
            p.fader = (float)(b % 3) / 2.0f;
            p.depth = (float)(b % 5) / 4.0f;
            p.dry = b % 2 == 0 ? 0.0f : 0.5f;
            p.bars = (float)(b % 4);
            p.bpm = 100.0 + 20.0 * (b % 4);
            // The pattern's period is worked out from this field rather than from the rate given
            // to prepare, which is why the settings functions are handed the rate.
            p.sampleRate = rate;
            return p;
        });
}

INSTANTIATE_TEST_SUITE_P(Layouts, BitExactOptimisationTest, ::testing::ValuesIn(layouts));

// ---------------------------------------------------------------------------
// Vector paths: the same class on a wider instruction set against itself on
// the plain one.

template <typename Stage, VectorPath path>
struct OnPath : Stage
{
    // Choosing the path in the constructor lets expectBitIdentical create the stage like any
    // other, with the path set before prepare runs.
    OnPath() { this->useVectorPath(path); }
};

struct PathCase
{
    VectorPath path;
    Layout layout;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << (c.path == VectorPath::avx512 ? "AVX-512" : c.path == VectorPath::avx2 ? "AVX2" : "SSE2")
        << ", ";
    PrintTo(c.layout, os);
}

class VectorPathTest : public ::testing::TestWithParam<PathCase>
{
  protected:
    // When the processor cannot run the requested path, supportedVectorPath answers with another
    // one. The test is then skipped, as it would otherwise pass without having run that path.
    void SetUp() override
    {
        if (supportedVectorPath(GetParam().path) != GetParam().path)
            GTEST_SKIP() << "this processor lacks the instruction set";
    }

    template <typename Stage, typename Settings>
    void expectSameAsScalar(double seconds, Settings settings)
    {
        using Scalar = OnPath<Stage, VectorPath::scalar>;
        // The path is a template argument, so the value known at run time has to be turned into
        // one of three instantiations. The scalar version of the same class stands where the
        // reference stands in the tests above.
        const auto& c = GetParam();
        if (c.path == VectorPath::avx512)
            expectBitIdentical<OnPath<Stage, VectorPath::avx512>, Scalar>(c.layout, seconds,
                                                                          settings);
        else if (c.path == VectorPath::avx2)
            expectBitIdentical<OnPath<Stage, VectorPath::avx2>, Scalar>(c.layout, seconds, settings);
        else
            expectBitIdentical<OnPath<Stage, VectorPath::sse2>, Scalar>(c.layout, seconds, settings);
    }
};

TEST_P(VectorPathTest, AutotuneMatchesItsScalarPath)
{
    // Using the settings of the reference test puts both comparisons over the same blocks and
    // parameter changes.
    expectSameAsScalar<Autotune>(4.0, autotuneSettings);
}

TEST_P(VectorPathTest, VocoderMatchesItsScalarPath)
{
    expectSameAsScalar<Vocoder>(4.0, vocoderSettings);
}

TEST(VectorPathChoice, WidestPathIsTakenAndAMissingOneFallsBack)
{
    Vocoder vocoder;
    // A new stage takes the widest path by itself, so the reference tests above run on whichever
    // that is on the machine at hand.
    EXPECT_EQ(vocoder.getVectorPath(), widestVectorPath());
    vocoder.useVectorPath(VectorPath::scalar);
    EXPECT_EQ(vocoder.getVectorPath(), VectorPath::scalar);
    vocoder.useVectorPath(VectorPath::avx512);
    // A request for a path the processor lacks must end on the fallback, so this holds on machines
    // with and without AVX-512.
    EXPECT_EQ(vocoder.getVectorPath(), supportedVectorPath(VectorPath::avx512));
#if LUMIRO_X86_VECTOR_PATHS
    EXPECT_NE(widestVectorPath(), VectorPath::scalar);
#endif
}

std::vector<PathCase> pathCases()
{
    // Three paths by three layouts make nine cases. The scalar path is not among them, being what
    // the others are measured against.
    std::vector<PathCase> cases;
    for (const auto path : {VectorPath::sse2, VectorPath::avx2, VectorPath::avx512})
        for (const auto& layout : layouts)
            cases.push_back({path, layout});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PathsAndLayouts, VectorPathTest, ::testing::ValuesIn(pathCases()));
} // namespace
