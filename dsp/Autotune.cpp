#include "dsp/Autotune.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lumiro
{
namespace
{
bool sameBits(float a, float b)
{
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}
} // namespace

void Autotune::prepare(double newSampleRate, int newNumChannels)
{
    // A rate too low for an analysis window (or not a number at all) is raised
    // to the lowest one the analysis can work with.
    if (!(newSampleRate >= minSampleRate))
        newSampleRate = minSampleRate;
    sampleRate = std::min(newSampleRate, maxSampleRate);
    numChannels = std::max(0, newNumChannels);

    shifters.resize(static_cast<size_t>(numChannels));
    for (auto& shifter : shifters)
        shifter.reset();

    analysisBuffer.assign(static_cast<size_t>(windowLength(sampleRate)), 0.0f);
    analysisIndex = 0;
    searchRange = lagRange(sampleRate, static_cast<int>(analysisBuffer.size()));
    earlyPassCount =
        juce::jlimit(0, earlyPasses, (searchRange.maxLag - searchRange.minLag + 1) / widePassLags);
    activeEarly = earlyPassCount;
    restartEarlyPasses();
    targetRatio = 1.0f;
    currentRatio = 1.0f;
}

void Autotune::updateParameters(const Parameters& p)
{
    key = static_cast<int>(p.key);
    scale = static_cast<int>(p.scale);
    speed = juce::jlimit(0.0f, 1.0f, p.speed);
    mix = juce::jlimit(0.0f, 1.0f, p.mix);
}

void Autotune::process(juce::AudioBuffer<float>& block)
{
    const int numSamples = block.getNumSamples();
    if (block.getNumChannels() < 1 || numSamples < 1 || analysisBuffer.empty())
        return;

    // Analysis pass: channel 0 as it came in fills the window; every full
    // window is analysed at once, so a long block may analyse several times.
    const int length = static_cast<int>(analysisBuffer.size());
    const float* input = block.getReadPointer(0);
    for (int i = 0; i < numSamples; ++i)
    {
        analysisBuffer[static_cast<size_t>(analysisIndex)] = input[i];
        if (++analysisIndex == length)
        {
            analysisIndex = 0;
            analyseWindow();
            restartEarlyPasses();
        }
    }
    advanceEarlyPasses();

    // Shifting pass: glide towards the last target, shift and mix every channel.
    const int m =
        std::min({block.getNumChannels(), numChannels, static_cast<int>(shifters.size())});
    float* const* channels = block.getArrayOfWritePointers();
    const float glide = speed * 0.06f + 0.0008f;
    const float dry = 1.0f - mix;

    // A chunk at a time: the glided rates first, then each channel through its
    // shifter. Shifters that stand at the same offset and write index and get
    // the same rates (the usual case: every channel since the last prepare)
    // read at the same positions with the same crossfade weights, so the
    // positions and the cosine are worked out once per sample, not per channel.
    constexpr int chunk = PitchShifter::maxChunk;
    float rates[chunk], shifted[chunk];
    PitchShifter::Taps leaderTaps, ownTaps;
    const float wet = mix;
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min(chunk, numSamples - start);
        float ratio = currentRatio;
        if (ratio + (targetRatio - ratio) * glide == ratio)
        {
            // The glide has arrived where its step no longer moves it (the
            // ratio is never zero, so == is sameness here).
            std::fill(rates, rates + n, juce::jlimit(0.5f, 2.0f, ratio));
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                ratio = ratio + (targetRatio - ratio) * glide;
                rates[i] = juce::jlimit(0.5f, 2.0f, ratio);
            }
        }
        currentRatio = ratio;

        const float firstOffset = m > 0 ? shifters[0].getOffset() : 0.0f;
        const int firstWrite = m > 0 ? shifters[0].getWritePos() : 0;
        for (int k = 0; k < m; ++k)
        {
            auto& shifter = shifters[static_cast<size_t>(k)];
            const bool shared = k > 0 && sameBits(shifter.getOffset(), firstOffset) &&
                                shifter.getWritePos() == firstWrite;
            if (shared)
                shifter.follow(shifters[0]);
            else
                shifter.plan(rates, n, k == 0 ? leaderTaps : ownTaps);
            float* io = channels[k] + start;
            shifter.apply(io, shifted, shared || k == 0 ? leaderTaps : ownTaps, n);
            for (int i = 0; i < n; ++i)
                io[i] = dry * io[i] + wet * shifted[i];
        }
    }
}

