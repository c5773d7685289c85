// The vector paths of the stages against the scalar path of the same class:
// fed the same seconds of varied input in blocks of changing sizes with
// parameters that change from block to block, a stage on AVX2, AVX-512F or
// SSE2 must give the same output as on plain scalar code, bit for bit.

#include <gtest/gtest.h>

#include "dsp/Autotune.h"
#include "dsp/Filterz.h"
#include "dsp/VectorPath.h"
#include "dsp/Vocoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lumiro
{
namespace
{
// ---------------------------------------------------------------------------
// Input and harness

// A sung glide with vibrato fading out, digital silence, a quiet hiss, a loud sweep from
// 40 Hz to 3 kHz, clicks and noise bursts, and a two-voice chord; every
// channel differs a little from the others.
juce::AudioBuffer<float> variedInput(double rate, double seconds, int channels)
{
    const int length = (int)(seconds * rate);
    juce::AudioBuffer<float> out(channels, length);
    juce::Random random(2024);
    const double twoPi = 6.283185307179586;
    double phaseA = 0.0, phaseB = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double section = std::fmod(t, 3.5);
        double v = 0.0;
        if (section < 1.0)
        {
            const double f =
                150.0 * std::pow(2.0, section * 1.4 + 0.3 * std::sin(twoPi * 5.5 * t) / 12.0);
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

const Layout layouts[] = {{48000.0, 2, 2}, {44100.0, 1, 1}, {48000.0, 2, 3}};

std::uint32_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Runs two forms of a stage side by side. settings(block) gives the raw values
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
    for (int b = 0; position < input.getNumSamples(); ++b)
    {
        const int n = std::min(blockSizes[(size_t)b % std::size(blockSizes)],
                               input.getNumSamples() - position);
        juce::AudioBuffer<float> fast(layout.bufferChannels, n);
        juce::AudioBuffer<float> plain(layout.bufferChannels, n);
        for (int ch = 0; ch < layout.bufferChannels; ++ch)
        {
            fast.copyFrom(ch, 0, input, ch, position, n);
            plain.copyFrom(ch, 0, input, ch, position, n);
        }

        bool on = true;
        const auto p = settings(b, layout.sampleRate, on);
        stage.updateParameters(p);
        reference.updateParameters(p);
        if (on)
        {
            stage.process(fast);
            reference.process(plain);
        }

        for (int ch = 0; ch < layout.bufferChannels; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(bitsOf(fast.getSample(ch, i)), bitsOf(plain.getSample(ch, i)))
                    << "block " << b << ", channel " << ch << ", sample " << position + i << ": "
                    << fast.getSample(ch, i) << " against " << plain.getSample(ch, i);
        position += n;
    }
}

// Raw values for block b: a stage now and then off, choices and levels
// changing from block to block.
Autotune::Parameters autotuneSettings(int b, double, bool& on)
{
    Autotune::Parameters p;
    on = b % 11 != 10; // now and then off: the state must freeze
    p.key = (float)((b / 3) % 12);
    p.scale = (float)((b / 5) % 4); // 3 lies outside the list
    p.speed = (float)(b % 7) / 6.0f;
    p.mix = b % 4 == 0 ? 1.0f : (b % 4 == 1 ? 0.0f : 0.37f * (float)(b % 4));
    return p;
}

Vocoder::Parameters vocoderSettings(int b, double, bool& on)
{
    Vocoder::Parameters p;
    on = b % 9 != 8;
    p.carrier = (float)((b / 4) % 4);
    p.glide = (float)(b % 5) / 4.0f;
    p.breath = (float)(b % 3) / 2.0f;
    p.bright = (float)(b % 6) / 5.0f;
    p.dry = b % 2 == 0 ? 0.15f : 1.0f;
    p.mix = b % 3 == 0 ? 0.0f : 0.8f;
    return p;
}

// Every preset, the sweeping ones included, with drive from none to full: the
// drive's tanh sees values from silence to far past its knee.
Filterz::Parameters filterzSettings(int b, double, bool& on)
{
    Filterz::Parameters p;
    on = b % 13 != 12;
    p.preset = (float)((b / 2) % 7);
    p.drive = (float)(b % 5) / 4.0f;
    p.colour = (float)(b % 3) / 2.0f;
    p.motion = (float)(b % 4) / 3.0f;
    p.mix = b % 3 == 0 ? 1.0f : 0.6f;
    return p;
}

// ---------------------------------------------------------------------------
// Vector paths: the same class on a wider instruction set against itself on
// the plain one.

template <typename Stage, VectorPath path> struct OnPath : Stage
{
    OnPath() { this->useVectorPath(path); }
};

struct PathCase
{
    VectorPath path;
    Layout layout;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << (c.path == VectorPath::avx512 ? "AVX-512"
            : c.path == VectorPath::avx2 ? "AVX2"
                                         : "SSE2")
        << ", ";
    PrintTo(c.layout, os);
}

class VectorPathTest : public ::testing::TestWithParam<PathCase>
{
  protected:
    void SetUp() override
    {
        if (supportedVectorPath(GetParam().path) != GetParam().path)
            GTEST_SKIP() << "this processor lacks the instruction set";
    }

    template <typename Stage, typename Settings>
    void expectSameAsScalar(double seconds, Settings settings)
    {
        using Scalar = OnPath<Stage, VectorPath::scalar>;
        const auto& c = GetParam();
        if (c.path == VectorPath::avx512)
            expectBitIdentical<OnPath<Stage, VectorPath::avx512>, Scalar>(c.layout, seconds,
                                                                          settings);
        else if (c.path == VectorPath::avx2)
            expectBitIdentical<OnPath<Stage, VectorPath::avx2>, Scalar>(c.layout, seconds,
                                                                        settings);
        else
            expectBitIdentical<OnPath<Stage, VectorPath::sse2>, Scalar>(c.layout, seconds,
                                                                        settings);
    }
};

TEST_P(VectorPathTest, AutotuneMatchesItsScalarPath)
{
    expectSameAsScalar<Autotune>(4.0, autotuneSettings);
}

TEST_P(VectorPathTest, VocoderMatchesItsScalarPath)
{
    expectSameAsScalar<Vocoder>(4.0, vocoderSettings);
}

TEST_P(VectorPathTest, FilterzMatchesItsScalarPath)
{
    expectSameAsScalar<Filterz>(4.0, filterzSettings);
}

TEST(VectorPathChoice, WidestPathIsTakenAndAMissingOneFallsBack)
{
    Vocoder vocoder;
    EXPECT_EQ(vocoder.getVectorPath(), widestVectorPath());
    vocoder.useVectorPath(VectorPath::scalar);
    EXPECT_EQ(vocoder.getVectorPath(), VectorPath::scalar);
    vocoder.useVectorPath(VectorPath::avx512);
    EXPECT_EQ(vocoder.getVectorPath(), supportedVectorPath(VectorPath::avx512));
#if LUMIRO_X86_VECTOR_PATHS
    EXPECT_NE(widestVectorPath(), VectorPath::scalar);
#endif
}

std::vector<PathCase> pathCases()
{
    std::vector<PathCase> cases;
    for (const auto path : {VectorPath::sse2, VectorPath::avx2, VectorPath::avx512})
        for (const auto& layout : layouts)
            cases.push_back({path, layout});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PathsAndLayouts, VectorPathTest, ::testing::ValuesIn(pathCases()));
} // namespace

} // namespace lumiro
