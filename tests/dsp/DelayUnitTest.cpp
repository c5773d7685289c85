/*
 * Checks a multi-channel delay line with four modes by feeding it impulses, ramps and noise and
 * comparing the output, and often the unit's own fields, with values worked out in samples. The
 * helpers follow the call order the code relies on: prepare() first, then updateParameters(),
 * whose first call after prepare() puts the delay straight on its target. Later updates move only
 * the target, and process() glides towards it sample by sample. Write positions, glide and wow
 * phase stay in the unit between blocks, so several run() calls on one unit act as one continuous
 * signal.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/DelayUnit.h"
#include "support/Signals.h"

namespace lumiro
{
namespace
{
using Mode = DelayMode;

// Sync, division and tempo keep the defaults of Parameters, so the time given here counts as a
// free time in milliseconds. The mode travels as a float, which the unit turns back into the enum.
DelayUnit::Parameters settings(float timeMs, float feedback, float mix, Mode mode = Mode::digital)
{
    DelayUnit::Parameters p;
    p.time = timeMs;
    p.feedback = feedback;
    p.mix = mix;
    p.mode = (float)mode;
    return p;
}

// The one update after prepare() snaps currentDelay to targetDelay, so a unit from here starts
// with a settled delay. A second updateParameters() with another time is what starts a glide.
DelayUnit makeUnit(double sampleRate, int channels, const DelayUnit::Parameters& p)
{
    DelayUnit unit;
    unit.prepare(sampleRate, channels);
    unit.updateParameters(p);
    return unit;
}

// Runs one signal through channel 0 of a one-channel block and returns the output.
std::vector<float> run(DelayUnit& unit, const std::vector<float>& input)
{
    // The whole input forms one block. The unit keeps its lines and positions afterwards, so an
    // impulse given in one call can come out as an echo in the next.
    juce::AudioBuffer<float> buffer(1, (int)input.size());
    for (int n = 0; n < (int)input.size(); ++n)
        buffer.setSample(0, n, input[(size_t)n]);
    unit.process(buffer);
    // Pointers cannot convert to float elements, so these braces pick the iterator-range
    // constructor, which copies the samples out before the local buffer goes away.
    return {buffer.getReadPointer(0), buffer.getReadPointer(0) + input.size()};
}

// The length must be at least 1, because the first sample is written unconditionally.
std::vector<float> impulse(int length, float amplitude = 1.0f)
{
    std::vector<float> x((size_t)length, 0.0f);
    x[0] = amplitude;
    return x;
}
} // namespace

// ---------------------------------------------------------------------------
// Delay target, glide and clamps

TEST(DelayUnitTarget, FirstBlockAfterPrepareSnapsToTheTarget)
{
    struct Case
    {
        double sampleRate;
        float timeMs;
        int lineLength;
        float samples;
    };
    // The line holds 2.5 seconds plus 8 samples, 2.5 × 48000 + 8 = 120008, and the delay is kept
    // between 1 sample and the line length less 4. So 3000 ms at 48 kHz, which would be 144000
    // samples, ends at 120004, while 350 ms gives 0.35 × 48000 = 16800.
    const Case cases[] = {
        {48000.0, 350.0f, 120008, 16800.0f},   {44100.0, 350.0f, 110258, 15435.0f},
        {96000.0, 20.0f, 240008, 1920.0f},     {48000.0, 0.001f, 120008, 1.0f}, // below one sample
        {48000.0, 3000.0f, 120008, 120004.0f}, // longer than the line
        {44100.0, 2600.0f, 110258, 110254.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.timeMs << " ms");
        auto unit = makeUnit(c.sampleRate, 2, settings(c.timeMs, 0.4f, 0.35f));
        EXPECT_EQ(unit.lineLength, c.lineLength);
        // No block has been processed yet, so equal target and current delays show that the snap
        // happens in the update itself.
        EXPECT_EQ(unit.targetDelay, c.samples);
        EXPECT_EQ(unit.currentDelay, c.samples);
    }
}

// Each sample covers 0.0008 of the distance still left, so after n samples 1 - 0.9992^n of the way
// is done. As 1250 × 0.0008 = 1, this is one time constant, about 1 - 1/e = 0.632.
TEST(DelayUnitTarget, GlideCoversAbout63PercentIn1250Samples)
{
    auto unit = makeUnit(48000.0, 1, settings(350.0f, 0.0f, 1.0f));
    unit.updateParameters(settings(700.0f, 0.0f, 1.0f));
    EXPECT_EQ(unit.targetDelay, 33600.0f);
    EXPECT_EQ(unit.currentDelay, 16800.0f);

    // One sample moves the delay by 16800 × 0.0008 = 13.44, to 16813.44. The 1249 samples further
    // down complete the 1250.
    run(unit, std::vector<float>(1, 0.0f));
    EXPECT_FLOAT_EQ(unit.currentDelay, 16800.0f + 16800.0f * 0.0008f);

    run(unit, std::vector<float>(1249, 0.0f));
    const double covered = (unit.currentDelay - 16800.0) / 16800.0;
    EXPECT_NEAR(covered, 1.0 - std::pow(1.0 - 0.0008, 1250.0), 1e-4);
    EXPECT_NEAR(covered, 0.632, 0.001);
}

// Reached by a glide or set before playing, a time gives the same echo: the
// float glide would otherwise stall a sample or so short and read between two
// samples for ever.
TEST(DelayUnitTarget, AGlideArrivesExactlyWhereTheTimeWasSet)
{
    // Near 24000 neighbouring floats lie about 0.00195 apart. With 1.2 samples left, a step is 1.2
    // × 0.0008 = 0.00096, less than half that spacing, so adding it would no longer move the
    // value. The exact equality below therefore needs a final jump onto the target.
    struct Case
    {
        double sampleRate;
        float fromMs, toMs;
        int echoAt;
    };
    const Case cases[] = {
        {48000.0, 350.0f, 500.0f, 24000},
        {44100.0, 700.0f, 250.0f, 11025},
        {96000.0, 20.0f, 1000.0f, 96000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.fromMs << " to " << c.toMs);
        auto glided = makeUnit(c.sampleRate, 1, settings(c.fromMs, 0.0f, 1.0f));
        glided.updateParameters(settings(c.toMs, 0.0f, 1.0f));
        // Two seconds are at least 88200 samples, more than 70 time constants of the glide. The
        // input is silent, so the line holds no older signal when the impulse follows.
        run(glided, std::vector<float>((size_t)(c.sampleRate * 2.0), 0.0f));
        EXPECT_EQ(glided.currentDelay, (float)c.echoAt);

        auto set = makeUnit(c.sampleRate, 1, settings(c.toMs, 0.0f, 1.0f));
        // The two units stand at different write positions by now, so equal output also shows that
        // the place in the ring has no influence on the echo.
        const auto echo = run(glided, impulse(c.echoAt + 8));
        EXPECT_EQ(echo, run(set, impulse(c.echoAt + 8)));
        EXPECT_EQ(echo[(size_t)c.echoAt], 1.0f);
    }
}

TEST(DelayUnitTarget, SyncedTimeFollowsTempoAndDivision)
{
    struct Case
    {
        double bpm;
        float division;
        float ms;
    };
    // A beat lasts 60000 / bpm ms, 500 at 120 bpm, and the division multiplies it: index 3 gives
    // 500 / 3 = 166.67, index 5 gives 500 × 1.5 = 750. The product is held to 20 to 2000 ms. An
    // index outside the table takes the nearest end, and a fraction is cut off, so 1.7 becomes 1.
    const Case cases[] = {
        {120.0, 1.0f, 250.0f},     // "1/8"
        {120.0, 3.0f, 166.66667f}, // "1/8T"
        {120.0, 5.0f, 750.0f},     // "1/4."
        {120.0, 0.0f, 500.0f},     // "1/4"
        {120.0, 2.0f, 375.0f},     // "1/8."
        {120.0, 4.0f, 125.0f},     // "1/16"
        {120.0, 6.0f, 1000.0f},    // "1/2"
        {40.0, 6.0f, 2000.0f},     // 3000 ms, clamped
        {800.0, 4.0f, 20.0f},      // 18.75 ms, raised
        {120.0, -3.0f, 500.0f},    // index below the table
        {120.0, 9.0f, 1000.0f},    // index above the table
        {120.0, 1.7f, 250.0f},     // truncated
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, division " << c.division);
        auto p = settings(1234.0f, 0.4f, 0.35f); // the free time plays no part
        p.sync = 1.0f;
        p.division = c.division;
        p.bpm = c.bpm;
        // The range of 20 to 2000 ms belongs to synced times. A free time is limited only by the
        // line, as the 0.001 ms and 3000 ms cases of the first test show.
        const auto unit = makeUnit(48000.0, 2, p);
        EXPECT_FLOAT_EQ(unit.targetDelay, (float)(c.ms * 0.001 * 48000.0));
    }
}

// The settings lean on the default tempo of 120 bpm and division 1, which give 250 ms or 12000
// samples. Turning sync off is an ordinary later update: it moves the target and leaves the
// current delay to the glide.
TEST(DelayUnitTarget, SwitchingSyncOffGlidesToTheFreeTime)
{
    auto p = settings(350.0f, 0.4f, 0.35f);
    p.sync = 1.0f; // "1/8" at 120 bpm
    auto unit = makeUnit(48000.0, 1, p);
    EXPECT_EQ(unit.currentDelay, 12000.0f);

    p.sync = 0.0f;
    unit.updateParameters(p);
    EXPECT_EQ(unit.targetDelay, 16800.0f);
    EXPECT_EQ(unit.currentDelay, 12000.0f);
    // 100 samples cover 1 - 0.9992^100, about 7.7 %, of the 4800 samples between the two times, so
    // the delay must lie strictly between both ends.
    run(unit, std::vector<float>(100, 0.0f));
    EXPECT_GT(unit.currentDelay, 12000.0f);
    EXPECT_LT(unit.currentDelay, 16800.0f);
}

TEST(DelayUnitTarget, FeedbackMixAndModeAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float rawFeedback, rawMix, rawMode;
        float feedback, mix;
        Mode mode;
    };
    // Feedback is held to 0 to 0.95 and mix to 0 to 1. The mode is truncated, so 2.9 is tape, but
    // 7 goes to digital and not to the nearest mode. NaN fails every ordered comparison, so it
    // needs a defined outcome in each field: 0, 0 and digital.
    const Case cases[] = {
        {0.5f, 0.25f, 1.0f, 0.5f, 0.25f, Mode::analog},
        {0.96f, 1.3f, 2.9f, 0.95f, 1.0f, Mode::tape},
        {2.0f, -0.5f, 3.0f, 0.95f, 0.0f, Mode::reverse},
        {-0.2f, 0.0f, 7.0f, 0.0f, 0.0f, Mode::digital},
        {nan, nan, nan, 0.0f, 0.0f, Mode::digital},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "feedback " << c.rawFeedback << ", mix " << c.rawMix);
        DelayUnit::Parameters p;
        p.feedback = c.rawFeedback;
        p.mix = c.rawMix;
        p.mode = c.rawMode;
        const auto unit = makeUnit(48000.0, 2, p);
        EXPECT_EQ(unit.feedback, c.feedback);
        EXPECT_EQ(unit.mix, c.mix);
        EXPECT_EQ(unit.mode, c.mode);
    }
}

// A NaN delay would make every read position NaN, so the conversion has to end in a usable number.
// That is the lower limit of one sample, and the impulse comes back at index 1.
TEST(DelayUnitTarget, TimeThatIsNotANumberFallsToOneSample)
{
    auto unit = makeUnit(48000.0, 1, settings(std::numeric_limits<float>::quiet_NaN(), 0, 1));
    EXPECT_EQ(unit.targetDelay, 1.0f);
    const auto y = run(unit, impulse(4));
    EXPECT_EQ(y[1], 1.0f);
}

// ---------------------------------------------------------------------------
// Sound of the four modes

TEST(DelayUnitSound, DigitalImpulseComesOutOnceExactlyDSamplesLater)
{
    // The input is three delays long, so a stray second repeat at 2 × delay would be caught. The
    // times give whole samples, 20 ms at 44100 Hz being 882, which lets every output value be
    // compared exactly.
    struct Case
    {
        double sampleRate;
        float timeMs;
        int delay;
    };
    const Case cases[] = {{48000.0, 10.0f, 480}, {48000.0, 350.0f, 16800}, {44100.0, 20.0f, 882}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, " << c.timeMs << " ms");
        auto unit = makeUnit(c.sampleRate, 1, settings(c.timeMs, 0.0f, 1.0f));
        const auto y = run(unit, impulse(3 * c.delay));
        for (int n = 0; n < (int)y.size(); ++n)
            ASSERT_EQ(y[(size_t)n], n == c.delay ? 1.0f : 0.0f) << "sample " << n;
    }
}

TEST(DelayUnitSound, MixBlendsDryAndPlainRead)
{
    // The output is (1 - mix) × input + mix × delayed read, so a mix of 0.35 leaves 0.65 of the
    // impulse at once and brings 0.35 of it 480 samples later.
    auto unit = makeUnit(48000.0, 1, settings(10.0f, 0.0f, 0.35f));
    const auto y = run(unit, impulse(1000));
    EXPECT_FLOAT_EQ(y[0], 0.65f);
    EXPECT_FLOAT_EQ(y[480], 0.35f);
}

TEST(DelayUnitSound, DigitalRepeatsScaleByTheClampedFeedback)
{
    struct Case
    {
        float rawFeedback, gain;
    };
    const Case cases[] = {{0.5f, 0.5f}, {0.95f, 0.95f}, {2.0f, 0.95f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "feedback " << c.rawFeedback);
        auto unit = makeUnit(48000.0, 1, settings(10.0f, c.rawFeedback, 1.0f));
        const auto y = run(unit, impulse(4 * 480 + 1));
        // The first repeat has full level because feedback acts only on what is written back.
        // Repeat k carries gain^(k - 1), so with 0.95 the fourth is 0.857375. Raw feedback 2.0
        // must act like 0.95, otherwise each repeat would be twice the one before.
        float expected = 1.0f;
        for (int k = 1; k <= 4; ++k, expected *= c.gain)
        {
            EXPECT_FLOAT_EQ(y[(size_t)(k * 480)], expected) << "repeat " << k;
            EXPECT_EQ(y[(size_t)(k * 480 - 1)], 0.0f);
        }
    }
}

// The two modes differ only in what they write back, so without feedback they must agree exactly.
// The second update sends both from 1776 towards 2160 samples while the noise runs.
TEST(DelayUnitSound, AnalogWithoutFeedbackEqualsDigital)
{
    const auto x = signals::noise(4000, 1234);
    auto digital = makeUnit(48000.0, 1, settings(37.0f, 0.0f, 0.35f, Mode::digital));
    auto analog = makeUnit(48000.0, 1, settings(37.0f, 0.0f, 0.35f, Mode::analog));
    // A glide in progress gives fractional reads on both.
    digital.updateParameters(settings(45.0f, 0.0f, 0.35f, Mode::digital));
    analog.updateParameters(settings(45.0f, 0.0f, 0.35f, Mode::analog));
    EXPECT_EQ(run(digital, x), run(analog, x));
}

TEST(DelayUnitSound, AnalogFirstRepeatIsCleanLaterRepeatsPassTheToneFilter)
{
    auto unit = makeUnit(48000.0, 1, settings(10.0f, 0.5f, 1.0f, Mode::analog));
    const auto y = run(unit, impulse(2 * 480 + 40));

    // The tone filter sits in the feedback path, so the first read is still the bare impulse. The
    // second repeat starts at 0.5 × 0.28 = 0.14 and shrinks by 0.72 per sample, to 0.1008 next.
    // The block ends at 1000 samples, before a third repeat could begin at 1440.
    EXPECT_EQ(y[480], 1.0f);
    EXPECT_EQ(y[481], 0.0f);
    EXPECT_EQ(y[2 * 480 - 1], 0.0f);
    // Second repeat: the impulse's share of feedback through one pass of the
    // one-pole low-pass (coefficient 0.28 per sample).
    for (int j = 0; j < 40; ++j)
        EXPECT_NEAR(y[(size_t)(2 * 480 + j)], 0.5 * 0.28 * std::pow(0.72, j), 1e-7) << j;
}

TEST(DelayUnitSound, TapeFirstRepeatIsCleanLaterRepeatsAreSaturated)
{
    const int delay = 4800; // 100 ms at 48 kHz
    auto unit = makeUnit(48000.0, 1, settings(100.0f, 0.95f, 1.0f, Mode::tape));
    const auto y = run(unit, impulse(2 * delay + 400, 4.0f));

    // The wow moves the read, so the first repeat may fall between two
    // samples, but it carries the whole impulse.
    float first = 0.0f;
    // The wow depth is 0.0009 × 48000 = 43.2 samples, so 60 on either side holds the whole first
    // repeat. The read slides by at most about 0.004 sample per sample, which can shift the sum by
    // some 0.016, well within the 0.05 allowed.
    for (int n = delay - 60; n < delay + 60; ++n)
        first += y[(size_t)n];
    EXPECT_NEAR(first, 4.0f, 0.05f);

    // What is written back is at most 0.8 (tanh) times the feedback, so
    // the second repeat can never reach 0.95 × 0.8 however loud the input.
    float secondPeak = 0.0f;
    // The second repeat has been through the wow twice and may lie up to 86.4 samples off, hence
    // the wider window of 120 samples ahead.
    for (int n = 2 * delay - 120; n < 2 * delay + 400; ++n)
        secondPeak = std::max(secondPeak, std::abs(y[(size_t)n]));
    EXPECT_LE(secondPeak, 0.95f * 0.8f);
    // The lower bound keeps the test from passing on silence.
    EXPECT_GT(secondPeak, 0.1f);
}

TEST(DelayUnitSound, TapeWowSwingsTheReadAt07Hz)
{
    struct Case
    {
        double sampleRate;
        float timeMs;
        double delay;
    };
    const Case cases[] = {{48000.0, 20.0f, 960.0}, {44100.0, 20.0f, 882.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz");
        auto unit = makeUnit(c.sampleRate, 1, settings(c.timeMs, 0.0f, 1.0f, Mode::tape));

        // A ramp read back gives the read position itself: delay = n - y[n].
        const int length = (int)(1.5 * c.sampleRate);
        // Whole numbers of this size are exact in float, and linear interpolation between two
        // neighbours of a ramp yields the position itself. A wow cycle at 0.7 Hz lasts about 1.43
        // s, so 1.5 s contain both its extremes.
        std::vector<float> ramp((size_t)length);
        for (int n = 0; n < length; ++n)
            ramp[(size_t)n] = (float)n;
        const auto y = run(unit, ramp);

        const double depth = 0.0009 * c.sampleRate;
        double lowest = 1e9, highest = -1e9;
        // The loop starts once the longest read, 960 + 43.2 samples at 48 kHz, lies inside the
        // ramp. Earlier reads could touch the silence before it.
        for (int n = (int)(c.delay + depth) + 2; n < length; ++n)
        {
            const double measured = n - (double)y[(size_t)n];
            // The constant is 2π × 0.7, the wow in radians per second, and n + 1 counts the phase
            // steps up to and including sample n.
            const double phase = (n + 1) * 4.39822971502571 / c.sampleRate;
            ASSERT_NEAR(measured, c.delay + depth * std::sin(phase), 0.02) << "sample " << n;
            lowest = std::min(lowest, measured);
            highest = std::max(highest, measured);
        }
        EXPECT_NEAR(highest - c.delay, depth, 0.02);
        EXPECT_NEAR(c.delay - lowest, depth, 0.02);
        EXPECT_EQ(unit.currentDelay, (float)c.delay); // the wow leaves the glide alone
    }
}

TEST(DelayUnitSound, ReverseHoldsOneSamplePerDelayPeriod)
{
    // 10 ms at 10 kHz: exactly 100 samples.
    auto unit = makeUnit(10000.0, 1, settings(10.0f, 0.0f, 1.0f, Mode::reverse));
    ASSERT_EQ(unit.targetDelay, 100.0f);

    std::vector<float> x(400);
    for (int n = 0; n < 400; ++n)
        x[(size_t)n] = (float)(n + 1);
    // Split over blocks: the counters carry across block edges.
    auto y = run(unit, {x.begin(), x.begin() + 150});
    const auto rest = run(unit, {x.begin() + 150, x.end()});
    y.insert(y.end(), rest.begin(), rest.end());

    // Each cycle gives one zero and then 99 copies of the input at the cycle's start: samples 101
    // to 199 equal x[100], which is 101. The cut at 150 falls inside that cycle, so a counter or
    // held value restarted per block would break the run.
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        const int start = cycle * 100;
        EXPECT_EQ(y[(size_t)start], 0.0f) << "cycle " << cycle;
        for (int j = 1; j < 100; ++j)
            ASSERT_EQ(y[(size_t)(start + j)], x[(size_t)start]) << "sample " << start + j;
    }
}

TEST(DelayUnitSound, ReadIndexStaysInsideTheLine)
{
    {
        // A delay just above 480 samples: at write position 480 the read is a
        // tiny negative number, and adding the length rounds to the length.
        auto unit = makeUnit(48000.0, 1, settings(10.00002f, 0.0f, 1.0f));
        // The delay is about 480.00096. Floats near 120008 are 0.0078 apart, so -0.00096 + 120008
        // rounds to 120008, one past the last index, and the unit has to fold it to 0.
        // Interpolation then leaves about 0.99904 at sample 480 and 0.00096 at 481.
        const float d = unit.targetDelay;
        ASSERT_EQ(480.0f - d + (float)unit.lineLength, (float)unit.lineLength);
        const auto y = run(unit, impulse(600));
        EXPECT_NEAR(y[480], 1.0f, 0.002f);
        EXPECT_NEAR(y[481], d - 480.0f, 0.002f);
    }
    {
        // A one-sample delay under the Tape wow reads ahead of the write
        // position, past the end of the line once the write position is
        // near it (about 2.5 s in, where the wow is at its deepest).
        auto unit = makeUnit(48000.0, 1, settings(0.01f, 0.0f, 1.0f, Mode::tape));
        // With 43.2 samples of wow around a delay of 1, the read can lie up to 42.2 samples ahead
        // of the write position. At 2.5 s the phase is 1.75 cycles and its sine -1, so about 42
        // reads pass the end of the line and must fold to its start.
        ASSERT_EQ(unit.targetDelay, 1.0f);
        const int length = unit.lineLength;
        std::vector<float> ramp((size_t)length);
        for (int n = 0; n < length; ++n)
            ramp[(size_t)n] = (float)n;
        const auto y = run(unit, ramp);

        int foldedReads = 0;
        for (int n = 100; n < length; ++n)
        {
            const double phase = (n + 1) * 4.39822971502571 / 48000.0;
            double position = n - (1.0 + (double)(float)(48000.0 * 0.0009 * std::sin(phase)));
            if (position >= length)
            {
                // A folded position is small, for instance 120010 - 120008 = 2, and points at ramp
                // values written early in this same pass, so it can still be checked.
                position -= length;
                ++foldedReads;
            }
            // Reads that touch what this pass has not yet written are no ramp.
            if (position > n - 1.5)
                continue;
            ASSERT_NEAR(y[(size_t)n], position, 0.02) << "sample " << n;
        }
        // Makes sure that the folded reads, the subject of this case, really occurred.
        EXPECT_GT(foldedReads, 30);
    }
}

// ---------------------------------------------------------------------------
// Channels

TEST(DelayUnitChannels, ProcessesOnlyPreparedChannelsOfTheBlock)
{
    // The unit works on the smaller of the two channel counts. With 1 prepared and 2 in the block,
    // channel 0 has its impulse moved to sample 480, while channel 1 is left as it came, with the
    // impulse still at sample 0.
    struct Case
    {
        int prepared, inBlock;
    };
    const Case cases[] = {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {2, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.prepared << " prepared, " << c.inBlock << " in block");
        auto unit = makeUnit(48000.0, c.prepared, settings(10.0f, 0.0f, 1.0f));
        EXPECT_EQ((int)unit.lines.size(), c.prepared);

        juce::AudioBuffer<float> buffer(c.inBlock, 1000);
        buffer.clear();
        for (int ch = 0; ch < c.inBlock; ++ch)
            buffer.setSample(ch, 0, 1.0f);
        unit.process(buffer);

        for (int ch = 0; ch < c.inBlock; ++ch)
        {
            const bool processed = ch < c.prepared;
            EXPECT_EQ(buffer.getSample(ch, 0), processed ? 0.0f : 1.0f) << "channel " << ch;
            EXPECT_EQ(buffer.getSample(ch, 480), processed ? 1.0f : 0.0f) << "channel " << ch;
        }
    }
}

// Channel 1 receives only silence, so with feedback as high as 0.9 it must still be exactly 0. The
// level asked of channel 0 shows that there was an echo that could have leaked.
TEST(DelayUnitChannels, LinesAreIndependent)
{
    auto unit = makeUnit(48000.0, 2, settings(10.0f, 0.9f, 1.0f, Mode::tape));
    juce::AudioBuffer<float> buffer(2, 4000);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    unit.process(buffer);
    EXPECT_EQ(buffer.findMinMax(1, 0, 4000), juce::Range<float>(0.0f, 0.0f));
    EXPECT_GT(buffer.getMagnitude(0, 0, 4000), 0.5f);
}

TEST(DelayUnitChannels, LineMissingFromABlockKeepsItsPosition)
{
    // Each channel has a write position of its own. Channel 0 has moved on by 10 + 100 samples
    // before the last block, so its echo is due at 480 - 110 = 370. Channel 1 sat out the mono
    // block, so its echo is due at 480 - 10 = 470.
    auto unit = makeUnit(48000.0, 2, settings(10.0f, 0.0f, 1.0f));
    juce::AudioBuffer<float> first(2, 10);
    first.clear();
    first.setSample(0, 0, 1.0f);
    first.setSample(1, 0, 1.0f);
    unit.process(first);

    juce::AudioBuffer<float> monoBlock(1, 100);
    monoBlock.clear();
    unit.process(monoBlock);

    juce::AudioBuffer<float> last(2, 500);
    last.clear();
    unit.process(last);
    EXPECT_EQ(last.getSample(0, 480 - 110), 1.0f);
    EXPECT_EQ(last.getSample(1, 480 - 10), 1.0f);
    EXPECT_EQ(last.getMagnitude(0, 500), 1.0f);
}

// ---------------------------------------------------------------------------
// Lifecycle

TEST(DelayUnitLifecycle, SwitchedOffTheUnitStandsStillAndEchoesReturn)
{
    auto unit = makeUnit(48000.0, 1, settings(10.0f, 0.0f, 1.0f));
    run(unit, impulse(100));

    // Off: only the parameter updates run; the target follows, nothing else moves.
    unit.updateParameters(settings(700.0f, 0.0f, 1.0f));
    EXPECT_EQ(unit.targetDelay, 33600.0f);
    EXPECT_EQ(unit.currentDelay, 480.0f);
    // Going back to 10 ms makes the target equal to the untouched current delay, so no glide
    // follows and the echo lands on a whole sample.
    unit.updateParameters(settings(10.0f, 0.0f, 1.0f));
    EXPECT_EQ(unit.writePositions[0], 100);

    // Of the 480 samples between impulse and echo 100 have been processed, so the echo comes at
    // 380, however many updates were made in between.
    const auto y = run(unit, std::vector<float>(500, 0.0f));
    EXPECT_EQ(y[380], 1.0f);
}

TEST(DelayUnitLifecycle, PrepareClearsEchoesAndSnapsAgain)
{
    auto unit = makeUnit(48000.0, 1, settings(10.0f, 0.9f, 0.5f, Mode::analog));
    run(unit, impulse(2000));
    unit.updateParameters(settings(20.0f, 0.9f, 0.5f, Mode::analog));

    // This empties the lines and sets currentDelay to 0, but leaves the target and the other
    // settings. The next update must then jump straight to 30 ms, 1440 samples, and not glide
    // there from the old delay.
    unit.prepare(48000.0, 1);
    // The last update's values stay until the next one.
    EXPECT_EQ(unit.targetDelay, 960.0f);
    EXPECT_EQ(unit.feedback, 0.9f);
    EXPECT_EQ(unit.mix, 0.5f);
    EXPECT_EQ(unit.mode, Mode::analog);
    EXPECT_EQ(unit.currentDelay, 0.0f);

    unit.updateParameters(settings(30.0f, 0.9f, 0.5f, Mode::analog));
    EXPECT_EQ(unit.currentDelay, 1440.0f);
    for (float s : run(unit, std::vector<float>(4000, 0.0f)))
        ASSERT_EQ(s, 0.0f);
}

TEST(DelayUnitLifecycle, EmptyBlockChangesNothing)
{
    auto unit = makeUnit(48000.0, 2, settings(10.0f, 0.5f, 0.5f, Mode::tape));
    // The second update leaves a glide pending from 480 to 960 samples, so even a single processed
    // sample would show, as 480.384 in currentDelay.
    unit.updateParameters(settings(20.0f, 0.5f, 0.5f, Mode::tape));
    juce::AudioBuffer<float> empty(2, 0);
    unit.process(empty);
    EXPECT_EQ(unit.currentDelay, 480.0f);
    EXPECT_EQ(unit.wowPhase, 0.0);
    EXPECT_EQ(unit.writePositions, (std::vector<int>{0, 0}));
}

} // namespace lumiro
