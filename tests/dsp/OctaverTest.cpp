/*
 * Exercises a sub-octave stage through its output and through the coefficients and per-sample
 * state it exposes. A detector takes one channel or the average of two, follows its envelope, and
 * flips a sign once per input cycle. The envelope times that sign, gated and smoothed, is the sub
 * that gets mixed with the dry input. Settings take effect through updateParameters, so the tests
 * call it after prepare and before process. Tests that must see a flip or the gate closing feed
 * blocks of one sample, and the last test rebuilds the path in double precision.
 */
#include <gtest/gtest.h>

#include "dsp/Octaver.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumiro
{
namespace
{
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

using signals::bufferOf;
using signals::rms;

std::vector<float> sine(double freq, float amp, int n, double phase = 0.0)
{
    return signals::sine(freq, kRate, n, amp, phase);
}

// Magnitude of the DFT of x[start, start + len) at freq.
double dftMagnitude(const std::vector<float>& x, int start, int len, double freq)
{
    // The phase counts from the start of the window, which turns the angle of the sum but not its
    // magnitude. The sum is not divided by len, so compare only magnitudes taken over equal
    // lengths.
    double re = 0.0, im = 0.0;
    for (int i = 0; i < len; ++i)
    {
        const double w = kTwoPi * freq * i / kRate;
        re += x[(size_t)(start + i)] * std::cos(w);
        im += x[(size_t)(start + i)] * std::sin(w);
    }
    return std::sqrt(re * re + im * im);
}

// Coefficient of a one-pole low-pass with the given corner.
double onePole(double cornerHz, double rate)
{
    // Belongs to the update y += (x - y) * c. A 260 Hz corner at 48 kHz gives 1 - exp(-0.0340),
    // about 0.0335.
    return 1.0 - std::exp(-kTwoPi * cornerHz / rate);
}

// Snapshot of the values the stage carries from one sample to the next. stateOf fills it by
// position, so the member order here and the list there must change together.
struct SignalState
{
    float envelope, inputLowPass, flipSign;
    int flipLatched;
    float subSignal, toneLowPass;

    bool operator==(const SignalState& o) const
    {
        // Exact comparison on purpose: a block that should change nothing must leave the very same
        // floats, not merely close ones.
        return envelope == o.envelope && inputLowPass == o.inputLowPass && flipSign == o.flipSign &&
               flipLatched == o.flipLatched && subSignal == o.subSignal &&
               toneLowPass == o.toneLowPass;
    }
};

SignalState stateOf(const Octaver& o)
{
    return {o.envelope, o.inputLowPass, o.flipSign, o.flipLatched, o.subSignal, o.toneLowPass};
}

std::vector<float> channelOf(const juce::AudioBuffer<float>& b, int ch)
{
    // Two pointers cannot convert to floats, so the braces select the iterator-range constructor
    // and copy the samples instead of making a two-element list.
    return {b.getReadPointer(ch), b.getReadPointer(ch) + b.getNumSamples()};
}

// Starts each test from a freshly prepared stereo stage with the dry signal off, so the output is
// the wet signal unless a test raises dry.
class OctaverTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        octaver.prepare(kRate, 2);
        params.range = 1.0f; // "Mid"
        params.dry = 0.0f;
    }

    // Runs a mono signal through the stage in blocks; returns the output.
    std::vector<float> run(const std::vector<float>& input, int blockSize = 256)
    {
        // Applies params itself, so callers only edit them first. The signal state is not reset,
        // and a second run continues where the first one ended.
        octaver.updateParameters(params);
        std::vector<float> out(input);
        for (size_t pos = 0; pos < out.size(); pos += (size_t)blockSize)
        {
            // The last block may be shorter: 3000 samples in blocks of 256 are eleven full blocks
            // and one of 184.
            const int n = (int)std::min<size_t>((size_t)blockSize, out.size() - pos);
            float* chans[] = {out.data() + pos};
            // The buffer refers to the memory of out, so process overwrites the samples in place
            // and nothing has to be copied back.
            juce::AudioBuffer<float> block(chans, 1, n);
            octaver.process(block);
        }
        return out;
    }

    Octaver octaver;
    Octaver::Parameters params;
};
} // namespace

