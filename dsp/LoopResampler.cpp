#include "dsp/LoopResampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace lumiro
{
namespace loop_resampler
{
namespace
{
constexpr int zeroCrossings = 24;
constexpr int stepsPerCrossing = 1024;
constexpr double beta = 9.0;
constexpr double passband = 0.94;
constexpr double pi = 3.14159265358979323846;

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// The kernel at u zero crossings from its centre, u from 0 to zeroCrossings,
// tabulated finely enough that linear interpolation between entries stays
// far below the window's own sidelobes.
struct Kernel
{
    std::array<double, zeroCrossings * stepsPerCrossing + 2> table{};

    Kernel()
    {
        const double norm = besselI0(beta);
        for (size_t i = 0; i < table.size(); ++i)
        {
            const double u = (double)i / stepsPerCrossing;
            const double r = std::min(1.0, u / zeroCrossings);
            const double window = besselI0(beta * std::sqrt(1.0 - r * r)) / norm;
            const double sinc = u == 0.0 ? 1.0 : std::sin(pi * u) / (pi * u);
            table[i] = u >= zeroCrossings ? 0.0 : sinc * window;
        }
    }

    double at(double u) const
    {
        const double position = u * stepsPerCrossing;
        const auto i = (size_t)position;
        if (i + 1 >= table.size())
            return 0.0;
        const double f = position - (double)i;
        return table[i] + f * (table[i + 1] - table[i]);
    }
};

const Kernel& kernel()
{
    static const Kernel k;
    return k;
}
} // namespace

void resample(const float* in, int inLength, float* out, int outLength)
{
    const Kernel& h = kernel();
    const double step = (double)inLength / (double)outLength; // input samples per output sample
    const double cutoff = passband * std::min(1.0, 1.0 / step);
    const int reach = (int)std::ceil(zeroCrossings / cutoff);

    // The loop with `reach` samples of its other end on each side, so the
    // kernel wraps without an index computed per tap.
    std::vector<float> padded((size_t)inLength + 2 * (size_t)reach);
    for (long long i = 0; i < (long long)padded.size(); ++i)
    {
        long long k = (i - reach) % inLength;
        padded[(size_t)i] = in[k < 0 ? k + inLength : k];
    }

    for (int n = 0; n < outLength; ++n)
    {
        const double t = n * step;
        const auto centre = (long long)std::floor(t);
        const float* x = padded.data() + reach + centre;
        const double frac = t - (double)centre;
        double sum = 0.0;
        for (int k = 1 - reach; k <= reach; ++k)
        {
            const double u = std::abs(frac - k) * cutoff;
            if (u < zeroCrossings)
                sum += (double)x[k] * h.at(u);
        }
        out[n] = (float)(sum * cutoff);
    }
}
} // namespace loop_resampler

} // namespace lumiro
