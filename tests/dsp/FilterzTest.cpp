/*
 * Checks a filter stage that runs up to two channels through a high-pass and a low-pass section
 * and a tanh with drive and make-up gain, then blends the result with the dry input.
 * updateParameters() turns a preset and the knobs into coefficients and drive, and process()
 * retunes the low-pass for each sample where the preset has a sweep. Coefficients and filter
 * states are kept apart: retuning, new parameters and even prepare() leave the states alone. The
 * tests read cut-off and q back from the installed coefficients, measure output levels, or compare
 * two stages with different histories sample by sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/Biquad.h"
#include "dsp/Filterz.h"
#include "support/Signals.h"

namespace lumiro
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Unscoped, so that the constants convert to the float preset field in the case tables. Each value
// is an index into the stage's preset table and must stay in step with its order.
enum Preset
{
    overdrive = 0,
    telephone = 1,
    whale = 2,
    throughWall = 3,
    underwater = 4,
    megaphone = 5,
    radioDj = 6
};

// The defaults are mid-range knob settings with a fully wet mix. Tests that measure output levels
// pass motion 0, since a sweep would shift the cut-off during the measurement.
Filterz::Parameters params(float preset, float colour = 0.5f, float drive = 0.3f,
                           float motion = 0.4f, float mix = 1.0f)
{
    Filterz::Parameters p;
    p.preset = preset;
    p.colour = colour;
    p.drive = drive;
    p.motion = motion;
    p.mix = mix;
    return p;
}

// Cut-off and q read back from an installed section, in double. Both designs
// share a1 = -2 cos w / a0 and a2 = (1 - alpha) / a0 with a0 = 1 + alpha.
double cosW(const Biquad& s)
{
    // 1 + a2 equals 2 / a0, so the unknown a0 cancels and the quotient is cos w itself. The casts
    // come before the arithmetic so that it adds no further float rounding.
    return -double(s.a1) / (1.0 + double(s.a2));
}

double cutoffOf(const Biquad& s, double sampleRate)
{
    // acos gives 0 to π, so the result lies between 0 and half the sample rate. Near 0 it
    // magnifies the rounding of the coefficients, which is why very low cut-offs get wider
    // tolerances below.
    return std::acos(cosW(s)) * sampleRate / twoPi;
}

double qOf(const Biquad& s)
{
    // From a2 = (1 - alpha) / (1 + alpha) follows alpha = (1 - a2) / (1 + a2); for example a2 =
    // 0.6 gives 0.4 / 1.6 = 0.25. The next line then undoes the design step alpha = sin w / (2 q).
    const double alpha = (1.0 - double(s.a2)) / (1.0 + double(s.a2));
    return std::sin(std::acos(cosW(s))) / (2.0 * alpha);
}

// Magnitude of an ideal second-order high-pass or low-pass of the same family,
// designed here in double, at frequency f.
double referenceMagnitude(bool highPass, double fc, double q, double sampleRate, double f)
{
    const double w0 = twoPi * fc / sampleRate;
    const double cs = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double b0 = highPass ? (1.0 + cs) / 2.0 : (1.0 - cs) / 2.0;
    const double b1 = highPass ? -(1.0 + cs) : (1.0 - cs);
    // z1 stands for one sample of delay at frequency f, a unit vector turned by -2π f /
    // sampleRate, and z2 for two samples.
    const std::complex<double> z1 = std::polar(1.0, -twoPi * f / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    // b0 also serves as b2, since both numerators are symmetric. Neither polynomial is divided by
    // a0 = 1 + alpha, because that factor cancels in the quotient. At f = fc the magnitude equals
    // q for either type, so a q of 2.5 gives a peak of about 2.5 there.
    const auto num = b0 + b1 * z1 + b0 * z2;
    const auto den = (1.0 + alpha) - 2.0 * cs * z1 + (1.0 - alpha) * z2;
    return std::abs(num / den);
}

// Reproducible noise-like test material, different per channel.
void fillTestSignal(juce::AudioBuffer<float>& buffer, int offset = 0)
{
    // Time enters only as i + offset, so a second buffer filled with the first one's length as
    // offset continues the same signal. The channel number changes the frequency of the first sine
    // and the phase of the second, so mixed-up channels would be noticed.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = double(i + offset);
            buffer.setSample(ch, i,
                             float(0.4 * std::sin(0.031 * t * (ch + 1)) +
                                   0.3 * std::sin(0.27 * t + ch) + 0.2 * std::sin(1.9 * t)));
        }
}

bool sameSamples(const juce::AudioBuffer<float>& a, int chA, const juce::AudioBuffer<float>& b,
                 int chB)
{
    // The samples must be equal with no tolerance. The length of a sets the loop, so b needs at
    // least as many samples.
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample(chA, i) != b.getSample(chB, i))
            return false;
    return true;
}

bool sameState(const Biquad& a, const Biquad& b)
{
    // Only the two delay states count. Sections with different coefficients can compare equal,
    // which the tests need after a change of preset.
    return a.z1 == b.z1 && a.z2 == b.z2;
}

} // namespace

// ---------------------------------------------------------------------------
// Biquad section

TEST(FilterzBiquad, FreshSectionPassesInputThrough)
{
    // A section starts with b0 = 1 and its other coefficients and states at 0, so it passes audio
    // before any design has been set.
    Biquad s;
    for (float x : {0.5f, -1.0f, 0.25f, 0.0f, 3.0f})
        EXPECT_EQ(s.processSample(x), x);
}

TEST(FilterzBiquad, StepMatchesTheDifferenceEquation)
{
    struct Case
    {
        bool highPass;
        float cutoff, q, sampleRate;
    };
    const Case cases[] = {
        {true, 400.0f, 0.9f, 44100.0f},
        {false, 2800.0f, 0.9f, 44100.0f},
        {false, 1800.0f, 2.5f, 48000.0f},
        {true, 90.0f, 0.7f, 22050.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.highPass ? "high-pass " : "low-pass ") << c.cutoff);
        Biquad s;
        if (c.highPass)
            s.setHighPass(c.cutoff, c.q, c.sampleRate);
        else
            s.setLowPass(c.cutoff, c.q, c.sampleRate);

        // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        // The expected value uses the section's own coefficients, so this tests processSample()
        // and not the design. The reference feeds back its own double results instead of y, so an
        // error of the section cannot hide in it. Two states in the section do the work of the
        // four past values here, which is equivalent as long as the coefficients stay fixed.
        for (int n = 0; n < 400; ++n)
        {
            const float x = n == 0 ? 1.0f : float(0.3 * std::sin(0.05 * n));
            const double expected =
                s.b0 * double(x) + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            const float y = s.processSample(x);
            ASSERT_NEAR(y, expected, 1e-5) << "sample " << n;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = expected;
        }
    }
}

TEST(FilterzBiquad, DesignHoldsCutoffAndQToTheirLimits)
{
    struct Case
    {
        float cutoff, q, sampleRate;
        double expectedCutoff, expectedQ, tolerance;
    };
    // The cut-off is held between 20 Hz and 0.45 × sample rate, 0.45 × 22050 = 9922.5, and q to at
    // least 0.3. The tolerance is relative. For 20 Hz at 44.1 kHz, 1 - cos w is only about 4e-6, a
    // few dozen steps of the float coefficients, hence 0.05 in those rows.
    const Case cases[] = {
        {10.0f, 0.7f, 44100.0f, 20.0, 0.7, 0.05},
        {-300.0f, 0.7f, 44100.0f, 20.0, 0.7, 0.05},
        {14400.0f, 0.7f, 22050.0f, 9922.5, 0.7, 1e-4},
        {30000.0f, 0.7f, 44100.0f, 19845.0, 0.7, 1e-4},
        {1000.0f, 0.1f, 44100.0f, 1000.0, 0.3, 1e-3},
        {1000.0f, 0.3f, 44100.0f, 1000.0, 0.3, 1e-3},
        {1000.0f, 4.0f, 44100.0f, 1000.0, 4.0, 1e-3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "cut-off " << c.cutoff << " q " << c.q << " at " << c.sampleRate);
        Biquad hp, lp;
        hp.setHighPass(c.cutoff, c.q, c.sampleRate);
        lp.setLowPass(c.cutoff, c.q, c.sampleRate);
        for (const Biquad* s : {&hp, &lp})
        {
            EXPECT_NEAR(cutoffOf(*s, c.sampleRate) / c.expectedCutoff, 1.0, c.tolerance);
            EXPECT_NEAR(qOf(*s) / c.expectedQ, 1.0, 0.05);
        }
    }
}

// A design call may write coefficients only. The sweep makes such a call for each sample, and
// clearing the states every time would wipe out the filter's memory.
TEST(FilterzBiquad, RetuningKeepsTheStates)
{
    Biquad s;
    s.setLowPass(1000.0f, 0.7f, 44100.0f);
    for (int i = 0; i < 50; ++i)
        s.processSample(0.5f);
    const float z1 = s.z1, z2 = s.z2;
    // With zero states the comparison below would also pass for a section that clears them.
    ASSERT_NE(z1, 0.0f);
    s.setHighPass(300.0f, 2.0f, 48000.0f);
    EXPECT_EQ(s.z1, z1);
    EXPECT_EQ(s.z2, z2);
}

// ---------------------------------------------------------------------------
// Preset table, colour and clamps as installed by updateParameters

TEST(FilterzDesign, PresetsAndColourGiveTheseSections)
{
    struct Case
    {
        const char* name;
        float preset, colour;
        double sampleRate, highPassHz, lowPassHz, q, sweepDepth, driveBase;
    };
    // Colour scales the high-pass by 0.6 + 0.8 × colour and the low-pass by 0.4 + 1.2 × colour, so
    // 0.5 leaves both unchanged and Telephone at 0 gives 400 × 0.6 = 240 and 2800 × 0.4 = 1120 Hz.
    // The preset is truncated towards zero, and an index outside 0 to 6 or NaN takes the Radio DJ
    // row. Colour is not held to 0 to 1: at -1 both products are negative, and the 20 Hz limit of
    // the sections catches them.
    const Case cases[] = {
        {"Telephone", telephone, 0.5f, 44100, 400, 2800, 0.9, 0, 0.25},
        {"Telephone colour 0", telephone, 0.0f, 44100, 240, 1120, 0.9, 0, 0.25},
        {"Telephone colour 1", telephone, 1.0f, 44100, 560, 4480, 0.9, 0, 0.25},
        {"Overdrive", overdrive, 0.5f, 44100, 90, 9000, 0.7, 0, 0.55},
        {"Overdrive colour 1", overdrive, 1.0f, 44100, 126, 14400, 0.7, 0, 0.55},
        {"Overdrive colour 1 at 22050", overdrive, 1.0f, 22050, 126, 9922.5, 0.7, 0, 0.55},
        {"Whale/Ethereal", whale, 0.5f, 44100, 300, 1800, 2.5, 600, 0.15},
        {"Through-Wall colour 0", throughWall, 0.0f, 48000, 72, 280, 0.7, 0, 0.1},
        {"Underwater", underwater, 0.5f, 44100, 200, 1200, 1.4, 120, 0.1},
        {"Megaphone colour 0.25", megaphone, 0.25f, 96000, 400, 2450, 1.1, 0, 0.75},
        {"Radio DJ", radioDj, 0.5f, 44100, 150, 7500, 0.7, 0, 0.45},
        {"index 7", 7.0f, 0.5f, 44100, 150, 7500, 0.7, 0, 0.45},
        {"index 100", 100.0f, 0.5f, 44100, 150, 7500, 0.7, 0, 0.45},
        {"index -1", -1.0f, 0.5f, 44100, 150, 7500, 0.7, 0, 0.45},
        {"index NaN", std::nanf(""), 0.5f, 44100, 150, 7500, 0.7, 0, 0.45},
        {"raw 5.9 truncates to Megaphone", 5.9f, 0.5f, 44100, 500, 3500, 1.1, 0, 0.75},
        {"raw -0.5 truncates to Overdrive", -0.5f, 0.5f, 44100, 90, 9000, 0.7, 0, 0.55},
        {"colour -1 holds both at 20 Hz", telephone, -1.0f, 44100, 20, 20, 0.9, 0, 0.25},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Filterz fz;
        fz.prepare(c.sampleRate, 2);
        // With the drive knob at 0, fz.drive is the preset's base value alone. No block is
        // processed, so the sections read below are those the update installed, before any sweep.
        fz.updateParameters(params(c.preset, c.colour, 0.0f));

        EXPECT_FLOAT_EQ(fz.q, float(c.q));
        EXPECT_FLOAT_EQ(fz.sweepDepth, float(c.sweepDepth));
        EXPECT_FLOAT_EQ(fz.drive, float(c.driveBase));
        // The sweep centre is the coloured low-pass before it is held in range.
        if (c.lowPassHz > 20.0 && c.lowPassHz < 0.45 * c.sampleRate)
        {
            // Rows at a limit are left out, because there the two values part: for 9000 × 1.6 =
            // 14400 Hz at a rate of 22050 the section sits at 9922.5 while the centre keeps the
            // unlimited product.
            EXPECT_NEAR(fz.sweepCentre, c.lowPassHz, 1e-3);
        }

        const double tolerance = c.highPassHz <= 20.0 ? 0.05 : 2e-3;
        // Each channel has its own pair of sections, and the update has to write the same design
        // into both.
        for (int ch = 0; ch < 2; ++ch)
        {
            const Biquad& hp = fz.highPass[ch];
            const Biquad& lp = fz.lowPass[ch];
            EXPECT_NEAR(cutoffOf(hp, c.sampleRate) / c.highPassHz, 1.0, tolerance);
            EXPECT_NEAR(cutoffOf(lp, c.sampleRate) / c.lowPassHz, 1.0, tolerance);
            EXPECT_NEAR(qOf(hp), c.q, c.q * tolerance);
            EXPECT_NEAR(qOf(lp), c.q, c.q * tolerance);
            // Section shapes: b0 = b2 in both, b1 = -2 b0 in the high-pass, +2 b0 in the low-pass.
            EXPECT_EQ(hp.b0, hp.b2);
            EXPECT_FLOAT_EQ(hp.b1, -2.0f * hp.b0);
            EXPECT_EQ(lp.b0, lp.b2);
            EXPECT_FLOAT_EQ(lp.b1, 2.0f * lp.b0);
        }
    }
}

TEST(FilterzDesign, FreshStageHoldsItsDefaults)
{
    // A stage is in a defined state even before prepare(): all four sections pass audio unchanged,
    // and a sweepDepth of 0 keeps the cut-off still.
    Filterz fz;
    EXPECT_EQ(fz.sampleRate, 44100.0);
    EXPECT_EQ(fz.numChannels, 2);
    EXPECT_EQ(fz.mix, 1.0f);
    EXPECT_EQ(fz.motion, 0.0f);
    EXPECT_EQ(fz.drive, 0.3f);
    EXPECT_EQ(fz.q, 0.7f);
    EXPECT_EQ(fz.sweepDepth, 0.0f);
    EXPECT_EQ(fz.sweepCentre, 8000.0f);
    EXPECT_EQ(fz.lfoPhase, 0.0f);
    for (const Biquad* s : {&fz.highPass[0], &fz.highPass[1], &fz.lowPass[0], &fz.lowPass[1]})
    {
        EXPECT_EQ(s->b0, 1.0f);
        EXPECT_EQ(s->b1, 0.0f);
        EXPECT_EQ(s->b2, 0.0f);
        EXPECT_EQ(s->a1, 0.0f);
        EXPECT_EQ(s->a2, 0.0f);
        EXPECT_EQ(s->z1, 0.0f);
        EXPECT_EQ(s->z2, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Measured response: small sines stay in the linear part of tanh, so the
// output level is (gain into tanh) x (make-up) x |high-pass| x |low-pass|.

TEST(FilterzResponse, SmallSinesFollowTheDesignedFilters)
{
    struct Case
    {
        const char* name;
        float preset, colour, fzDrive;
        double highPassHz, lowPassHz, q, drive;
        std::vector<double> freqs;
    };
    // The drive column is the preset's base plus 0.7 × knob: 0.25 + 0.7 × 0.3 = 0.46 for
    // Telephone, 0.75 + 0.7 = 1.45 for Megaphone. The frequencies are even whole numbers, so that
    // half a second holds whole periods, 25 of them at 50 Hz. A new frequency should keep to this,
    // or the measured level will be off.
    const Case cases[] = {
        {"Telephone", telephone, 0.5f, 0.3f, 400, 2800, 0.9, 0.46, {100, 400, 1000, 2800, 8000}},
        {"Through-Wall", throughWall, 0.5f, 0.0f, 120, 700, 0.7, 0.1, {50, 300, 2000}},
        {"Megaphone colour 0", megaphone, 0.0f, 1.0f, 300, 1400, 1.1, 1.45, {100, 600, 5000}},
        // Without motion the sweeping preset rests on its centre; q 2.5 peaks there.
        {"Whale/Ethereal still", whale, 0.5f, 0.0f, 300, 1800, 2.5, 0.15, {200, 1800, 4000}},
    };
    const double sr = 44100.0;
    const int length = 44100;
    for (const auto& c : cases)
        for (double f : c.freqs)
        {
            SCOPED_TRACE(testing::Message() << c.name << " at " << f << " Hz");
            Filterz fz;
            fz.prepare(sr, 2);
            fz.updateParameters(params(c.preset, c.colour, c.fzDrive, 0.0f, 1.0f));

            // At amplitude 1e-4 even the largest gain here, 1 + 8 × 1.45 = 12.6, brings only about
            // 0.00126 into tanh, where the curve departs from a straight line by less than one
            // part in a million.
            const auto in = signals::sine(f, sr, length, 1e-4f);
            juce::AudioBuffer<float> buffer(2, length);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, in.data(), length);
            fz.process(buffer);

            // For small signals tanh has slope 1, so the gain before it and the make-up after it
            // simply multiply: 4.68 / 1.69, about 2.77, for Telephone.
            const double linearGain = (1.0 + 8.0 * c.drive) / (1.0 + 1.5 * c.drive);
            const double expected = linearGain *
                                    referenceMagnitude(true, c.highPassHz, c.q, sr, f) *
                                    referenceMagnitude(false, c.lowPassHz, c.q, sr, f);
            // Half a second of whole periods after the filters have settled.
            const double inLevel = signals::rms(in.data() + length / 2, length / 2);
            for (int ch = 0; ch < 2; ++ch)
            {
                const double measured =
                    signals::rms(buffer.getReadPointer(ch) + length / 2, length / 2) / inLevel;
                EXPECT_NEAR(measured / expected, 1.0, 5e-3) << "channel " << ch;
            }
        }
}

TEST(FilterzResponse, DriveAndMakeUpFollowPresetAndDriveKnob)
{
    struct Case
    {
        const char* name;
        float preset, fzDrive;
        float drive, gain, makeUp;
        double passbandHz;
    };
    // The gain is 1 + 8 × drive and the make-up 1 / (1 + 1.5 × drive), so drive 0.8 gives 7.4 and
    // 1 / 2.2 = 0.45455. Each test frequency lies between the preset's two cut-offs, where the
    // filters leave the sine loud enough to flatten tanh.
    const Case cases[] = {
        {"Telephone defaults", telephone, 0.3f, 0.46f, 4.68f, 0.5917f, 1000},
        {"Through-Wall, no drive", throughWall, 0.0f, 0.1f, 1.8f, 0.8696f, 300},
        {"Megaphone, full drive", megaphone, 1.0f, 1.45f, 12.6f, 0.31496f, 1300},
        {"Radio DJ, half drive", radioDj, 0.5f, 0.8f, 7.4f, 0.45455f, 1000},
    };
    const double sr = 44100.0;
    const int length = 22050;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Filterz fz;
        fz.prepare(sr, 1);
        fz.updateParameters(params(c.preset, 0.5f, c.fzDrive, 0.0f, 1.0f));
        EXPECT_NEAR(fz.drive, c.drive, 1e-6);
        EXPECT_NEAR(1.0f + 8.0f * fz.drive, c.gain, 1e-5);

        // A loud passband sine drives tanh flat: the peaks sit at the make-up level.
        const auto in = signals::sine(c.passbandHz, sr, length, 50.0f);
        juce::AudioBuffer<float> buffer(1, length);
        buffer.copyFrom(0, 0, in.data(), length);
        fz.process(buffer);
        // The first half is left out while the filters settle. Peaks this close to the make-up
        // level also need tanh to come after the filters, because filtering the flattened wave
        // would reshape its tops.
        const auto range = buffer.findMinMax(0, length / 2, length / 2);
        EXPECT_NEAR(range.getEnd(), c.makeUp, 1e-4);
        EXPECT_NEAR(range.getStart(), -c.makeUp, 1e-4);
    }
}

// ---------------------------------------------------------------------------
// Sweep of the low-pass cut-off

TEST(FilterzSweep, LowPassCutoffMovesAroundTheCentre)
{
    struct Case
    {
        const char* name;
        float preset, colour, motion;
        double lowest, highest;
        bool sweeps;
    };
    // The cut-off swings by sweepDepth × motion around the coloured centre: 1800 ± 600 × 0.4 gives
    // 1560 to 2040. Colour moves the centre but not the depth, so Underwater at colour 0 and
    // motion 0.5 is 1200 × 0.4 = 480 ± 60.
    const Case cases[] = {
        {"Whale/Ethereal", whale, 0.5f, 0.4f, 1560, 2040, true},
        {"Whale/Ethereal without motion", whale, 0.5f, 0.0f, 1800, 1800, true},
        {"Underwater full motion", underwater, 0.5f, 1.0f, 1080, 1320, true},
        {"Underwater colour 0", underwater, 0.0f, 0.5f, 420, 540, true},
        {"Telephone does not sweep", telephone, 0.5f, 1.0f, 2800, 2800, false},
    };
    const double sr = 44100.0;
    const int periodSamples = 73500; // 1.6667 s at 0.6 Hz
    // Two periods and a margin, so that exactly two wraps are seen, near samples 73500 and 147000.
    const int length = 2 * periodSamples + 1000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Filterz fz;
        fz.prepare(sr, 2);
        fz.updateParameters(params(c.preset, c.colour, 0.3f, c.motion, 1.0f));

        // One-sample blocks without fresh parameters, so the coefficients the
        // sweep installed can be read after every sample.
        juce::AudioBuffer<float> buffer(2, 1);
        double lowest = 1e9, highest = 0;
        float previousPhase = fz.lfoPhase;
        std::vector<int> wraps;
        for (int i = 0; i < length; ++i)
        {
            buffer.setSample(0, 0, 0.1f);
            buffer.setSample(1, 0, -0.1f);
            fz.process(buffer);
            const double cutoff = cutoffOf(fz.lowPass[0], sr);
            lowest = std::min(lowest, cutoff);
            highest = std::max(highest, cutoff);
            // One cut-off per sample serves both channels, so their low-passes must carry equal
            // coefficients although their inputs differ in sign.
            ASSERT_EQ(fz.lowPass[1].a1, fz.lowPass[0].a1);
            ASSERT_EQ(fz.lowPass[1].b0, fz.lowPass[0].b0);
            if (fz.lfoPhase < previousPhase)
                wraps.push_back(i);
            previousPhase = fz.lfoPhase;
        }
        EXPECT_NEAR(lowest, c.lowest, 0.05);
        EXPECT_NEAR(highest, c.highest, 0.05);

        if (c.sweeps)
        {
            // The phase keeps running with or without motion.
            ASSERT_EQ(wraps.size(), 2u);
            // The phase counts cycles from 0 to 1 and grows by 0.6 / 44100 per sample in float, so
            // rounding adds up over a period; 0.2 %, or 147 samples, is allowed for it. The stored
            // index starts at 0, hence + 1 for the number of samples.
            EXPECT_NEAR(wraps[0] + 1, periodSamples, periodSamples * 2e-3);
            EXPECT_NEAR(wraps[1] - wraps[0], periodSamples, periodSamples * 2e-3);
        }
        else
        {
            EXPECT_TRUE(wraps.empty());
            // Without a sweep depth the phase is not advanced at all, even with motion at 1.
            EXPECT_EQ(fz.lfoPhase, 0.0f);
        }
    }
}

TEST(FilterzSweep, MotionActsOnThePhaseThatHasRunMeanwhile)
{
    const double sr = 48000.0;
    Filterz fz;
    fz.prepare(sr, 2);
    // Motion 0 holds the cut-off at its centre but lets the phase run: 10000 samples at 0.6 Hz and
    // 48 kHz bring it to 0.125 cycles.
    fz.updateParameters(params(whale, 0.5f, 0.3f, 0.0f));
    juce::AudioBuffer<float> buffer(2, 10000);
    buffer.clear();
    fz.process(buffer);
    EXPECT_NEAR(fz.lfoPhase, 10000 * 0.6 / sr, 1e-4);
    EXPECT_NEAR(cutoffOf(fz.lowPass[0], sr), 1800.0, 0.05);

    // Motion 1 from here: one more sample moves the cut-off by 600 Hz x sin of the phase.
    fz.updateParameters(params(whale, 0.5f, 0.3f, 1.0f));
    juce::AudioBuffer<float> one(2, 1);
    one.clear();
    fz.process(one);
    // The sine of 0.125 cycles is about 0.707, so the cut-off goes from 1800 to about 2224 Hz
    // within this one sample. Motion takes effect at once, without a ramp.
    const double expected = 1800.0 + 600.0 * std::sin(twoPi * 10001 * 0.6 / sr);
    EXPECT_NEAR(cutoffOf(fz.lowPass[0], sr), expected, 0.5);
}

TEST(FilterzSweep, MonoBlockRetunesOnlyChannelZero)
{
    Filterz fz;
    fz.prepare(44100.0, 2);
    fz.updateParameters(params(whale, 0.5f, 0.3f, 1.0f));
    // Channel 1 gets no sample in this test, so it must keep the coefficients of the update and a
    // state of 0.
    const Biquad blockDesign = fz.lowPass[1];
    juce::AudioBuffer<float> mono(1, 4000);
    fillTestSignal(mono);
    fz.process(mono);
    // After 4000 samples the phase is about 0.054 cycles, whose sine of 0.335 puts channel 0 near
    // 2001 Hz, clear of the 1800 Hz it started from.
    EXPECT_GT(cutoffOf(fz.lowPass[0], 44100.0), 1900.0);
    EXPECT_EQ(fz.lowPass[1].b0, blockDesign.b0);
    EXPECT_EQ(fz.lowPass[1].a1, blockDesign.a1);
    EXPECT_EQ(fz.lowPass[1].z1, 0.0f);
}

// ---------------------------------------------------------------------------
// Mix, channels, switching and prepare

TEST(FilterzBlock, MixZeroPassesInputExactlyWhileFiltersRun)
{
    const int length = 2048;
    juce::AudioBuffer<float> first(2, length), second(2, length);
    fillTestSignal(first);
    fillTestSignal(second, length);

    Filterz dryFirst, wetThroughout;
    for (Filterz* fz : {&dryFirst, &wetThroughout})
        fz->prepare(44100.0, 2);

    juce::AudioBuffer<float> a(first), b(first);
    dryFirst.updateParameters(params(whale, 0.7f, 0.8f, 0.6f, 0.0f));
    wetThroughout.updateParameters(params(whale, 0.7f, 0.8f, 0.6f, 1.0f));
    dryFirst.process(a);
    wetThroughout.process(b);
    // At mix 0 the output must equal the input with no tolerance, so the wet path may not add even
    // a rounding error.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE(sameSamples(a, ch, first, ch)) << "channel " << ch;

    // The dry block still ran the filters and the sweep: the next wet block is
    // identical to that of a stage that was wet all along.
    EXPECT_EQ(dryFirst.lfoPhase, wetThroughout.lfoPhase);
    a.makeCopyOf(second);
    b.makeCopyOf(second);
    // From here both stages have the same settings and input, so a difference could only come from
    // filter states or phase left by the first block.
    dryFirst.updateParameters(params(whale, 0.7f, 0.8f, 0.6f, 1.0f));
    wetThroughout.updateParameters(params(whale, 0.7f, 0.8f, 0.6f, 1.0f));
    dryFirst.process(a);
    wetThroughout.process(b);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE(sameSamples(a, ch, b, ch)) << "channel " << ch;
}

TEST(FilterzBlock, ProcessesAtMostTwoChannels)
{
    struct Case
    {
        int prepared, bufferChannels, processed;
    };
    // The number of processed channels is the smallest of the prepared count, the buffer's count
    // and 2. So {4, 4} stops at 2, {1, 2} leaves the second channel as it was, and {2, 0} has none
    // to process.
    const Case cases[] = {{2, 2, 2}, {2, 4, 2}, {2, 1, 1}, {1, 2, 1},
                          {1, 1, 1}, {4, 4, 2}, {2, 0, 0}};
    const int length = 3000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "prepared " << c.prepared << ", buffer "
                                        << c.bufferChannels << " channels");
        // At least two channels are generated even for a smaller buffer, because the stereo
        // reference needs both.
        juce::AudioBuffer<float> input(juce::jmax(c.bufferChannels, 2), length);
        fillTestSignal(input);

        // Reference: a stereo stage on the first two channels of the same signal.
        Filterz reference;
        reference.prepare(44100.0, 2);
        reference.updateParameters(params(underwater, 0.6f, 0.5f, 1.0f));
        juce::AudioBuffer<float> expected(2, length);
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom(ch, 0, input, ch, 0, length);
        reference.process(expected);

        Filterz fz;
        fz.prepare(44100.0, c.prepared);
        fz.updateParameters(params(underwater, 0.6f, 0.5f, 1.0f));
        // A buffer with 0 channels still has 3000 samples, and the phase check at the end expects
        // the sweep to run through them all the same.
        juce::AudioBuffer<float> buffer(c.bufferChannels, length);
        for (int ch = 0; ch < c.bufferChannels; ++ch)
            buffer.copyFrom(ch, 0, input, ch, 0, length);
        fz.process(buffer);

        for (int ch = 0; ch < c.bufferChannels; ++ch)
        {
            if (ch < c.processed)
                EXPECT_TRUE(sameSamples(buffer, ch, expected, ch)) << "channel " << ch;
            else
                EXPECT_TRUE(sameSamples(buffer, ch, input, ch)) << "channel " << ch;
        }
        // The sweep runs once per sample, shared by the channels.
        EXPECT_EQ(fz.lfoPhase, reference.lfoPhase);
    }
}

TEST(FilterzBlock, EmptyBlockChangesNothing)
{
    Filterz fz;
    fz.prepare(44100.0, 2);
    fz.updateParameters(params(whale, 0.5f, 0.3f, 1.0f));
    juce::AudioBuffer<float> warm(2, 500);
    fillTestSignal(warm);
    fz.process(warm);
    // This copy of the stage is the snapshot to compare with. The 500 samples before it make the
    // states and the phase non-zero, so an unwanted reset would show.
    const Filterz before = fz;

    juce::AudioBuffer<float> empty(2, 0);
    fz.process(empty);
    EXPECT_EQ(fz.lfoPhase, before.lfoPhase);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE(sameState(fz.highPass[ch], before.highPass[ch]));
        EXPECT_TRUE(sameState(fz.lowPass[ch], before.lowPass[ch]));
        EXPECT_EQ(fz.lowPass[ch].b0, before.lowPass[ch].b0);
    }
}

TEST(FilterzBlock, SwitchingOffAndOnResumesWithoutReset)
{
    const int length = 1024;
    juce::AudioBuffer<float> first(2, length), second(2, length);
    fillTestSignal(first);
    fillTestSignal(second, length);

    // Stage A is switched off between the two blocks: only its parameters are
    // updated, to other presets and finally to "Megaphone".
    Filterz switched, continuous, fresh;
    for (Filterz* fz : {&switched, &continuous, &fresh})
        fz->prepare(44100.0, 2);

    juce::AudioBuffer<float> a(first), b(first);
    switched.updateParameters(params(whale, 0.5f, 0.3f, 0.8f));
    continuous.updateParameters(params(whale, 0.5f, 0.3f, 0.8f));
    switched.process(a);
    continuous.process(b);

    const float phase = switched.lfoPhase;
    const Biquad lowPassState = switched.lowPass[0];
    // An update replaces coefficients and drive but not the filter states or the phase. Underwater
    // has a sweep and the other two have none, so both kinds of preset are passed through.
    for (float preset : {float(overdrive), float(underwater), float(radioDj)})
    {
        switched.updateParameters(params(preset, 0.2f, 0.9f, 1.0f));
        EXPECT_EQ(switched.lfoPhase, phase);
        EXPECT_TRUE(sameState(switched.lowPass[0], lowPassState));
    }

    // Both stages end on the same settings, so the presets that only one of them passed through
    // must leave no trace in its output.
    switched.updateParameters(params(megaphone, 0.5f, 0.3f, 0.4f));
    continuous.updateParameters(params(megaphone, 0.5f, 0.3f, 0.4f));
    // This stage skipped the first block, so its filter states are still 0. That its output
    // differs shows that the other two really carry their states over, and that their agreement is
    // not a matter of course.
    fresh.updateParameters(params(megaphone, 0.5f, 0.3f, 0.4f));
    a.makeCopyOf(second);
    b.makeCopyOf(second);
    juce::AudioBuffer<float> c(second);
    switched.process(a);
    continuous.process(b);
    fresh.process(c);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE(sameSamples(a, ch, b, ch)) << "channel " << ch;
        // A reset stage would sound different at the start of the block.
        EXPECT_FALSE(sameSamples(a, ch, c, ch)) << "channel " << ch;
    }
}

TEST(FilterzBlock, PrepareRestartsOnlyTheSweep)
{
    Filterz fz;
    fz.prepare(44100.0, 2);
    fz.updateParameters(params(whale, 0.5f, 0.3f, 1.0f));
    juce::AudioBuffer<float> buffer(2, 5000);
    fillTestSignal(buffer);
    fz.process(buffer);
    ASSERT_GT(fz.lfoPhase, 0.0f);
    const Filterz before = fz;

    // The new rate and channel count are stored and the phase goes back to 0, yet the filter
    // states stay, even those of channel 1, which is no longer among the prepared ones. Cut-offs
    // depend on the stored rate, so updateParameters() belongs after this call.
    fz.prepare(48000.0, 1);
    EXPECT_EQ(fz.sampleRate, 48000.0);
    EXPECT_EQ(fz.numChannels, 1);
    EXPECT_EQ(fz.lfoPhase, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_TRUE(sameState(fz.highPass[ch], before.highPass[ch]));
        EXPECT_TRUE(sameState(fz.lowPass[ch], before.lowPass[ch]));
    }
}

} // namespace lumiro