// ---- Per-block and prepared coefficients ---------------------------------

TEST(OctaverCoefficients, EnvelopeTimesAreThreeAndSixtyMilliseconds)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        Octaver o;
        o.prepare(rate, 2);
        // Solves a = exp(-1 / (rate * t)) for t. At 48 kHz, 3 ms is 144 samples.
        EXPECT_NEAR(-1.0 / std::log((double)o.attack) / rate, 0.003, 1e-7) << rate;
        // The tolerance is wider than for the attack because this coefficient lies closer to one.
        // At 48 kHz it is exp(-1/2880), where a float rounding of 3e-8 already moves the time by
        // about 5e-6 s.
        EXPECT_NEAR(-1.0 / std::log((double)o.release) / rate, 0.06, 1e-5) << rate;
    }
}

TEST(OctaverCoefficients, RangeIndexSelectsDetectorCorner)
{
    struct Case
    {
        float raw;
        double cornerHz;
    };
    // The raw value is truncated toward zero, so 0.9 and -0.5 both give index 0. Index 1 is 260
    // Hz, and whatever is neither 0 nor 1, negative indices included, lands on 520 Hz.
    const Case cases[] = {{0.0f, 120.0},  {0.9f, 120.0}, {-0.5f, 120.0}, {1.0f, 260.0},
                          {1.7f, 260.0},  {2.0f, 520.0}, {2.99f, 520.0}, {3.0f, 520.0},
                          {-1.0f, 520.0}, {17.0f, 520.0}};
    for (double rate : {44100.0, 48000.0})
    {
        Octaver o;
        o.prepare(rate, 2);
        for (const auto& c : cases)
        {
            Octaver::Parameters p;
            p.range = c.raw;
            o.updateParameters(p);
            EXPECT_NEAR(o.inputCoeff, onePole(c.cornerHz, rate), 1e-6)
                << "range " << c.raw << " at " << rate;
        }
    }
}

TEST(OctaverCoefficients, ToneGateAndSensitivityMapping)
{
    struct Case
    {
        float tone, gateDb, sens;
        double toneCornerHz, threshold, hysteresis;
    };
    // The corner is 140 + 1660 * tone squared, so 0.5 gives 140 + 415 = 555 Hz. The threshold is
    // 10^(dB / 20). The hysteresis is (1 - sens) * 0.02 + 0.002, so 0.25 gives 0.017.
    const Case cases[] = {
        {0.0f, -55.0f, 0.0f, 140.0, 0.0017782794, 0.022},
        {1.0f, -20.0f, 1.0f, 1800.0, 0.1, 0.002},
        {0.5f, -80.0f, 0.5f, 555.0, 0.0001, 0.012},
        {0.45f, -40.0f, 0.25f, 476.15, 0.01, 0.017},
    };
    // One stage serves all the cases, so each update has to replace what the previous case left
    // behind.
    Octaver o;
    o.prepare(kRate, 2);
    for (const auto& c : cases)
    {
        Octaver::Parameters p;
        p.tone = c.tone;
        p.gate = c.gateDb;
        p.sens = c.sens;
        p.level = 0.3f;
        p.dry = 0.7f;
        o.updateParameters(p);
        EXPECT_NEAR(o.toneCoeff, onePole(c.toneCornerHz, kRate), 1e-6) << c.tone;
        // The thresholds span 0.0001 to 0.1, so the tolerance scales with the value; a fixed one
        // would be too loose for the smallest.
        EXPECT_NEAR(o.gateThreshold, c.threshold, c.threshold * 1e-5) << c.gateDb;
        EXPECT_NEAR(o.hysteresis, c.hysteresis, 1e-7) << c.sens;
        EXPECT_EQ(o.tone, c.tone);
        EXPECT_EQ(o.level, 0.3f);
        EXPECT_EQ(o.dry, 0.7f);
    }
}