void Autotune::analyseWindow()
{
    const int length = static_cast<int>(analysisBuffer.size());
    const float* window = analysisBuffer.data();

    // Too quiet to carry a pitch: leave the voice as it is.
    addEnergies(length);
    if (!loudEnoughSoFar())
    {
        targetRatio = 1.0f;
        return;
    }

    const LagRange range = searchRange;
    if (range.minLag > range.maxLag)
    {
        targetRatio = 1.0f;
        return;
    }

    for (int p = 0; p < activeEarly; ++p)
        finishWidePass(window, length, range.minLag + p * widePassLags, earlyDone[p],
                       earlySums + p * widePassLags, path);
    EarlyWork early;
    early.sums = earlySums;
    early.lags = activeEarly * widePassLags;
    early.head = headEnergy;
    early.tail = tailEnergy;
    const int bestLag = findBestLag(window, length, range, path, &early);
    activeEarly = std::min(earlyPassCount, early.widePasses);
    if (bestLag == 0)
    {
        targetRatio = 1.0f;
        return;
    }

    const float frequency = static_cast<float>(sampleRate / bestLag);
    if (frequency <= 0.0f)
    {
        targetRatio = 1.0f;
        return;
    }

    const float pitch = 12.0f * std::log2(frequency / 440.0f) + 69.0f;
    const int note = snapToScale(pitch);
    const float target = 440.0f * std::pow(2.0f, static_cast<float>(note - 69) / 12.0f);
    const float ratio = target / frequency;
    targetRatio = ratio < 0.5f ? 0.5f : std::min(ratio, 2.0f);
}

void Autotune::restartEarlyPasses()
{
    std::fill(std::begin(earlySums), std::end(earlySums), 0.0f);
    std::fill(std::begin(earlyDone), std::end(earlyDone), 0);
    energyDone = 0;
    squares = 0.0f;
    headEnergy = 0.0;
    tailEnergy = 0.0;
}

void Autotune::addEnergies(int filled)
{
    // The same sums, in the same order, as the level gate and the search's
    // bound would make over the whole window at its end.
    const int length = static_cast<int>(analysisBuffer.size());
    const int minLag = std::max(0, searchRange.minLag);
    const float* window = analysisBuffer.data();
    for (int i = energyDone; i < filled; ++i)
    {
        squares += window[i] * window[i];
        const double square = static_cast<double>(window[i]) * window[i];
        headEnergy += i < length - minLag ? square : 0.0;
        tailEnergy += i >= minLag ? square : 0.0;
    }
    energyDone = std::max(energyDone, filled);
}

bool Autotune::loudEnoughSoFar() const
{
    const int length = static_cast<int>(analysisBuffer.size());
    const float rms = std::sqrt(squares / static_cast<float>(length));
    return !(rms < 0.01f);
}

void Autotune::advanceEarlyPasses()
{
    const int length = static_cast<int>(analysisBuffer.size());
    addEnergies(analysisIndex);
    if (!loudEnoughSoFar())
        return;
    for (int p = 0; p < activeEarly; ++p)
    {
        // Term i of the pass's last lag needs sample i + lastLag, the latest of them.
        const int lastLag = searchRange.minLag + (p + 1) * widePassLags - 1;
        const int ready = std::min(analysisIndex, length) - lastLag;
        if (ready > earlyDone[p])
        {
            accumulateWidePass(analysisBuffer.data(), lastLag - widePassLags + 1, earlyDone[p],
                               ready, earlySums + p * widePassLags, path);
            earlyDone[p] = ready;
        }
    }
}

