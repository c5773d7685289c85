#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/LoopResampler.h"
#include "support/Signals.h"

namespace lumiro
{
namespace
{
// `cycles` periods of a sine over `length` samples: one cycle of a loop.
std::vector<float> sineLoop(int length, int cycles, double phase = 0.0)
{
    return signals::sine(cycles, length, length, 1.0f, phase);
}

double largestError(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (size_t n = 0; n < a.size(); ++n)
        worst = std::max(worst, std::abs((double)a[n] - (double)b[n]));
    return worst;
}
} // namespace

// A tone that fits both rates comes out as the same tone in Hz, at every
// sample including the two that meet where the loop wraps.
TEST(LoopResampler, KeepsAToneInTuneAcrossRates)
{
    struct Case
    {
        const char* name;
        int from, to, cycles; // loop of one second: cycles are Hz
    };
    const Case cases[] = {
        {"48 to 44.1 kHz, 1 kHz", 48000, 44100, 1000},
        {"44.1 to 48 kHz, 1 kHz", 44100, 48000, 1000},
        {"48 to 96 kHz, 15 kHz", 48000, 96000, 15000},
        {"192 to 48 kHz, 8 kHz", 192000, 48000, 8000},
        {"48 to 44.1 kHz, 100 Hz", 48000, 44100, 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto in = sineLoop(c.from, c.cycles, 0.3);
        std::vector<float> out((size_t)c.to);
        loop_resampler::resample(in.data(), c.from, out.data(), c.to);
        EXPECT_LT(largestError(out, sineLoop(c.to, c.cycles, 0.3)), 2e-4);
    }
}

// Above the new Nyquist frequency a tone must not fold back into the band.
TEST(LoopResampler, RemovesWhatTheLowerRateCannotHold)
{
    const auto in = sineLoop(192000, 30000); // 30 kHz at 192 kHz
    std::vector<float> out(48000);
    loop_resampler::resample(in.data(), 192000, out.data(), 48000);
    EXPECT_LT(largestError(out, std::vector<float>(48000, 0.0f)), 1e-4);
}

TEST(LoopResampler, ShortLoopsWrapAroundTheKernel)
{
    const auto in = sineLoop(40, 3);
    std::vector<float> out(37);
    loop_resampler::resample(in.data(), 40, out.data(), 37);
    EXPECT_LT(largestError(out, sineLoop(37, 3)), 2e-4);
}

} // namespace lumiro