// ---- Switching, pass-through and reset ------------------------------------

TEST_F(OctaverTest, LevelZeroWithFullDryPassesInputExactly)
{
    params.level = 0.0f;
    params.dry = 1.0f;
    octaver.updateParameters(params);
    // Two different channels, so a swap or a mix between them would show in the exact comparison.
    auto in = bufferOf({sine(200.0, 0.7f, 4096), sine(110.0, 0.3f, 4096, 1.0)});
    auto block = in;
    octaver.process(block);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(channelOf(block, ch), channelOf(in, ch));
    EXPECT_NE(octaver.subSignal, 0.0f); // the detector still ran
}

TEST_F(OctaverTest, PrepareResetsSignalState)
{
    run(sine(200.0, 0.5f, 3000));
    // Without state to clear, the check after prepare would pass for nothing.
    ASSERT_NE(octaver.envelope, 0.0f);
    octaver.prepare(44100.0, 1);
    // The sign rests at 1, not 0, because a flip negates it and zero would stay zero. The
    // parentheses keep the macro from splitting its argument at the commas inside the braces.
    EXPECT_TRUE(stateOf(octaver) == (SignalState{0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f}));
    EXPECT_EQ(octaver.sampleRate, 44100.0);
    EXPECT_EQ(octaver.numChannels, 1);
}

TEST_F(OctaverTest, EmptyBlocksChangeNothing)
{
    run(sine(200.0, 0.5f, 1000));
    const SignalState before = stateOf(octaver);

    juce::AudioBuffer<float> noSamples(2, 0);
    octaver.process(noSamples);
    // 64 samples but no channel to detect on: the state must hold, not decay as it would for 64
    // samples of silence.
    juce::AudioBuffer<float> noChannels(0, 64);
    octaver.process(noChannels);
    EXPECT_TRUE(stateOf(octaver) == before);
}

// ---- The sub-octave -------------------------------------------------------

TEST_F(OctaverTest, TwoHundredHertzSineGivesHundredHertzSub)
{
    const int n = 48000;
    const int start = 9600;    // skip the first 200 ms of settling
    const int len = n - start; // 0.8 s: bins at multiples of 1.25 Hz are orthogonal

    // The flip-flop toggles once per input cycle.
    octaver.updateParameters(params);
    // 200 Hz for one second is 200 cycles. A flip per cycle makes the sign repeat every two
    // cycles, which is the octave below.
    const auto in = sine(200.0, 0.5f, n);
    std::vector<float> wet(in);
    int flips = 0;
    for (int i = 0; i < n; ++i)
    {
        const float before = octaver.flipSign;
        float* chan[] = {wet.data() + i};
        juce::AudioBuffer<float> one(chan, 1, 1);
        octaver.process(one);
        flips += octaver.flipSign != before ? 1 : 0;
    }
    EXPECT_EQ(flips, 200);

    int crossings = 0;
    // The window holds 38400 samples, 80 periods of 100 Hz, hence 160 crossings. The slack of one
    // covers a crossing at the window's edge.
    for (int i = start + 1; i < n; ++i)
        crossings += (wet[(size_t)i - 1] < 0.0f) != (wet[(size_t)i] < 0.0f) ? 1 : 0;
    EXPECT_NEAR(crossings, 160, 1); // 100 Hz: two crossings per period

    double bestFreq = 0.0, bestMag = 0.0;
    // Steps of 12.5 Hz stay on the orthogonal bins and are exact in binary, so the search hits
    // 100.0 itself and the equality check below is sound.
    for (double f = 25.0; f <= 1000.0; f += 12.5)
    {
        const double m = dftMagnitude(wet, start, len, f);
        if (m > bestMag)
        {
            bestMag = m;
            bestFreq = f;
        }
    }
    EXPECT_EQ(bestFreq, 100.0);
    EXPECT_LT(dftMagnitude(wet, start, len, 200.0), 0.05 * bestMag); // a square: no even harmonic
    // The third harmonic of a square is a third of its fundamental, and the smoothing lowers it
    // further; the bound of one half leaves room.
    EXPECT_LT(dftMagnitude(wet, start, len, 300.0), 0.5 * bestMag);
}