int Autotune::snapToScale(float midiPitch) const
{
    struct ScaleList
    {
        int size;
        int intervals[12];
    };
    // Major, minor, chromatic. Constant data: nothing is built on the audio thread.
    static constexpr ScaleList scales[choiceCount<PitchScale>()] = {
        {7, {0, 2, 4, 5, 7, 9, 11}},
        {7, {0, 2, 3, 5, 7, 8, 10}},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };

    const ScaleList& list = scales[juce::jlimit(0, choiceCount<PitchScale>() - 1, scale)];
    const int nearest = static_cast<int>(std::lround(midiPitch));
    int result = nearest;
    float bestDistance = 1.0e9f;

    // Candidates come in ascending pitch, so the strict comparison keeps the
    // lower note of two equally near ones.
    const int base = (nearest / 12) * 12;
    for (const int octave : {base - 12, base, base + 12})
    {
        for (int d = 0; d < list.size; ++d)
        {
            const int candidate = list.intervals[d] + key + octave;
            const float distance = std::abs(static_cast<float>(candidate) - midiPitch);
            if (distance < bestDistance)
            {
                result = candidate;
                bestDistance = distance;
            }
        }
    }
    return result;
}

int Autotune::windowLength(double rate)
{
    if (!(rate >= minSampleRate))
        rate = minSampleRate;
    return static_cast<int>(std::min(rate, maxSampleRate) * 0.046);
}

Autotune::LagRange Autotune::lagRange(double rate, int length)
{
    LagRange range;
    range.minLag = std::max(2, static_cast<int>(rate / 1000.0));
    range.maxLag = std::min(length - 1, static_cast<int>(rate / 80.0));
    return range;
}

float Autotune::correlateLag(const float* window, int length, int lag)
{
    float sum = 0.0f;
    for (int i = 0; i < length - lag; ++i)
        sum += window[i] * window[i + lag];
    return sum;
}

namespace
{
// The plain pass: one accumulator per lag, each fed in ascending i exactly as
// correlateLag feeds its single one; only the lags are interleaved.
void correlateLagsScalar(const float* window, int length, int firstLag, float* sums)
{
    constexpr int count = Autotune::lagsPerPass;
    float acc[count] = {};
    const int shared = length - (firstLag + count - 1); // terms every lag has
    for (int i = 0; i < shared; ++i)
    {
        const float x = window[i];
        const float* y = window + i + firstLag;
        for (int k = 0; k < count; ++k)
            acc[k] += x * y[k];
    }

    // The shorter lags have a few terms more; they come last in i as well.
    for (int k = 0; k < count - 1; ++k)
    {
        const int lag = firstLag + k;
        for (int i = shared; i < length - lag; ++i)
            acc[k] += window[i] * window[i + lag];
    }

    std::copy(acc, acc + count, sums);
}

#if LUMIRO_X86_VECTOR_PATHS
// The terms of count = groups x lanes lags beyond the ones they all have,
// added to sums: lag firstLag + k has count - 1 - k of them, i = shared ..
// length - 1 - lag, and they come last in i. A register of lanes at a time,
// for i in ascending order, each lane adds its lag's term while the lag has
// one and +0 after that, which leaves its sum as it is: a sum that starts at
// +0 and adds in round-to-nearest is never -0, and +0 added to anything else
// is that value, bit for bit (infinities and NaNs included).
template <int lanes, int groups>
__attribute__((always_inline)) inline void addTermsPastShared(const float* window, int length,
                                                              int firstLag, float* sums)
{
    typedef float F __attribute__((vector_size(lanes * sizeof(float))));
    typedef std::int32_t I __attribute__((vector_size(lanes * sizeof(float))));
    constexpr int count = groups * lanes;
    const int shared = length - (firstLag + count - 1);

    // The partners of these terms are the window's last count - 1 samples;
    // the zeros behind them only keep the reads of finished lanes in bounds.
    float partners[2 * count] = {};
    std::copy(window + length - (count - 1), window + length, partners);

    F acc[groups];
    std::memcpy(acc, sums, sizeof acc);
    I lane[groups];
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < lanes; ++k)
            lane[g][k] = lanes * g + k;

