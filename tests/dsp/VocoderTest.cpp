/*
 * Tests the vocoder stage both from its output and from its state fields: band filters, breath
 * noise, pitch tracker, carriers and mixing. A stage is prepared, given its parameters and then
 * run on a buffer that process() overwrites in place, so a test that needs the input afterwards
 * builds or copies it a second time. Most comparisons are exact, between two instances or against
 * a regenerated input, and so rely on equal state and equal order of arithmetic. The last test
 * instead runs the stage against a separate double-precision model, sample by sample, within a
 * small tolerance.
 */
#include "dsp/Vocoder.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <complex>
#include <vector>

namespace lumiro
{
namespace
{
constexpr double rate = 48000.0;

Vocoder makeVocoder(int channels, const Vocoder::Parameters& p = Vocoder::Parameters{},
                    double sr = rate)
{
    Vocoder v;
    v.prepare(sr, channels);
    v.updateParameters(p);
    return v;
}

// Deterministic, channel-distinct test signal: noise plus a tone per channel.
juce::AudioBuffer<float> makeSignal(int channels, int samples, int seed = 7)
{
    // The same arguments give the same samples, so tests call this twice to get an input and its
    // untouched copy. Noise is drawn channel by channel, which keeps channel 0 identical for any
    // channel count at a given length. The tone is laid out for 48000 Hz whatever rate the stage
    // runs at: processed at 8000 Hz, the 200 Hz tone acts as about 33 Hz. Samples stay within 0.4
    // + 0.2 = 0.6.
    juce::AudioBuffer<float> b(channels, samples);
    juce::Random random(seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample(ch, i,
                        0.4f * std::sin(6.2831853f * (200.0f + 90.0f * (float)ch) * (float)i /
                                        (float)rate) +
                            0.2f * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

juce::AudioBuffer<float> makeSine(float hz, int samples)
{
    return signals::bufferOf({signals::sine(hz, rate, samples, 0.5f)});
}

void expectSameChannel(const juce::AudioBuffer<float>& a, int chA,
                       const juce::AudioBuffer<float>& b, int chB)
{
    // The lengths must match first, as the loop bound comes from the first buffer alone. Samples
    // are compared with no tolerance, and the first difference ends the comparison.
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ(a.getSample(chA, i), b.getSample(chB, i)) << "sample " << i;
}
} // namespace

// ---------------------------------------------------------------------------
// Filter bank design

TEST(VocoderBank, CentreFrequenciesFollowTheTable)
{
    // The centres form a geometric series from 180 to 6500 Hz in 13 steps, a ratio of about
    // 1.3177: 180 * 1.3177 = 237.19. The tolerance of 0.006 just covers the rounding of the table
    // to two decimals.
    const float expected[Vocoder::numBands] = {180.00f,  237.19f,  312.54f,  411.84f,  542.68f,
                                               715.10f,  942.29f,  1241.66f, 1636.14f, 2155.95f,
                                               2840.91f, 3743.49f, 4932.82f, 6500.00f};
    for (int k = 0; k < Vocoder::numBands; ++k)
        EXPECT_NEAR(Vocoder::bandCentreHz(k), expected[k], 0.006f) << "band " << k;
}

TEST(VocoderBank, EachBandPeaksAtZeroDecibelsOnItsCentreWithQ4_5)
{
    Vocoder v = makeVocoder(2);
    for (int k = 0; k < Vocoder::numBands; ++k)
    {
        const auto c = v.bandCoefficients(k);
        // With b2 = -b0 and no b1 term the numerator is b0 * (1 - z^-2), which puts zeros at 0 Hz
        // and at half the sample rate.
        EXPECT_EQ(c.b2, -c.b0);
        const auto gainAt = [&](double hz)
        {
            // Evaluates the transfer function on the unit circle at the given frequency. The float
            // coefficients are widened first, so the result shows their error and not that of the
            // evaluation.
            const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
            const std::complex<double> z2 = z1 * z1;
            return std::abs(((double)c.b0 + (double)c.b2 * z2) /
                            (1.0 + (double)c.a1 * z1 + (double)c.a2 * z2));
        };
        const double fc = Vocoder::bandCentreHz(k);
        EXPECT_NEAR(gainAt(fc), 1.0, 1e-3) << "band " << k;
        // An octave away a Q of 4.5 leaves 1 / sqrt(1 + 4.5^2 * 1.5^2), about 0.147; the top
        // bands come out a little narrower, as the design is not prewarped.
        for (const double hz : {fc * 2.0, fc * 0.5})
        {
            EXPECT_LT(gainAt(hz), 0.16) << "band " << k << " at " << hz << " Hz";
            // The lower bound has to leave room for the top band. By the formulas in VocoderModel,
            // the 6500 Hz band has a gain of about 0.104 at 13000 Hz, against 0.136 at 3250 Hz.
            EXPECT_GT(gainAt(hz), 0.09) << "band " << k << " at " << hz << " Hz";
        }
    }
}

TEST(VocoderBank, BandsAboveHalfTheSampleRateStaySilentAndTheOutputStaysBounded)
{
    // Half of 8000 Hz lies below the bands at 4932.82 and 6500 Hz, half of 11025 Hz only below the
    // one at 6500 Hz, so both rates cover silent and working bands.
    for (const double sr : {8000.0, 11025.0})
    {
        Vocoder v = makeVocoder(1, Vocoder::Parameters{}, sr);
        for (int k = 0; k < Vocoder::numBands; ++k)
        {
            // Above half the rate the design formula turns unstable. For 6500 Hz at a rate of
            // 8000, sin(w) is -0.924, alpha is -0.103 and a2 becomes 1.229, which puts poles
            // outside the unit circle. All-zero coefficients keep such a band silent.
            const auto c = v.bandCoefficients(k);
            if (Vocoder::bandCentreHz(k) >= 0.5f * (float)sr)
                EXPECT_TRUE(c.b0 == 0.0f && c.b2 == 0.0f && c.a1 == 0.0f && c.a2 == 0.0f)
                    << sr << " Hz, band " << k;
            else
                EXPECT_GT(c.b0, 0.0f) << sr << " Hz, band " << k;
        }

        auto b = makeSignal(1, (int)sr * 4);
        v.process(b);
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_LE(std::abs(b.getSample(0, i)), 1.5f) << sr << " Hz, sample " << i;
        // The saturator limits the wet signal to 1 even when a band grows without bound, so the
        // output check alone could miss that. The envelopes sit before the saturator and would
        // show it.
        for (float e : v.bandEnvelope)
            EXPECT_LT(e, 2.0f) << sr << " Hz";
    }
}

// ---------------------------------------------------------------------------
// Breath noise

TEST(VocoderNoise, SequenceFromTheSeedIsFixed)
{
    // Each step multiplies the state by 1103515245, adds 12345 and maps the low 31 bits to the
    // range -1 to 1. From 12345 these bits are 1406932606; divided by 2^30 and less 1 this gives
    // 0.3103081.
    std::uint32_t state = 12345u;
    EXPECT_FLOAT_EQ(Vocoder::nextNoise(state), 0.3103081f);
    EXPECT_FLOAT_EQ(Vocoder::nextNoise(state), -0.39037138f);
    EXPECT_FLOAT_EQ(Vocoder::nextNoise(state), 0.34992123f);
}

TEST(VocoderNoise, AdvancesOncePerSampleFromTheSeedAfterPrepare)
{
    Vocoder v = makeVocoder(2);
    auto b = makeSignal(2, 64);
    // Moves the noise state away from the seed, so that the check after prepare() proves a reset.
    v.process(b);
    v.prepare(rate, 2);
    EXPECT_EQ(v.noiseState, 12345u);

    auto three = makeSignal(2, 3);
    v.process(three);
    // Three samples on two channels must cost three draws, not six: the noise belongs to the mono
    // carrier and not to a channel.
    std::uint32_t expected = 12345u;
    for (int i = 0; i < 3; ++i)
        Vocoder::nextNoise(expected);
    EXPECT_EQ(v.noiseState, expected);
}

// ---------------------------------------------------------------------------
// Pitch tracking and glide

TEST(VocoderPitch, SteadyTone220HzIsTrackedFromTheCrossingInterval)
{
    Vocoder v = makeVocoder(1);
    auto b = makeSine(220.0f, 48000);
    v.process(b);
    // A period of 220 Hz lasts 218.18 samples, and crossings are counted in whole samples, so an
    // interval is 218 or 219 long. The tracked pitch is therefore 220.18 or 219.18 Hz, never 220
    // itself, and the glide settles between the two.
    const float a = 48000.0f / 218.0f, c = 48000.0f / 219.0f;
    EXPECT_TRUE(v.trackedPitch == a || v.trackedPitch == c) << v.trackedPitch;
    EXPECT_GE(v.glidedPitch, c - 0.01f);
    EXPECT_LE(v.glidedPitch, a + 0.01f);
}

TEST(VocoderPitch, TonesOutsideTheRangeLeaveThePitchAt110Hz)
{
    // The periods are 1200 samples at 40 Hz and 32 at 1500 Hz. Both intervals must be rejected,
    // which leaves the starting pitch in place and gives the glide nothing to move toward.
    for (const float hz : {40.0f, 1500.0f})
    {
        Vocoder v = makeVocoder(1);
        auto b = makeSine(hz, 48000);
        v.process(b);
        EXPECT_EQ(v.trackedPitch, 110.0f) << hz << " Hz";
        EXPECT_EQ(v.glidedPitch, 110.0f) << hz << " Hz";
    }
}

TEST(VocoderPitch, GlideCoefficientRunsFromFastToSlowPerSample)
{
    struct Case
    {
        float glide, coefficient;
    };
    // The three points fit (1 - glide)^2 * 0.05 + 0.0005. The middle one tells the curve from a
    // straight line, which would give 0.0355 at 0.3 instead of 0.025.
    for (const Case c : {Case{0.0f, 0.0505f}, Case{0.3f, 0.025f}, Case{1.0f, 0.0005f}})
    {
        auto p = Vocoder::Parameters{};
        p.glide = c.glide;
        Vocoder v = makeVocoder(1, p);
        v.trackedPitch = 220.0f; // silence finds no crossing, so the target stays
        // A single sample makes the coefficient directly visible: at glide 0 the pitch goes from
        // 110 to 110 + 110 * 0.0505 = 115.555 Hz.
        juce::AudioBuffer<float> b(1, 1);
        b.clear();
        v.process(b);
        EXPECT_NEAR(v.glidedPitch, 110.0f + 110.0f * c.coefficient, 1e-4f) << "glide " << c.glide;
        EXPECT_EQ(v.trackedPitch, 220.0f);
    }
}

TEST(VocoderPitch, CrossingCounterSaturatesInLongSilenceAndStillResets)
{
    Vocoder v = makeVocoder(1);
    // Three samples reach the limit and the other 13 must hold it. Counting on would overflow a
    // signed int, which is undefined behaviour.
    v.samplesSinceCrossing = INT_MAX - 3;
    juce::AudioBuffer<float> b(1, 16);
    b.clear();
    v.process(b);
    EXPECT_EQ(v.samplesSinceCrossing, INT_MAX);

    // The next upward crossing is rejected (far too long) but restarts the count.
    juce::AudioBuffer<float> one(1, 1);
    one.setSample(0, 0, 0.5f);
    v.process(one);
    EXPECT_EQ(v.samplesSinceCrossing, 0);
    EXPECT_EQ(v.trackedPitch, 110.0f);
}

// ---------------------------------------------------------------------------
// Carrier

TEST(VocoderCarrier, SubOscillatorResumesItsPhaseAfterSwitchingAway)
{
    auto p = Vocoder::Parameters{};
    p.carrier = 2.0f;
    Vocoder v = makeVocoder(2, p);
    juce::AudioBuffer<float> silence(2, 1000);

    // Silence keeps the oscillator at 110 Hz, so the sub advances 55 Hz / rate a sample.
    silence.clear();
    v.process(silence);
    const float held = v.subPhase;
    // 1000 samples at 55 / 48000 of a cycle each make 1.1458 cycles, which wraps to 0.1458. The
    // tolerance covers the rounding of a float phase added up 1000 times.
    EXPECT_NEAR(held, std::fmod(1000.0f * 55.0f / 48000.0f, 1.0f), 1e-4f);

    for (const float other : {0.0f, 1.0f})
    {
        p.carrier = other;
        v.updateParameters(p);
        // process() left its own output in the buffer. Without clearing, that output would be the
        // next input, and its crossings could move the pitch off 110 Hz.
        silence.clear();
        v.process(silence);
        EXPECT_EQ(v.subPhase, held) << "carrier " << other;
    }

    p.carrier = 2.0f;
    v.updateParameters(p);
    silence.clear();
    v.process(silence);
    // Only the two runs with the sub carrier count: 2000 steps make 2.2917 cycles, so the phase is
    // 0.2917. The 2000 samples spent on the other carriers add nothing.
    EXPECT_NEAR(v.subPhase, std::fmod(2000.0f * 55.0f / 48000.0f, 1.0f), 1e-4f);
}

TEST(VocoderCarrier, IndexTruncatesAndUnknownValuesFallBackToSaw)
{
    struct Case
    {
        float raw, same;
    };
    // Rounding instead of truncating would fail here: 0.9 would choose carrier 1, 1.7 carrier 2,
    // and 2.99 would leave the list and end at the saw. With dry at 0, only the carrier-driven
    // signal is compared.
    for (const Case c : {Case{3.0f, 0.0f}, Case{-1.0f, 0.0f}, Case{0.9f, 0.0f}, Case{1.7f, 1.0f},
                         Case{2.99f, 2.0f}})
    {
        auto p = Vocoder::Parameters{};
        p.dry = 0.0f;
        p.carrier = c.raw;
        Vocoder a = makeVocoder(2, p);
        p.carrier = c.same;
        Vocoder b = makeVocoder(2, p);
        auto outA = makeSignal(2, 4096);
        auto outB = makeSignal(2, 4096);
        a.process(outA);
        b.process(outB);
        SCOPED_TRACE(testing::Message() << "carrier " << c.raw);
        expectSameChannel(outA, 0, outB, 0);
    }
}

TEST(VocoderCarrier, CarriersSoundDifferent)
{
    std::vector<float> firstSamples;
    for (const float carrier : {0.0f, 1.0f, 2.0f})
    {
        auto p = Vocoder::Parameters{};
        p.dry = 0.0f;
        p.carrier = carrier;
        Vocoder v = makeVocoder(1, p);
        auto b = makeSignal(1, 4096);
        v.process(b);
        // Keeps the last sample of each run. Input, noise and all other controls are the same for
        // the three instances, so a difference can come only from the carrier.
        firstSamples.push_back(b.getSample(0, 4095));
    }
    EXPECT_NE(firstSamples[0], firstSamples[1]);
    EXPECT_NE(firstSamples[0], firstSamples[2]);
    EXPECT_NE(firstSamples[1], firstSamples[2]);
}

// ---------------------------------------------------------------------------
// Switch, mix and channels

TEST(VocoderSwitch, EmptyBlocksChangeNothing)
{
    Vocoder v = makeVocoder(2);
    juce::AudioBuffer<float> noSamples(2, 0);
    v.process(noSamples);
    // Samples without channels are the harder case: a loop over the 64 samples would advance
    // noise, phase and crossing counter although there is nothing to read or write.
    juce::AudioBuffer<float> noChannels(0, 64);
    v.process(noChannels);
    EXPECT_EQ(v.noiseState, 12345u);
    EXPECT_EQ(v.samplesSinceCrossing, 0);
    EXPECT_EQ(v.phase, 0.0f);
}

TEST(VocoderMix, MixZeroDryOnePassesTheInputExactly)
{
    auto p = Vocoder::Parameters{};
    p.mix = 0.0f;
    p.dry = 1.0f;
    Vocoder v = makeVocoder(2, p);
    auto b = makeSignal(2, 8192);
    // Rebuilt from the same seed, this equals the input that process() is about to overwrite. The
    // match must be exact: 1 * x + 0 * wet is x as long as the wet signal is finite.
    const auto original = makeSignal(2, 8192);
    v.process(b);
    for (int ch = 0; ch < 2; ++ch)
        expectSameChannel(b, ch, original, ch);
}

TEST(VocoderMix, DryZeroGivesTheSameWetSignalOnEveryProcessedChannel)
{
    struct Case
    {
        int prepared, inBuffer;
    };
    // Covers buffers as wide as prepared, wider and narrower. Channels up to the smaller count get
    // the wet signal; those above it must come out unchanged, such as channel 2 when two are
    // prepared and three are given.
    for (const Case c : {Case{2, 2}, Case{3, 3}, Case{2, 3}, Case{3, 2}})
    {
        auto p = Vocoder::Parameters{};
        p.dry = 0.0f;
        Vocoder v = makeVocoder(c.prepared, p);
        auto b = makeSignal(c.inBuffer, 4096);
        const auto original = makeSignal(c.inBuffer, 4096);
        v.process(b);

        SCOPED_TRACE(testing::Message() << c.prepared << " prepared, " << c.inBuffer << " given");
        const int m = std::min(c.prepared, c.inBuffer);
        float peak = 0.0f;
        for (int i = 0; i < 4096; ++i)
            peak = std::max(peak, std::abs(b.getSample(0, i)));
        // Rules out silence, which would make the channel comparisons below pass trivially. The
        // upper bound follows from the saturator, as the wet signal is the whole output here.
        EXPECT_GT(peak, 0.01f);
        EXPECT_LT(peak, 1.0f);
        for (int ch = 1; ch < m; ++ch)
            expectSameChannel(b, ch, b, 0);
        for (int ch = m; ch < c.inBuffer; ++ch)
            expectSameChannel(b, ch, original, ch);
    }
}

TEST(VocoderMix, WetAddsOnTopOfEachChannelsOwnDrySignal)
{
    auto p = Vocoder::Parameters{};
    p.dry = 0.0f;
    Vocoder wetOnly = makeVocoder(2, p);
    p.dry = 0.5f;
    Vocoder withDry = makeVocoder(2, p);
    auto wet = makeSignal(2, 2048);
    auto mixed = makeSignal(2, 2048);
    const auto original = makeSignal(2, 2048);
    wetOnly.process(wet);
    withDry.process(mixed);
    // Exact equality holds because the dry level does not feed back into the wet path, so both
    // instances produce the same wet samples. It also needs the stage to round the product and
    // then the sum, as this expression does.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(mixed.getSample(ch, i),
                      0.5f * original.getSample(ch, i) + wet.getSample(ch, i));
}

TEST(VocoderMix, ModulatorIsChannel0ForMonoAndTheAverageOfChannels0And1Otherwise)
{
    auto p = Vocoder::Parameters{};
    p.dry = 0.0f;
    const int n = 4096;
    const auto stereo = makeSignal(3, n);

    // Mono: channel 0 alone.
    juce::AudioBuffer<float> mono(1, n);
    mono.copyFrom(0, 0, stereo, 0, 0, n);
    juce::AudioBuffer<float> monoInStereo(2, n);
    monoInStereo.copyFrom(0, 0, stereo, 0, 0, n);
    monoInStereo.copyFrom(1, 0, stereo, 0, 0, n); // (x + x) / 2 == x
    Vocoder a = makeVocoder(1, p), b = makeVocoder(2, p);
    a.process(mono);
    b.process(monoInStereo);
    expectSameChannel(mono, 0, monoInStereo, 0);

    // Stereo and wider: the average of channels 0 and 1, whatever channel 2 holds.
    juce::AudioBuffer<float> average(1, n);
    // Adds and halves in float, so that the mono instance receives the very modulator samples the
    // wider ones should form. Another order or precision could differ in the last bit.
    for (int i = 0; i < n; ++i)
        average.setSample(0, i, (stereo.getSample(0, i) + stereo.getSample(1, i)) * 0.5f);
    juce::AudioBuffer<float> two(2, n), three(3, n);
    for (int ch = 0; ch < 2; ++ch)
        two.copyFrom(ch, 0, stereo, ch, 0, n);
    for (int ch = 0; ch < 3; ++ch)
        three.copyFrom(ch, 0, stereo, ch, 0, n);
    Vocoder c = makeVocoder(1, p), d = makeVocoder(2, p), e = makeVocoder(3, p);
    c.process(average);
    d.process(two);
    e.process(three);
    expectSameChannel(two, 0, average, 0);
    expectSameChannel(three, 0, average, 0);
    // Channel 2 had an input of its own. With dry at 0 it must carry the common wet signal, with
    // no trace of that input.
    expectSameChannel(three, 2, average, 0);
}

TEST(VocoderMix, SilenceDecaysTheWetSignalToZero)
{
    Vocoder v = makeVocoder(2); // default mix 1, dry 0.15
    auto loud = makeSignal(2, 24000);
    v.process(loud);
    const float phaseBefore = v.phase;
    const auto noiseBefore = v.noiseState;

    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    v.process(silence);
    // Only the last 1000 samples are checked, almost a second into the silence. With a release of
    // 18 ms the envelopes have by then fallen by a factor of about e^-54.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 47000; i < 48000; ++i)
            ASSERT_LT(std::abs(silence.getSample(ch, i)), 1e-6f) << "sample " << i;
    for (float e : v.bandEnvelope)
        EXPECT_LT(e, 1e-9f);
    // Oscillator and noise keep running meanwhile.
    EXPECT_NE(v.phase, phaseBefore);
    EXPECT_NE(v.noiseState, noiseBefore);
}

TEST(VocoderLifecycle, PrepareResetsTheSignalStateButKeepsTheControls)
{
    auto p = Vocoder::Parameters{};
    p.dry = 0.0f;
    p.carrier = 2.0f;
    Vocoder used = makeVocoder(2, p);
    auto b = makeSine(220.0f, 48000);
    juce::AudioBuffer<float> warm(2, 48000);
    warm.copyFrom(0, 0, b, 0, 0, 48000);
    warm.copyFrom(1, 0, b, 0, 0, 48000);
    used.process(warm);
    // The controls are deliberately not sent again. If prepare() dropped them, this instance would
    // differ from the fresh one below, which gets carrier 2 and dry 0.
    used.prepare(rate, 2);

    EXPECT_EQ(used.trackedPitch, 110.0f);
    EXPECT_EQ(used.glidedPitch, 110.0f);
    EXPECT_EQ(used.samplesSinceCrossing, 0);

    // Same controls, fresh state: identical to a new instance.
    Vocoder fresh = makeVocoder(2, p);
    auto x = makeSignal(2, 4096);
    auto y = makeSignal(2, 4096);
    used.process(x);
    fresh.process(y);
    expectSameChannel(x, 0, y, 0);
}

// ---------------------------------------------------------------------------
// The whole signal path against a double-precision design

namespace
{
// The vocoder's per-sample path designed in double precision, for a carrier
// whose pitch stays at the 110 Hz it starts from: filter bank, band
// envelopes, the three carriers, breath noise and its detector, saturator
// and mix.
class VocoderModel
{
  public:
    VocoderModel(double sampleRate, const Vocoder::Parameters& p)
        : sr(sampleRate), carrier((int)p.carrier), mix(p.mix), dry(p.dry), bright(p.bright),
          breath(p.breath)
    {
        for (int k = 0; k < Vocoder::numBands; ++k)
        {
            const double fc = 180.0 * std::pow(6500.0 / 180.0, k / 13.0);
            const double w = 2.0 * M_PI * fc / sr;
            // Band-pass with a Q of 4.5 and a peak gain of 1. Dividing by 1 + alpha normalises a0
            // to 1, so only b0, a1 and a2 need storing: b1 is 0 and b2 is -b0.
            const double alpha = std::sin(w) / (2.0 * 4.5);
            b0[k] = alpha / (1.0 + alpha);
            a1[k] = -2.0 * std::cos(w) / (1.0 + alpha);
            a2[k] = (1.0 - alpha) / (1.0 + alpha);
        }
        // Time constants of 4 ms up and 18 ms down, as a factor per sample. At 56320 Hz they are
        // about 0.99557 and 0.99901.
        attack = std::exp(-1.0 / (sr * 0.004));
        release = std::exp(-1.0 / (sr * 0.018));
    }

    // Returns one output sample and advances the whole state, so it must be called once per
    // sample, in order. The order inside counts too: phase and noise advance before they are used,
    // and each envelope is updated before it scales its band.
    double step(double x)
    {
        const double h = 0.93 * highPass + x - previousInput;
        highPass = h;
        previousInput = x;
        // The rectified high-pass signal is capped at 1 before smoothing, so the envelope never
        // exceeds 1 and the noise gain below stays between 0.25 and 1.45 times breath.
        breathEnvelope = std::min(std::abs(h) * 6.0, 1.0) * 0.001 + 0.999 * breathEnvelope;

        phase = wrap(phase + 110.0 / sr);
        double v = 2.0 * phase - 1.0;
        if (carrier == 1)
            v = phase < 0.5 ? 1.0 : -1.0;
        else if (carrier == 2)
        {
            // The sub phase moves only while this carrier is chosen, matching the stage, which
            // holds it for the other two.
            subPhase = wrap(subPhase + 55.0 / sr);
            v = (2.0 * phase - 1.0) * 0.7 + (2.0 * subPhase - 1.0) * 0.5;
        }
        noise = noise * 1103515245u + 12345u;
        const double n = (double)(noise & 0x7fffffffu) / 1073741824.0 - 1.0;
        v += n * (breathEnvelope * 1.2 + 0.25) * breath;

        double sum = 0.0;
        for (int k = 0; k < Vocoder::numBands; ++k)
        {
            // Modulator and carrier pass through the same coefficients but need separate filter
            // memories; sharing one would mix the two signals.
            const double y = band(k, x, modulatorState[k]);
            const double r = std::abs(y) > envelope[k] ? attack : release;
            envelope[k] = std::abs(y) * (1.0 - r) + r * envelope[k];
            sum += 2.0 * band(k, v, carrierState[k]) * envelope[k];
        }
        const double wet = std::tanh((bright * 0.8 + 1.2) * sum * 0.8);
        return dry * x + mix * wet;
    }

  private:
    // One subtraction is enough because each step is far below a full cycle.
    static double wrap(double p) { return p >= 1.0 ? p - 1.0 : p; }

    // Constant-peak band-pass, transposed direct form II.
    double band(int k, double u, std::array<double, 2>& s) const
    {
        const double y = b0[k] * u + s[0];
        // s[0] takes the old s[1], so it has to be updated first.
        s[0] = -a1[k] * y + s[1];
        s[1] = -b0[k] * u - a2[k] * y;
        return y;
    }

    double sr;
    int carrier;
    double mix, dry, bright, breath;
    std::array<double, Vocoder::numBands> b0{}, a1{}, a2{}, envelope{};
    std::array<std::array<double, 2>, Vocoder::numBands> modulatorState{}, carrierState{};
    double attack = 0.0, release = 0.0;
    double phase = 0.0, subPhase = 0.0, highPass = 0.0, previousInput = 0.0;
    double breathEnvelope = 0.0;
    std::uint32_t noise = 12345u;
};
} // namespace

TEST(VocoderModel, EveryCarrierFollowsTheDoublePrecisionDesign)
{
    // At 56320 Hz the 110 Hz carrier steps by exactly 2^-9 of a cycle, so both
    // oscillators wrap on the same samples in float and in double. The input's
    // crossings come every 37 or 38 samples (above 1000 Hz), which the tracker
    // never accepts: the carrier stays at 110 Hz.
    constexpr double sr = 56320.0;
    const int n = (int)sr / 2;
    for (const float carrier : {0.0f, 1.0f, 2.0f})
    {
        SCOPED_TRACE(testing::Message() << "carrier " << carrier);
        auto p = Vocoder::Parameters{};
        p.carrier = carrier;
        p.mix = 0.8f;
        p.dry = 0.3f;
        p.bright = 0.7f;
        p.breath = 0.6f;
        Vocoder v = makeVocoder(1, p, sr);
        VocoderModel model(sr, p);

        juce::AudioBuffer<float> b(1, n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / sr;
            // The level swings between 0.1 and 0.5 three times a second, so the envelopes go
            // through both attack and release.
            const double swell = 0.3 + 0.2 * std::sin(2.0 * M_PI * 3.0 * t);
            b.setSample(0, i,
                        (float)(swell * (std::sin(2.0 * M_PI * 1500.0 * t) +
                                         0.5 * std::sin(2.0 * M_PI * 2500.0 * t))));
        }
        const auto input = b;
        v.process(b);
        // The model has no pitch tracker and runs at 110 Hz throughout. Had the stage accepted
        // another pitch, the comparison below would mean nothing.
        ASSERT_EQ(v.trackedPitch, 110.0f);

        double peak = 0.0, worst = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double expected = model.step(input.getSample(0, i));
            peak = std::max(peak, std::abs(expected));
            worst = std::max(worst, std::abs(b.getSample(0, i) - expected));
        }
        // A near-silent output would meet the error limit without proving anything, so the model's
        // signal must reach a real level.
        EXPECT_GT(peak, 0.3);
        EXPECT_LT(worst, 1e-4);
    }
}

} // namespace lumiro