TEST_F(OctaverTest, SubAmplitudeFollowsTheEnvelope)
{
    // Loud, then a quarter as loud: the sub follows down by the same ratio.
    auto in = sine(200.0, 0.6f, 24000);
    // The loud part is 100 whole cycles, so the quiet one continues in phase and only the
    // amplitude steps.
    const auto quiet = sine(200.0, 0.15f, 24000);
    in.insert(in.end(), quiet.begin(), quiet.end());
    const auto wet = run(in);

    const double loudRms = rms(wet, 9600, 14400);
    // Measuring starts 14400 samples after the drop. That is 300 ms, five release times, by which
    // the louder envelope has decayed to under one percent.
    const double quietRms = rms(wet, 24000 + 14400, 9600);
    EXPECT_GT(loudRms, 0.1);
    EXPECT_NEAR(quietRms / loudRms, 0.25, 0.01);
}

TEST_F(OctaverTest, BelowHysteresisNeverTogglesAndGivesDcOffset)
{
    params.sens = 0.0f; // hysteresis 0.022
    // A threshold of 0.0001 keeps the gate open for this quiet input, so that only the hysteresis
    // holds the flip back.
    params.gate = -80.0f;
    params.level = 0.8f;
    octaver.updateParameters(params);

    // 0.02 peak, and the "Mid" low-pass only lowers it further.
    auto wet = sine(200.0, 0.02f, 24000);
    double envelopeSum = 0.0, wetSum = 0.0;
    for (size_t i = 0; i < wet.size(); ++i)
    {
        float* chan[] = {wet.data() + i};
        juce::AudioBuffer<float> one(chan, 1, 1);
        octaver.process(one);
        ASSERT_EQ(octaver.flipSign, 1.0f) << i;
        ASSERT_EQ(octaver.flipLatched, 0) << i;
        // The last 4800 samples are 20 whole input cycles, so the ripple of the envelope averages
        // out. A steady mean passes both smoothers unchanged, which makes the ratio independent of
        // the tone setting.
        if (i >= 19200)
        {
            envelopeSum += octaver.envelope;
            wetSum += wet[i];
            EXPECT_GT(wet[i], 0.0f) << i;
        }
    }
    // envelope x flipSign x 2 x level, after smoothing.
    EXPECT_NEAR(wetSum / envelopeSum, 2.0 * 0.8, 0.02);
}

TEST_F(OctaverTest, ClosingGateDecaysSmoothlyToSilence)
{
    params.gate = -40.0f; // 0.01
    params.tone = 1.0f;   // wet is the smoothed sub itself
    // Half level times the fixed gain of 2 is one, so the wet signal has the size of the sub.
    params.level = 0.5f;
    octaver.updateParameters(params);

    auto wet = sine(200.0, 0.5f, 14400);
    wet.resize(14400 + 24000, 0.0f);
    std::vector<float> sub(wet.size());
    int closedAt = -1;
    for (size_t i = 0; i < wet.size(); ++i)
    {
        float* chan[] = {wet.data() + i};
        juce::AudioBuffer<float> one(chan, 1, 1);
        octaver.process(one);
        sub[i] = octaver.subSignal;
        // The envelope also starts below the threshold, at zero, so the search waits until the
        // tone has ended at sample 14400.
        if (closedAt < 0 && i > 14400 && octaver.envelope <= octaver.gateThreshold)
            closedAt = (int)i;
    }
    ASSERT_GT(closedAt, 14400);
    const float atClose = std::abs(sub[(size_t)closedAt - 1]);
    ASSERT_GT(atClose, 0.005f);

    // After the gate closes the sub shrinks by the fixed 0.01 step each sample.
    for (size_t i = (size_t)closedAt; i < (size_t)closedAt + 480; ++i)
    {
        EXPECT_LT(std::abs(sub[i]), std::abs(sub[i - 1])) << i;
        EXPECT_NEAR(std::abs(sub[i]), 0.99f * std::abs(sub[i - 1]), 1e-7f) << i;
    }
    // From closedAt - 1 to closedAt + 48 are 49 steps, and 0.99^49 is about 0.61. A gate that cut
    // the output at once would fail here.
    EXPECT_GT(std::abs(wet[(size_t)closedAt + 48]), 0.5f * std::abs(wet[(size_t)closedAt - 1]));
    EXPECT_LT(std::abs(wet.back()), 1e-9f);
}