    // Term i = shared + j of lag firstLag + k multiplies window[shared + j]
    // by partners[j + k]; the lag has it while j + k <= count - 2.
    for (int j = 0; j < count - 1; ++j)
    {
        const float x = window[shared + j];
        const std::int32_t last = count - 2 - j;
        for (int g = 0; g < groups; ++g)
        {
            F y;
            std::memcpy(&y, partners + j + lanes * g, sizeof y);
            const I has = lane[g] <= last;
            acc[g] += (F)((I)(x * y) & has);
        }
    }
    std::memcpy(sums, acc, sizeof acc);
}

// The same pass for groups x lanes lags, a register of lanes at a time: lane
// k of group g adds window[i] * window[i + firstLag + lanes * g + k], the very
// product and sum the plain pass makes for that lag, in the same order.
template <int lanes, int groups>
__attribute__((always_inline)) inline void correlateLagsWide(const float* window, int length,
                                                             int firstLag, float* sums)
{
    typedef float F __attribute__((vector_size(lanes * sizeof(float))));
    constexpr int count = groups * lanes;
    F acc[groups] = {};
    const int shared = length - (firstLag + count - 1);
    for (int i = 0; i < shared; ++i)
    {
        const float x = window[i];
        const float* y = window + i + firstLag;
        for (int g = 0; g < groups; ++g)
        {
            F yg;
            std::memcpy(&yg, y + lanes * g, sizeof yg);
            acc[g] += x * yg;
        }
    }

    std::memcpy(sums, acc, sizeof acc);
    addTermsPastShared<lanes, groups>(window, length, firstLag, sums);
}

// Terms from .. to - 1 of count = groups x lanes lags, added to sums in place:
// lane k of group g adds exactly what the plain pass adds for that lag.
template <int lanes, int groups>
__attribute__((always_inline)) inline void accumulateWide(const float* window, int firstLag,
                                                          int from, int to, float* sums)
{
    typedef float F __attribute__((vector_size(lanes * sizeof(float))));
    F acc[groups];
    std::memcpy(acc, sums, sizeof acc);
    for (int i = from; i < to; ++i)
    {
        const float x = window[i];
        const float* y = window + i + firstLag;
        for (int g = 0; g < groups; ++g)
        {
            F yg;
            std::memcpy(&yg, y + lanes * g, sizeof yg);
            acc[g] += x * yg;
        }
    }
    std::memcpy(sums, acc, sizeof acc);
}

__attribute__((target("avx2"))) void accumulateWideAvx2(const float* window, int firstLag, int from,
                                                        int to, float* sums)
{
    accumulateWide<8, Autotune::widePassLags / 8>(window, firstLag, from, to, sums);
}

__attribute__((target("avx512f"))) void accumulateWideAvx512(const float* window, int firstLag,
                                                             int from, int to, float* sums)
{
    accumulateWide<16, Autotune::widePassLags / 16>(window, firstLag, from, to, sums);
}

__attribute__((target("avx2"))) void finishWideAvx2(const float* window, int length, int firstLag,
                                                    float* sums)
{
    addTermsPastShared<8, Autotune::widePassLags / 8>(window, length, firstLag, sums);
}

__attribute__((target("avx512f"))) void finishWideAvx512(const float* window, int length,
                                                         int firstLag, float* sums)
{
    addTermsPastShared<16, Autotune::widePassLags / 16>(window, length, firstLag, sums);
}

