#include "looper/LoopLength.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/Choices.h"

namespace lumiro
{
namespace
{
// Samples in one bar, or 0 for a signature without a note value.
double barSamples(const HostTiming& timing, double sampleRate) noexcept
{
    return timing.denominator != 0
               ? timing.numerator * (60.0 / timing.bpm) * (4.0 / timing.denominator) * sampleRate
               : 0.0;
}

double barsFor(int loopBarsIndex, int takeLength, double bar) noexcept
{
    switch (loopBarsIndex)
    {
    case (int)LoopBars::nearest:
        return std::max(std::round(takeLength / bar), 1.0);
    case (int)LoopBars::twoBars:
        return 2.0;
    case (int)LoopBars::fourBars:
        return 4.0;
    case (int)LoopBars::eightBars:
        return 8.0;
    default: // one bar, and any index off the choices
        return 1.0;
    }
}
} // namespace

int loopLengthFor(int takeLength, const LoopSync& sync, double sampleRate, int maxSamples) noexcept
{
    // A signature without a note value has no bar length: the take keeps its own length.
    const double bar = barSamples(sync.timing, sampleRate);
    const bool synced = sync.on && sync.timing.bpm > 0.0 && bar > 1.0 && std::isfinite(bar);

    if (!synced)
        return std::min(std::max(takeLength, 1), maxSamples);

    const double rounded = std::round(bar * barsFor(sync.loopBarsIndex, takeLength, bar));
    if (rounded <= 0.0)
        return 1;
    return static_cast<int>(std::min(rounded, static_cast<double>(maxSamples)));
}

int samplesIn(double seconds, double sampleRate) noexcept
{
    const double n = sampleRate * seconds;
    if (!(n > 0.0))
        return 0;
    return static_cast<int>(std::min(n, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace lumiro