TEST_F(OctaverTest, HighGateAgainstQuieterInputGivesNoSub)
{
    // An envelope of peaks up to 0.09 cannot exceed 0.1. The smoother's target is then zero from
    // the first sample, so the sub stays exactly zero and the dry input passes unaltered.
    params.gate = -20.0f; // 0.1
    params.dry = 1.0f;
    octaver.updateParameters(params);
    auto in = bufferOf({sine(200.0, 0.09f, 9600), sine(200.0, 0.09f, 9600, 0.3)});
    auto block = in;
    octaver.process(block);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(channelOf(block, ch), channelOf(in, ch));
    EXPECT_EQ(octaver.subSignal, 0.0f);
    // Shows that the detector was running and the gate alone kept the sub away.
    EXPECT_GT(octaver.envelope, 0.05f);
}

// ---- Channels -------------------------------------------------------------

TEST_F(OctaverTest, MonoDetectsOnChannelZeroAlone)
{
    octaver.prepare(kRate, 1);
    params.dry = 0.5f;
    octaver.updateParameters(params);
    const auto left = sine(200.0, 0.5f, 4800);
    // The second channel is louder and at another frequency, so any leak into the detector would
    // change channel 0.
    auto in = bufferOf({left, sine(330.0, 0.8f, 4800)});
    auto block = in;
    octaver.process(block);

    Octaver reference;
    reference.prepare(kRate, 1);
    reference.updateParameters(params);
    auto alone = bufferOf({left});
    reference.process(alone);

    EXPECT_EQ(channelOf(block, 0), channelOf(alone, 0));
    EXPECT_EQ(channelOf(block, 1), channelOf(in, 1)); // beyond the prepared channels
}

TEST_F(OctaverTest, StereoDetectsOnTheAverageAndAddsTheSameSubToBoth)
{
    params.dry = 0.5f;
    octaver.updateParameters(params);
    const int n = 4800;
    const auto left = sine(200.0, 0.6f, n);
    const auto right = sine(200.0, 0.2f, n, 0.7);
    const auto third = sine(50.0, 0.9f, n);
    auto in = bufferOf({left, right, third});
    auto block = in;
    octaver.process(block);

    // The sub alone, from a mono stage fed the average of the first two channels.
    std::vector<float> average((size_t)n);
    // Same order of operations as in the stage, so the detector inputs match bit for bit and the
    // comparisons below can be exact.
    for (size_t i = 0; i < average.size(); ++i)
        average[i] = (left[i] + right[i]) * 0.5f;
    Octaver reference;
    reference.prepare(kRate, 1);
    auto refParams = params;
    refParams.dry = 0.0f;
    reference.updateParameters(refParams);
    auto wet = bufferOf({average});
    reference.process(wet);

    for (size_t i = 0; i < (size_t)n; ++i)
    {
        ASSERT_EQ(block.getSample(0, (int)i), left[i] * 0.5f + wet.getSample(0, (int)i)) << i;
        ASSERT_EQ(block.getSample(1, (int)i), right[i] * 0.5f + wet.getSample(0, (int)i)) << i;
    }
    EXPECT_EQ(channelOf(block, 2), third); // never averaged, never touched
    // Two silent stages would agree as well, so the reference must carry a real sub.
    EXPECT_GT(rms(channelOf(wet, 0), 2400, 2400), 0.05);
}