__attribute__((target("avx2"))) void correlateLagsAvx2(const float* window, int length,
                                                       int firstLag, float* sums)
{
    correlateLagsWide<8, Autotune::lagsPerPass / 8>(window, length, firstLag, sums);
}

__attribute__((target("avx2"))) void correlateWidePassAvx2(const float* window, int length,
                                                           int firstLag, float* sums)
{
    correlateLagsWide<8, Autotune::widePassLags / 8>(window, length, firstLag, sums);
}

__attribute__((target("avx512f"))) void correlateLagsAvx512(const float* window, int length,
                                                            int firstLag, float* sums)
{
    correlateLagsWide<16, Autotune::lagsPerPass / 16>(window, length, firstLag, sums);
}

__attribute__((target("avx512f"))) void correlateWidePassAvx512(const float* window, int length,
                                                                int firstLag, float* sums)
{
    correlateLagsWide<16, Autotune::widePassLags / 16>(window, length, firstLag, sums);
}
#endif
} // namespace

void Autotune::correlateLags(const float* window, int length, int firstLag, float* sums,
                             VectorPath path)
{
#if LUMIRO_X86_VECTOR_PATHS
    if (path == VectorPath::avx512)
        return correlateLagsAvx512(window, length, firstLag, sums);
    if (path == VectorPath::avx2)
        return correlateLagsAvx2(window, length, firstLag, sums);
#endif
    // The plain loop vectorises itself to the baseline's four lanes.
    juce::ignoreUnused(path);
    correlateLagsScalar(window, length, firstLag, sums);
}

void Autotune::correlateWidePass(const float* window, int length, int firstLag, float* sums,
                                 VectorPath path)
{
#if LUMIRO_X86_VECTOR_PATHS
    if (path == VectorPath::avx512)
        return correlateWidePassAvx512(window, length, firstLag, sums);
    if (path == VectorPath::avx2)
        return correlateWidePassAvx2(window, length, firstLag, sums);
#endif
    juce::ignoreUnused(path);
    correlateLagsScalar(window, length, firstLag, sums);
    correlateLagsScalar(window, length, firstLag + lagsPerPass, sums + lagsPerPass);
}

void Autotune::accumulateWidePass(const float* window, int firstLag, int from, int to, float* sums,
                                  VectorPath path)
{
#if LUMIRO_X86_VECTOR_PATHS
    if (path == VectorPath::avx512)
        return accumulateWideAvx512(window, firstLag, from, to, sums);
    if (path == VectorPath::avx2)
        return accumulateWideAvx2(window, firstLag, from, to, sums);
#endif
    juce::ignoreUnused(path);
    float acc[widePassLags];
    std::copy(sums, sums + widePassLags, acc);
    for (int i = from; i < to; ++i)
    {
        const float x = window[i];
        const float* y = window + i + firstLag;
        for (int k = 0; k < widePassLags; ++k)
            acc[k] += x * y[k];
    }
    std::copy(acc, acc + widePassLags, sums);
}

void Autotune::finishWidePass(const float* window, int length, int firstLag, int from, float* sums,
                              VectorPath path)
{
    const int shared = length - (firstLag + widePassLags - 1); // terms every lag has
    if (from < shared)
        accumulateWidePass(window, firstLag, from, shared, sums, path);

#if LUMIRO_X86_VECTOR_PATHS
    if (path == VectorPath::avx512)
        return finishWideAvx512(window, length, firstLag, sums);
    if (path == VectorPath::avx2)
        return finishWideAvx2(window, length, firstLag, sums);
#endif

    // The shorter lags have a few terms more; they come last in i as well.
    for (int k = 0; k < widePassLags - 1; ++k)
    {
        const int lag = firstLag + k;
        for (int i = std::max(shared, from); i < length - lag; ++i)
            sums[k] += window[i] * window[i + lag];
    }
}

int Autotune::findBestLag(const float* window, int length, LagRange range, VectorPath path,
                          EarlyWork* early)
{
    const int minLag = std::max(0, range.minLag);
    const int maxLag = std::min(length - 1, range.maxLag);

    // Only a strictly greater sum replaces the best, so the first maximum
    // (the smaller lag) wins; the best starts at zero, so only positive sums count.
    float best = 0.0f;
    int bestLag = 0;
    const auto consider = [&](int lag, float sum)
    {
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    };

    // A pass is skipped when none of its lags can beat the best so far. The
    // float sum of a lag is at most (1 + n u / (1 - n u)) sum |x_i x_i+lag|
    // (recursive summation, u = 2^-24; products flushed to zero only lower it),
    // and by Cauchy-Schwarz sum |x_i x_i+lag| <= sqrt(head * tail), the energies
    // of the two stretches the lag multiplies, which only shrink as the lag
    // grows. The energies are kept in double with a slack far above their
    // rounding, so a skipped pass could never have changed the result.
    const double n = static_cast<double>(length);
    const double u = 1.0 / 16777216.0;
    const bool mayPrune = n * u < 0.25;
    const double growth = (1.0 + n * u / (1.0 - n * u)) * (1.0 + 1.0e-9);
    double head = 0.0, tail = 0.0, slack = 0.0;
    int boundLag = minLag;
    if (mayPrune && early != nullptr)
    {
        head = early->head;
        tail = early->tail;
        slack = 1.0e-9 * (head + tail) + 1.0e-30;
    }
    else if (mayPrune)
    {
        for (int i = 0; i < length; ++i)
        {
            const double square = static_cast<double>(window[i]) * window[i];
            head += i < length - minLag ? square : 0.0;
            tail += i >= minLag ? square : 0.0;
        }
        slack = 1.0e-9 * (head + tail) + 1.0e-30;
    }
    const auto mayBeatBest = [&](int firstLag)
    {
        if (!mayPrune || !(best > 0.0f))
            return true;
        for (; boundLag < firstLag; ++boundLag)
        {
            head -=
                static_cast<double>(window[length - 1 - boundLag]) * window[length - 1 - boundLag];
            tail -= static_cast<double>(window[boundLag]) * window[boundLag];
        }
        const double bound =
            growth * std::sqrt((std::max(head, 0.0) + slack) * (std::max(tail, 0.0) + slack));
        return !(bound < static_cast<double>(best)); // a NaN window is never skipped
    };

    // Wide passes while the lags last, then narrow ones: every lag's sum is
    // the same whichever pass works it out.
    float sums[widePassLags];
    int lag = minLag;
    while (maxLag - lag + 1 >= widePassLags)
    {
        if (mayBeatBest(lag))
        {
            if (early != nullptr)
                ++early->widePasses;
            const int done = lag - minLag;
            if (early != nullptr && done + widePassLags <= early->lags)
                std::copy(early->sums + done, early->sums + done + widePassLags, sums);
            else
                correlateWidePass(window, length, lag, sums, path);
            for (int k = 0; k < widePassLags; ++k)
                consider(lag + k, sums[k]);
        }
        lag += widePassLags;
    }
    while (maxLag - lag + 1 >= lagsPerPass)
    {
        if (mayBeatBest(lag))
        {
            correlateLags(window, length, lag, sums, path);
            for (int k = 0; k < lagsPerPass; ++k)
                consider(lag + k, sums[k]);
        }
        lag += lagsPerPass;
    }

    if (lag <= maxLag && mayBeatBest(lag))
    {
        // The remaining lags come from one more pass ending at maxLag; the
        // lags it repeats are skipped.
        const int firstLag = maxLag - lagsPerPass + 1;
        if (firstLag >= 0)
        {
            correlateLags(window, length, firstLag, sums, path);
            for (; lag <= maxLag; ++lag)
                consider(lag, sums[lag - firstLag]);
        }
        else
        {
            for (; lag <= maxLag; ++lag)
                consider(lag, correlateLag(window, length, lag));
        }
    }
    return bestLag;
}

} // namespace lumiro