// ---- Against a double-precision design -----------------------------------

TEST_F(OctaverTest, WholePathFollowsTheDoublePrecisionDesign)
{
    // Every range, with the tone blend away from both ends; the 0.4 peak keeps
    // the detector's low-pass well clear of the hysteresis at every sample it
    // is compared, so float and double flip on the same samples.
    const double cornerHz[] = {120.0, 260.0, 520.0};
    for (int range = 0; range < 3; ++range)
    {
        SCOPED_TRACE(testing::Message() << "range " << range);
        params.range = (float)range;
        params.tone = 0.3f + 0.2f * (float)range;
        params.sens = 0.25f;
        params.gate = -70.0f;
        params.level = 0.6f;
        params.dry = 0.7f;
        // Preparing again clears the state, as the model below starts from rest for each range.
        octaver.prepare(kRate, 2);
        octaver.updateParameters(params);

        const double attack = std::exp(-1.0 / (kRate * 0.003));
        const double release = std::exp(-1.0 / (kRate * 0.06));
        const double inputCoeff = onePole(cornerHz[range], kRate);
        // Taken from the float parameter, so both sides derive the corner from the same rounded
        // value.
        const double tone = params.tone;
        const double toneCoeff = onePole(140.0 + 1660.0 * tone * tone, kRate);
        const double gate = std::pow(10.0, -70.0 / 20.0);
        const double hysteresis = (1.0 - 0.25) * 0.02 + 0.002;

        const int n = 24000;
        auto left = sine(200.0, 0.4f, n);
        auto right = sine(200.0, 0.3f, n, 0.5);
        auto block = bufferOf({left, right});
        octaver.process(block);

        double envelope = 0.0, lp = 0.0, sign = 1.0, sub = 0.0, toneLp = 0.0;
        bool latched = false;
        double worst = 0.0, peakWet = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double l = left[(size_t)i], r = right[(size_t)i];
            const double x = (l + r) * 0.5;
            // The choice compares with the envelope of the previous sample: a louder input uses
            // the fast attack, anything else the slow release.
            const double k = std::abs(x) > envelope ? attack : release;
            envelope = (1.0 - k) * std::abs(x) + k * envelope;
            lp += (x - lp) * inputCoeff;
            // A flip needs a rise above +0.017, and the next one first needs a fall below -0.017.
            // Ripple inside that band cannot flip twice, which leaves one flip per cycle.
            if (!latched && lp > hysteresis)
            {
                sign = -sign;
                latched = true;
            }
            if (latched && lp < -hysteresis)
                latched = false;
            const double open = envelope > gate ? 1.0 : 0.0;
            // The gate acts on the target of the smoother, not on its output, so opening and
            // closing fade instead of clicking.
            sub += (envelope * sign * open - sub) * 0.01;
            toneLp += (sub - toneLp) * toneCoeff;
            // Tone blends from the low-passed sub at 0 to the plain sub at 1.
            const double wet = ((sub - toneLp) * tone + toneLp) * 0.6 * 2.0;
            peakWet = std::max(peakWet, std::abs(wet));
            worst = std::max(worst, std::abs(block.getSample(0, i) - (l * 0.7 + wet)));
            worst = std::max(worst, std::abs(block.getSample(1, i) - (r * 0.7 + wet)));
        }
        // Keeps the small error from being met by a wet signal that is nearly silent.
        EXPECT_GT(peakWet, 0.1);
        EXPECT_LT(worst, 1e-5);
    }
}

} // namespace lumiro
