/*
 * Checks a pitch-correction stage from its parts up to whole signals. The first tests call the
 * static and lookup functions directly: note snapping, window and lag sizes, and the correlation
 * sums and lag search on each vector path the processor supports. The stage tests then prepare a
 * stage, set its parameters and push signals through it in place with a chosen split into blocks,
 * because a result appears only once an analysis window has filled. They compare the output, the
 * ratios and the shifter state with values worked out independently here. The last group drives
 * the pitch shifter alone, sample by sample.
 */
#include "dsp/Autotune.h"
#include "dsp/PitchShifter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace lumiro
{
namespace
{
using Channels = std::vector<std::vector<float>>;

// Takes the choice indices as int and stores them as float, the type the parameters use. The
// defaults give key 0, scale 0, the fastest glide (coefficient 0.0608 per sample) and a fully wet
// output.
Autotune::Parameters tuning(int key = 0, int scale = 0, float speed = 1.0f, float mix = 1.0f)
{
    Autotune::Parameters p;
    p.key = static_cast<float>(key);
    p.scale = static_cast<float>(scale);
    p.speed = speed;
    p.mix = mix;
    return p;
}

// Half-scale tones unless a test says otherwise.
std::vector<float> sine(double frequency, double sampleRate, int length, float amplitude = 0.5f)
{
    return signals::sine(frequency, sampleRate, length, amplitude);
}

using signals::noise;

// Runs the stage over the channels in place, in blocks of the given sizes
// (the last size repeats until the signal is used up).
void run(Autotune& stage, Channels& channels, std::vector<int> blockSizes = {512})
{
    // Channel 0 sets the length for all channels, so the others must be at least as long, and
    // there must be at least one channel.
    const int length = static_cast<int>(channels[0].size());
    std::vector<float*> pointers(channels.size());
    for (int start = 0, b = 0; start < length; ++b)
    {
        // With sizes {1, 7, 256, 1000} and 2207 samples the blocks are 1, 7, 256, 1000 and a last
        // one cut to 943. The list must not be empty, and its last size must be above zero or the
        // loop would not advance.
        const int size =
            std::min(blockSizes[std::min<size_t>(static_cast<size_t>(b), blockSizes.size() - 1)],
                     length - start);
        for (size_t k = 0; k < channels.size(); ++k)
            pointers[k] = channels[k].data() + start;
        // This AudioBuffer constructor refers to the given memory instead of copying it, so what
        // the stage writes lands directly in the channels.
        juce::AudioBuffer<float> block(pointers.data(), static_cast<int>(channels.size()), size);
        stage.process(block);
        start += size;
    }
}

// Frequency from the upward zero crossings of a clean periodic signal.
double measureFrequency(const std::vector<float>& x, int from, int to, double sampleRate)
{
    // A crossing position is never negative when from is zero or more, so -1 can mark that none
    // has been seen yet.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = x[static_cast<size_t>(i - 1)];
        const float b = x[static_cast<size_t>(i)];
        if (a < 0.0f && b >= 0.0f)
        {
            // Places the crossing between the two samples by a straight line: a = -0.25 and b =
            // 0.75 give 0.25, a quarter of a sample after i - 1. The test above ensures a < b, so
            // the divisor is not zero.
            const double t = (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // The crossings enclose one period fewer than their number: crossings at 10, 74 and 138 are
    // two periods over 128 samples, which at 48 kHz is 750 Hz. Fewer than two crossings span no
    // period and would divide by zero, so they give 0.
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

// Equal temperament around A = 440 Hz at note 69. Note 79 lies ten semitones above it and gives
// 783.99 Hz.
double noteFrequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The ratio an analysis sets for a detected lag that snaps to the given note,
// step by step in float.
float ratioFor(double sampleRate, int lag, int note)
{
    // The division is done in double and only then rounded to float. At 48 kHz lag 64 is 750 Hz,
    // and snapping to note 79 (783.99 Hz) gives a ratio of about 1.0453, the value many stage
    // tests expect.
    const float f = static_cast<float>(sampleRate / lag);
    const float t = 440.0f * std::pow(2.0f, static_cast<float>(note - 69) / 12.0f);
    return t / f;
}

// Everything the stage carries from block to block.
struct StageState
{
    std::vector<float> window;
    int index = 0;
    float target = 0.0f, current = 0.0f;
    std::vector<std::vector<float>> buffers;
    std::vector<int> writePositions;
    std::vector<float> offsets, rates;

    // Copies the values into its own members, so a snapshot stays as it was while the stage goes
    // on processing.
    explicit StageState(const Autotune& stage)
        : window(stage.getAnalysisBuffer()), index(stage.getAnalysisIndex()),
          target(stage.getTargetRatio()), current(stage.getCurrentRatio())
    {
        for (const auto& s : stage.getShifters())
        {
            buffers.push_back(s.getBuffer());
            writePositions.push_back(s.getWritePos());
            offsets.push_back(s.getOffset());
            rates.push_back(s.getRate());
        }
    }

    // Floats are compared exactly, since the test that uses this expects no change at all. A NaN
    // in any field would make a state unequal even to itself.
    bool operator==(const StageState& o) const
    {
        return window == o.window && index == o.index && target == o.target &&
               current == o.current && buffers == o.buffers && writePositions == o.writePositions &&
               offsets == o.offsets && rates == o.rates;
    }
};

// GoogleTest builds a new fixture object for each test and each parameter, so no test sees a stage
// that another one has used.
class AutotuneStageTest : public ::testing::Test
{
  protected:
    static constexpr double rate = 48000.0;
    static constexpr int window = 2208; // 46 ms at 48 kHz

    // Period of exactly 64 samples: the analysis finds lag 64 (750 Hz, MIDI
    // 78.23), and 2048 samples are whole periods, so both shifter taps read
    // the same waveform and the output stays a clean tone.
    static constexpr double toneHz = 750.0;

    Autotune stage;

    // May be called twice in one test, as the layout test does. That test then relies on the
    // second call clearing the window, the ratios and the shifters.
    void prepare(int channels, Autotune::Parameters p = tuning())
    {
        stage.prepare(rate, channels);
        stage.updateParameters(p);
    }
};
} // namespace

// ---------------------------------------------------------------------------
// Snapping to the scale

struct SnapCase
{
    int key;
    // A float, unlike the key, so that cases can pass fractions and values outside the choices,
    // such as 2.9 and -1.
    float scale;
    float pitch;
    int expected;
};

class AutotuneSnapTest : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P(AutotuneSnapTest, SnapsToNearestScaleNote)
{
    // The stage is never prepared here: snapping needs only the key and scale from the parameters,
    // not a sample rate.
    const auto c = GetParam();
    Autotune stage;
    Autotune::Parameters p;
    p.key = static_cast<float>(c.key);
    p.scale = c.scale;
    p.speed = 0.5f;
    p.mix = 1.0f;
    stage.updateParameters(p);
    EXPECT_EQ(stage.snapToScale(c.pitch), c.expected);
}

// How a case follows from the scale: with key 1, note 69 has degree 8, which major lacks, while 68
// and 70 have degrees 7 and 9, which it contains. Both are one semitone away, so the lower note 68
// is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutotuneSnapTest,
    ::testing::Values(SnapCase{1, 0, 69.0f, 68},   // C# major: G# and A# equally near, lower wins
                      SnapCase{0, 0, 69.0f, 69},   // A is in C major
                      SnapCase{0, 0, 70.0f, 69},   // halfway A-B goes down
                      SnapCase{0, 0, 64.5f, 64},   // halfway E-F goes down
                      SnapCase{0, 0, 64.51f, 65},  // just past halfway goes up
                      SnapCase{0, 2, 60.5f, 60},   // chromatic halfway goes down
                      SnapCase{0, 0, 78.232f, 79}, // F# in C major: G is nearer than F
                      SnapCase{2, 0, 78.232f, 78}, // F# is in D major
                      SnapCase{9, 1, 61.0f, 60},   // A minor: C# between C and D
                      SnapCase{11, 0, 59.2f, 59},  // B major keeps B
                      SnapCase{0, 0, -0.6f, -1},   // below MIDI 0 the octaves continue
                      SnapCase{0, 5, 61.0f, 61},   // scale index above 2 is chromatic
                      SnapCase{0, -1, 61.0f, 60},  // scale index below 0 is major
                      SnapCase{0, 2.9f, 61.0f, 61} // a choice index is truncated
                      ));

TEST(AutotuneSnapAllTest, EveryKeyAndScaleGivesNearestNoteLowerOnTies)
{
    // Semitones above the key for scale indices 0, 1 and 2: major, natural minor and chromatic.
    const std::vector<std::vector<int>> scaleNotes = {
        {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

    for (int scale = 0; scale < 3; ++scale)
    {
        for (int key = 0; key < 12; ++key)
        {
            Autotune stage;
            stage.updateParameters(tuning(key, scale));

            // A step of 0.125 is exact in float, so the loop lands precisely on halfway pitches
            // such as 60.5 and really tests ties. The limits 24 and 96 keep the nearest scale
            // notes well inside the 0 to 127 searched below.
            for (float pitch = 24.0f; pitch <= 96.0f; pitch += 0.125f)
            {
                // Brute force over every MIDI note, ascending, strictly nearer wins.
                int expected = -1;
                float best = 1.0e9f;
                for (int note = 0; note < 128; ++note)
                {
                    // The remainder of a negative number is negative in C++, so 12 is added before
                    // the second remainder. Note 0 in key 11 gives -11, then 1, then degree 1.
                    const int degree = ((note - key) % 12 + 12) % 12;
                    const auto& notes = scaleNotes[static_cast<size_t>(scale)];
                    if (std::find(notes.begin(), notes.end(), degree) == notes.end())
                        continue;
                    const float d = std::abs(static_cast<float>(note) - pitch);
                    // For pitch 70 in C major, note 69 sets best to 1; note 71 is also 1 away and
                    // does not replace it, so the lower note stays.
                    if (d < best)
                    {
                        best = d;
                        expected = note;
                    }
                }
                // An assertion that stops at the first mismatch, because the loops compare 577
                // pitches for each of 36 key and scale pairs.
                ASSERT_EQ(stage.snapToScale(pitch), expected)
                    << "key " << key << " scale " << scale << " pitch " << pitch;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Window and lag search

struct RangeCase
{
    double sampleRate;
    int length;
    int minLag;
    int maxLag;
};

class AutotuneRangeTest : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(AutotuneRangeTest, WindowAndLagsFollowSampleRate)
{
    const auto c = GetParam();
    const int length = Autotune::windowLength(c.sampleRate);
    EXPECT_EQ(length, c.length);
    const auto range = Autotune::lagRange(c.sampleRate, length);
    EXPECT_EQ(range.minLag, c.minLag);
    EXPECT_EQ(range.maxLag, c.maxLag);
}

// The lengths match 46 ms and the lags match 1000 Hz and 80 Hz, all cut to whole samples: at 44100
// Hz these are 2028.6, 44.1 and 551.25. At 1000 Hz the smallest lag is 2 instead of 1, and at 100
// Hz that leaves the minimum above the maximum.
INSTANTIATE_TEST_SUITE_P(
    Rates, AutotuneRangeTest,
    ::testing::Values(RangeCase{48000.0, 2208, 48, 600}, RangeCase{44100.0, 2028, 44, 551},
                      RangeCase{96000.0, 4416, 96, 1200}, RangeCase{22050.0, 1014, 22, 275},
                      RangeCase{8000.0, 368, 8, 100}, RangeCase{1000.0, 46, 2, 12},
                      RangeCase{100.0, 4, 2, 1})); // empty range

// Every path the processor has; a path it lacks would fall back to another.
std::vector<VectorPath> availablePaths()
{
    // Which paths a test run covers therefore depends on the machine it runs on.
    std::vector<VectorPath> paths;
    for (const auto p :
         {VectorPath::scalar, VectorPath::sse2, VectorPath::avx2, VectorPath::avx512})
        if (supportedVectorPath(p) == p)
            paths.push_back(p);
    return paths;
}

// The yardstick for the faster sums. Float addition depends on order, so the terms are added
// singly by ascending index, and the other versions must arrive at the same bits. A lag of 48 in a
// window of 2208 has 2160 terms; a lag as long as the window has none and gives 0.
float oneLagReference(const std::vector<float>& window, int lag)
{
    float sum = 0.0f;
    for (size_t i = 0; i + static_cast<size_t>(lag) < window.size(); ++i)
        sum += window[i] * window[i + static_cast<size_t>(lag)];
    return sum;
}

// Noise whose last samples, which the longer lags' final terms all use,
// hold an infinity of each sign, a NaN and a huge value among them.
std::vector<float> noiseEndingInNonFinite(int length)
{
    // The window must hold at least 60 samples. Infinities of opposite sign in one sum turn it
    // into a NaN, a NaN survives every later addition, and 3.0e38 overflows when squared at lag 0,
    // so a term added to the wrong lag or left out is likely to show.
    auto window = noise(length, 5);
    const size_t end = window.size();
    window[end - 3] = std::numeric_limits<float>::infinity();
    window[end - 20] = -std::numeric_limits<float>::infinity();
    window[end - 41] = std::numeric_limits<float>::quiet_NaN();
    window[end - 60] = 3.0e38f;
    return window;
}

TEST(AutotuneCorrelationTest, SeveralLagsAtOnceGiveBitIdenticalSums)
{
    const int length = 2208;
    for (const auto& window : {noise(length, 7), noiseEndingInNonFinite(length)})
        for (const auto path : availablePaths())
        {
            // The last start makes the final lag length - 1, whose sum has a single term, so the
            // pass is also checked where its lags run out of samples at different points.
            for (const int firstLag : {0, 1, 48, 331, 569, length - Autotune::widePassLags})
            {
                float sums[Autotune::widePassLags];
                Autotune::correlateWidePass(window.data(), length, firstLag, sums, path);
                for (int k = 0; k < Autotune::widePassLags; ++k)
                {
                    const float reference = oneLagReference(window, firstLag + k);
                    // Compares bytes because == would call two equal NaNs different and would let
                    // 0 and -0 pass as the same.
                    EXPECT_EQ(std::memcmp(&sums[k], &reference, sizeof(float)), 0)
                        << "wide pass, lag " << firstLag + k << ", path " << static_cast<int>(path);
                }
            }

            for (const int firstLag : {0, 1, 48, 331, 569, length - Autotune::lagsPerPass})
            {
                float sums[Autotune::lagsPerPass];
                Autotune::correlateLags(window.data(), length, firstLag, sums, path);
                for (int k = 0; k < Autotune::lagsPerPass; ++k)
                {
                    const int lag = firstLag + k;
                    const float reference = oneLagReference(window, lag);
                    // The single-lag function takes no path, so it is held to the same reference
                    // whichever path the pass used.
                    const float single = Autotune::correlateLag(window.data(), length, lag);
                    EXPECT_EQ(std::memcmp(&sums[k], &reference, sizeof(float)), 0)
                        << "lag " << lag << ", path " << static_cast<int>(path);
                    EXPECT_EQ(std::memcmp(&single, &reference, sizeof(float)), 0) << "lag " << lag;
                }
            }
        }
}

// The early passes add a window's terms in pieces as its samples arrive (a
// host's blocks of any size, one sample, or none at all before the end) and
// finish at the end; every lag's sum must be the one-lag sum, bit for bit.
TEST(AutotuneCorrelationTest, WidePassAddedInPiecesGivesBitIdenticalSums)
{
    const int length = 2208;
    // The empty list leaves the whole sum to the finishing call; the others leave it what remains
    // after 3, 628, 2000 or 350 terms, or fewer where the shared part is shorter.
    const std::vector<std::vector<int>> pieces = {{}, {1, 1, 1}, {64, 64, 500}, {2000}, {17, 333}};

    for (const auto& window : {noise(length, 11), noiseEndingInNonFinite(length)})
        for (const auto path : availablePaths())
            for (const int firstLag : {0, 48, 112, length - Autotune::widePassLags})
                for (const auto& steps : pieces)
                {
                    // The number of terms that even the longest lag of the pass has, and so the
                    // part in which all its lags can advance together. For the last firstLag it is
                    // 1.
                    const int shared = length - (firstLag + Autotune::widePassLags - 1);
                    // Must start at zero, since each piece adds to what the earlier ones left.
                    // Together with done, these sums are all that passes from one piece to the
                    // next.
                    float sums[Autotune::widePassLags] = {};
                    int done = 0;
                    for (const int step : steps)
                    {
                        // Once done reaches shared, later steps become empty ranges. With shared
                        // at 1, the steps 64, 64 and 500 add one term and then nothing twice.
                        const int to = std::min(shared, done + step);
                        Autotune::accumulateWidePass(window.data(), firstLag, done, to, sums, path);
                        done = to;
                    }
                    // Continues at done, adding the remaining shared terms and then the ends that
                    // only the shorter lags have. A wrong done would count terms twice or skip
                    // them.
                    Autotune::finishWidePass(window.data(), length, firstLag, done, sums, path);
                    for (int k = 0; k < Autotune::widePassLags; ++k)
                    {
                        const float reference = oneLagReference(window, firstLag + k);
                        ASSERT_EQ(std::memcmp(&sums[k], &reference, sizeof(float)), 0)
                            << "lag " << firstLag + k << " after " << steps.size()
                            << " pieces, path " << static_cast<int>(path);
                    }
                }
}

struct LagCase
{
    // Becomes part of the test's name through the lambda at the instantiation, so it must be
    // unique and made of letters, digits or underscores.
    const char* name;
    int length;
    // Position and value pairs in a window of zeros. The sum at a lag is then the total of the
    // products of the impulses that lie that far apart.
    std::vector<std::pair<int, float>> impulses;
    int minLag;
    int maxLag;
    // Zero means that no lag in the range has a sum above zero.
    int expected;
};

class AutotuneLagTest : public ::testing::TestWithParam<LagCase>
{
};

TEST_P(AutotuneLagTest, KeepsFirstGreatestPositiveSum)
{
    const auto& c = GetParam();
    std::vector<float> window(static_cast<size_t>(c.length), 0.0f);
    for (const auto& [pos, value] : c.impulses)
        window[static_cast<size_t>(pos)] = value;
    for (const auto path : availablePaths())
        EXPECT_EQ(Autotune::findBestLag(window.data(), c.length, {c.minLag, c.maxLag}, path),
                  c.expected)
            << "path " << static_cast<int>(path);
}

// In the tie cases impulses at 0, 10, 30 and 45 lie 10, 15, 20, 30, 35 and 45 apart, each with a
// sum of 1, so lag 10 wins, or 15 when the search starts at 11. In greaterLaterWins lag 7 sums to
// 1 and lag 20 to 2 * 2 = 4. In greaterInLastPass lag 595 reaches 1 but lag 598 reaches 1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutotuneLagTest,
    ::testing::Values(
        LagCase{"single", 64, {{0, 1.0f}, {10, 1.0f}}, 2, 40, 10},
        LagCase{"tieSmallerWins", 64, {{0, 1.0f}, {10, 1.0f}, {30, 1.0f}, {45, 1.0f}}, 2, 50, 10},
        LagCase{"tieAboveMinLag", 64, {{0, 1.0f}, {10, 1.0f}, {30, 1.0f}, {45, 1.0f}}, 11, 50, 15},
        LagCase{"greaterLaterWins", 64, {{0, 1.0f}, {7, 1.0f}, {40, 2.0f}, {60, 2.0f}}, 2, 63, 20},
        LagCase{"negativeOnly", 64, {{0, 1.0f}, {10, -1.0f}}, 2, 40, 0},
        LagCase{"silence", 64, {}, 2, 40, 0},
        LagCase{"tieAt48k", 2208, {{100, 1.0f}, {200, 1.0f}, {400, 1.0f}}, 48, 600, 100},
        LagCase{"tieAcrossPasses",
                2208,
                {{0, 1.0f}, {79, 1.0f}, {1000, 1.0f}, {1080, 1.0f}},
                48,
                600,
                79},
        LagCase{"tieInLastPass",
                2208,
                {{0, 1.0f}, {595, 1.0f}, {1300, 1.0f}, {1898, 1.0f}},
                48,
                600,
                595},
        LagCase{"greaterInLastPass",
                2208,
                {{0, 1.0f}, {595, 1.0f}, {1300, 1.5f}, {1898, 1.0f}},
                48,
                600,
                598},
        LagCase{"lastLagOnly", 2208, {{0, 1.0f}, {600, 1.0f}}, 48, 600, 600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutotuneLagSearchTest, MatchesOneLagAtATimeOnVoiceLikeWindows)
{
    struct Range
    {
        int length, minLag, maxLag;
    };
    // Besides the ranges of common rates there are short ones: {46, 2, 45} goes up to the lag with
    // a single term, and {40, 2, 33} holds 32 lags.
    for (const auto r : {Range{2208, 48, 600}, Range{2028, 44, 551}, Range{368, 8, 100},
                         Range{46, 2, 12}, Range{46, 2, 45}, Range{40, 2, 33}})
    {
        for (juce::int64 seed = 1; seed <= 20; ++seed)
        {
            // A decaying pulse train with noise: many lags with close sums.
            auto w = noise(r.length, seed);
            // The remainder keeps the period within the lag range: for lags 2 to 12, seed 10 gives
            // period 12 and seed 11 starts again at 2.
            const int period = r.minLag + static_cast<int>(seed) % (r.maxLag - r.minLag + 1);
            for (int i = 0; i < r.length; i += period)
                w[static_cast<size_t>(i)] += 4.0f;

            // Starting from lag 0 and sum 0 with a strict comparison states the search's rule:
            // sums of zero or less never count, and the first of equal sums is kept.
            int expected = 0;
            float best = 0.0f;
            for (int lag = r.minLag; lag <= r.maxLag; ++lag)
            {
                float sum = 0.0f;
                for (int i = 0; i < r.length - lag; ++i)
                    sum += w[static_cast<size_t>(i)] * w[static_cast<size_t>(i + lag)];
                if (sum > best)
                {
                    best = sum;
                    expected = lag;
                }
            }
            for (const auto path : availablePaths())
                ASSERT_EQ(Autotune::findBestLag(w.data(), r.length, {r.minLag, r.maxLag}, path),
                          expected)
                    << "length " << r.length << " seed " << seed << " path "
                    << static_cast<int>(path);
        }
    }
}

// ---------------------------------------------------------------------------
// The stage

class AutotuneRestTest : public AutotuneStageTest, public ::testing::WithParamInterface<float>
{
};

TEST_P(AutotuneRestTest, BeforeTheFirstAnalysisOutputEqualsInput)
{
    const float mix = GetParam();
    prepare(2, tuning(0, 0, 1.0f, mix));
    // One sample short of a full window, so no analysis runs and the ratio has no reason to leave
    // 1.
    Channels ch = {sine(toneHz, rate, window - 1), noise(window - 1, 3)};
    const Channels input = ch;
    run(stage, ch, {1, 7, 256, 1000});

    // Exact at the ends of the mix range, within rounding in between.
    if (mix == 0.0f || mix == 1.0f)
    {
        EXPECT_EQ(ch, input);
    }
    for (size_t k = 0; k < 2; ++k)
    {
        for (size_t i = 0; i < input[k].size(); ++i)
            ASSERT_NEAR(ch[k][i], input[k][i], 1.0e-6f);
    }
    EXPECT_EQ(stage.getAnalysisIndex(), window - 1);
    EXPECT_EQ(stage.getTargetRatio(), 1.0f);
    EXPECT_EQ(stage.getCurrentRatio(), 1.0f);
    for (const auto& s : stage.getShifters())
    {
        EXPECT_EQ(s.getRate(), 1.0f);
        EXPECT_EQ(s.getOffset(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Mixes, AutotuneRestTest, ::testing::Values(1.0f, 0.0f, 0.3f));

struct GlideCase
{
    float speed;
    float coefficient;
};

class AutotuneGlideTest : public AutotuneStageTest, public ::testing::WithParamInterface<GlideCase>
{
};

TEST_P(AutotuneGlideTest, RatioGlidesPerSampleAtSpeedCoefficient)
{
    const auto c = GetParam();
    // The coefficient of each case is speed * 0.06 + 0.0008 with the speed held to 0 to 1: 0.5
    // gives 0.0308, and 3 counts as 1 and gives 0.0608.
    prepare(1, tuning(0, 0, c.speed));
    const auto tone = sine(toneHz, rate, window + 1250);

    // The window fills on the last sample of the first block; the glide then
    // runs one step per sample from 1 towards the new target.
    Channels first = {std::vector<float>(tone.begin(), tone.begin() + window)};
    // The stage analyses first and then glides over the whole block, so the split matters. The
    // first 2207 samples glide towards 1 and stay there; the one-sample block completes the window
    // and takes a single step. Sent as one block, all 2208 samples would already glide to the new
    // target.
    run(stage, first, {window - 1, 1});
    Channels rest = {std::vector<float>(tone.begin() + window, tone.end())};
    run(stage, rest, {100});

    const float target = stage.getTargetRatio();
    ASSERT_FLOAT_EQ(target, ratioFor(rate, 64, 79));
    float expected = 1.0f;
    // One step from the sample that completes the window plus 1250 from the rest, too few to fill
    // a second window and change the target. At speed 0 this covers about 63 percent of the way,
    // from 1 to roughly 1.0287.
    for (int i = 0; i < 1251; ++i)
        expected = expected + (target - expected) * c.coefficient;
    EXPECT_NEAR(stage.getCurrentRatio(), expected, 1.0e-6f);
    EXPECT_EQ(stage.getShifters()[0].getRate(), stage.getCurrentRatio());
}

INSTANTIATE_TEST_SUITE_P(Speeds, AutotuneGlideTest,
                         ::testing::Values(GlideCase{0.0f, 0.0008f}, // time constant 1250 samples
                                           GlideCase{0.5f, 0.0308f}, GlideCase{1.0f, 0.0608f},
                                           GlideCase{-2.0f, 0.0008f},  // held at speed 0
                                           GlideCase{3.0f, 0.0608f})); // held at speed 1

TEST_F(AutotuneStageTest, TheWindowFillsAcrossBlocksAndIsAnalysedWhenFull)
{
    prepare(1);
    const auto tone = sine(toneHz, rate, window);
    Channels most = {std::vector<float>(tone.begin(), tone.end() - 1)};
    run(stage, most, {1000});
    EXPECT_EQ(stage.getAnalysisIndex(), window - 1);
    EXPECT_EQ(stage.getTargetRatio(), 1.0f);

    // This single sample is the 2208th: it triggers the analysis and returns the index to 0.
    Channels last = {{tone.back()}};
    run(stage, last);
    EXPECT_EQ(stage.getAnalysisIndex(), 0);
    EXPECT_FLOAT_EQ(stage.getTargetRatio(), ratioFor(rate, 64, 79));
}

TEST_F(AutotuneStageTest, MixZeroPassesInputWhileStateAdvances)
{
    prepare(2, tuning(0, 0, 1.0f, 0.0f));
    Channels ch = {sine(toneHz, rate, 3 * window), sine(toneHz, rate, 3 * window)};
    const Channels input = ch;
    run(stage, ch);

    EXPECT_EQ(ch, input);
    EXPECT_FLOAT_EQ(stage.getTargetRatio(), ratioFor(rate, 64, 79));
    // The target is about 1.0453, and at speed 1 the glide has long settled near it, so 1.04 shows
    // that the ratio moved although nothing of it is heard.
    EXPECT_GT(stage.getCurrentRatio(), 1.04f);
    for (const auto& s : stage.getShifters())
    {
        EXPECT_EQ(s.getWritePos(), (3 * window) % PitchShifter::size);
        // A rate above 1 moves the offset down from 0, which wraps it to just under 2048, so a
        // running shifter shows an offset above zero.
        EXPECT_GT(s.getOffset(), 0.0f);
    }
}

TEST_F(AutotuneStageTest, EmptyBlocksChangeNothing)
{
    prepare(2);
    // The 3000 samples complete one window and leave 792 in the next, so the snapshot holds a
    // moved ratio, offset and index that an unwanted change would disturb.
    Channels ch = {sine(toneHz, rate, 3000), sine(toneHz, rate, 3000)};
    run(stage, ch);
    const StageState before(stage);

    juce::AudioBuffer<float> noSamples(2, 0);
    stage.process(noSamples);
    // This buffer claims 512 samples but has no channel to read them from, so the analysis index
    // must not advance either.
    juce::AudioBuffer<float> noChannels(0, 512);
    stage.process(noChannels);

    EXPECT_TRUE(StageState(stage) == before);
}

struct QuietCase
{
    float amplitude;
    bool neutral;
};

class AutotuneQuietTest : public AutotuneStageTest, public ::testing::WithParamInterface<QuietCase>
{
};

TEST_P(AutotuneQuietTest, WindowsBelowTheGateSetNeutralRatio)
{
    prepare(1);
    Channels ch = {sine(toneHz, rate, window)};
    run(stage, ch);
    // The loud window must first move the target away from 1; otherwise a neutral result later
    // could just be the starting value.
    ASSERT_NE(stage.getTargetRatio(), 1.0f);

    // A sine's RMS is its amplitude / sqrt 2: the gate at 0.01 lies at 0.01414.
    Channels quiet = {sine(toneHz, rate, window, GetParam().amplitude)};
    run(stage, quiet);
    if (GetParam().neutral)
        EXPECT_EQ(stage.getTargetRatio(), 1.0f);
    else
        EXPECT_FLOAT_EQ(stage.getTargetRatio(), ratioFor(rate, 64, 79));
}

INSTANTIATE_TEST_SUITE_P(Levels, AutotuneQuietTest,
                         ::testing::Values(QuietCase{0.0f, true}, QuietCase{0.014f, true},
                                           QuietCase{0.0145f, false}));

TEST(AutotuneInTuneTest, SteadyA440InCMajorNeedsAlmostNoCorrection)
{
    for (const double rate : {44100.0, 48000.0})
    {
        Autotune stage;
        stage.prepare(rate, 1);
        stage.updateParameters(tuning(0, 0));
        Channels ch = {sine(440.0, rate, Autotune::windowLength(rate))};
        run(stage, ch);
        // Lags are whole samples, so the detected pitch is slightly off. At 44.1 kHz lag 100 means
        // 441 Hz and a ratio of 0.9977; at 48 kHz lag 109 means 440.37 Hz and 0.9992. Neither is
        // exactly 1, which is how the next check can tell that an analysis took place.
        EXPECT_NEAR(stage.getTargetRatio(), 1.0f, 0.005f) << rate;
        EXPECT_NE(stage.getTargetRatio(), 1.0f) << "analysis ran";
    }
}

struct ToneCase
{
    int key;
    int scale;
    int note;
};

class AutotuneToneTest : public AutotuneStageTest, public ::testing::WithParamInterface<ToneCase>
{
};

TEST_P(AutotuneToneTest, ToneIsPulledToNearestScaleNote)
{
    const auto c = GetParam();
    prepare(1, tuning(c.key, c.scale));
    Channels ch = {sine(toneHz, rate, 48000)};
    run(stage, ch);

    EXPECT_FLOAT_EQ(stage.getTargetRatio(), ratioFor(rate, 64, c.note));
    // Measuring starts at 8000, well after the first window ends at 2208 and the glide has
    // settled. The tolerance of 0.1 percent is under 1 Hz, while the input at 750 Hz is 10 Hz from
    // note 78 and 34 Hz from note 79.
    const double measured = measureFrequency(ch[0], 8000, 48000, rate);
    EXPECT_NEAR(measured, noteFrequency(c.note), noteFrequency(c.note) * 0.001);
}

INSTANTIATE_TEST_SUITE_P(KeysAndScales, AutotuneToneTest,
                         ::testing::Values(ToneCase{0, 0, 79},   // C major: up to G
                                           ToneCase{0, 2, 78},   // chromatic: down to F#
                                           ToneCase{2, 0, 78},   // D major has F#
                                           ToneCase{9, 1, 79},   // A minor: up to G
                                           ToneCase{4, 1, 78},   // E minor has F#
                                           ToneCase{5, 0, 79})); // F major: G is nearer than F

TEST_F(AutotuneStageTest, SmallerLagWinsATieInTheAnalysis)
{
    // Three clicks 100 and 150 samples apart: lags 100, 150 and 250 all sum
    // to 1, so 480 Hz (MIDI 70.5, to B 71) wins over 320 Hz (to E 64).
    prepare(1);
    Channels ch = {std::vector<float>(window, 0.0f)};
    // Three clicks in 2208 samples have an RMS of about 0.037, above the gate at 0.01, so the
    // window is not treated as silence.
    ch[0][0] = ch[0][100] = ch[0][250] = 1.0f;
    run(stage, ch);
    EXPECT_FLOAT_EQ(stage.getTargetRatio(), ratioFor(rate, 100, 71));
}

class AutotuneLongBlockTest : public AutotuneStageTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(AutotuneLongBlockTest, LongBlockAnalysesEachWindowAndGlidesToTheLast)
{
    const bool toneFirst = GetParam();
    prepare(1, tuning(0, 0, 0.3f));
    const auto tone = sine(toneHz, rate, window);
    const std::vector<float> silence(window, 0.0f);

    Channels ch = {toneFirst ? tone : silence};
    // Both conditionals yield the same named vector, not a copy, so the two iterators belong to
    // one container.
    ch[0].insert(ch[0].end(), (toneFirst ? silence : tone).begin(),
                 (toneFirst ? silence : tone).end());
    // Five samples beyond the two windows, which is why the index must end at 5.
    ch[0].insert(ch[0].end(), 5, 0.0f);
    run(stage, ch, {2 * window + 5});

    const float last = toneFirst ? 1.0f : ratioFor(rate, 64, 79);
    EXPECT_EQ(stage.getAnalysisIndex(), 5);
    EXPECT_FLOAT_EQ(stage.getTargetRatio(), last);

    // The whole block glided towards the last result.
    const float a = 0.3f * 0.06f + 0.0008f;
    float expected = 1.0f;
    // With the tone first, the target ends at 1 and the ratio must never have left it, even though
    // the first window asked for about 1.0453. The steps use the same float arithmetic as the
    // stage, because the result is compared exactly.
    for (int i = 0; i < 2 * window + 5; ++i)
        expected = expected + (stage.getTargetRatio() - expected) * a;
    EXPECT_EQ(stage.getCurrentRatio(), expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, AutotuneLongBlockTest, ::testing::Values(true, false));

struct LayoutCase
{
    int prepared;
    int inBlock;
};

class AutotuneLayoutTest : public AutotuneStageTest,
                           public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(AutotuneLayoutTest, EachPreparedChannelHasItsOwnShifterAtTheSameRate)
{
    const auto c = GetParam();
    const int length = 3 * window;

    // Mono reference for channel 0.
    prepare(1);
    Channels mono = {sine(toneHz, rate, length)};
    run(stage, mono);

    // Channel k carries channel 0 scaled by 2^-k, which the shifter keeps exact.
    prepare(c.prepared);
    Channels ch(static_cast<size_t>(c.inBlock));
    // Scaling by a power of two changes only the exponent of a float, so each rounding falls the
    // same way and the outputs can be compared exactly: channel 1 is half of channel 0, channel 2
    // a quarter.
    for (int k = 0; k < c.inBlock; ++k)
        ch[static_cast<size_t>(k)] = sine(toneHz, rate, length, std::ldexp(0.5f, -k));
    const Channels input = ch;
    run(stage, ch);

    EXPECT_EQ(ch[0], mono[0]);
    for (int k = 1; k < c.inBlock; ++k)
    {
        const auto& out = ch[static_cast<size_t>(k)];
        // Channels beyond the prepared count have no shifter and must come out untouched: in
        // LayoutCase{1, 3} these are channels 1 and 2.
        if (k < c.prepared)
        {
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(out[static_cast<size_t>(i)],
                          std::ldexp(mono[0][static_cast<size_t>(i)], -k))
                    << "channel " << k << " sample " << i;
        }
        else
        {
            EXPECT_EQ(out, input[static_cast<size_t>(k)]) << "channel " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AutotuneLayoutTest,
                         ::testing::Values(LayoutCase{1, 1}, LayoutCase{2, 2}, LayoutCase{2, 1},
                                           LayoutCase{1, 3}, LayoutCase{2, 4}));

class AutotuneLowRateTest : public ::testing::TestWithParam<double>
{
};

TEST_P(AutotuneLowRateTest, UnusableSampleRatesAreRaisedInPrepare)
{
    Autotune stage;
    stage.prepare(GetParam(), 1);
    stage.updateParameters(tuning());

    // The list of rates includes a NaN, for which every ordered comparison is false, so a plain
    // "rate < minimum" check would not raise it.
    EXPECT_EQ(stage.sampleRate, Autotune::minSampleRate);
    EXPECT_EQ(static_cast<int>(stage.getAnalysisBuffer().size()), 4);

    // The lag range is empty at this rate, so nothing gets corrected.
    Channels ch = {noise(1000, 5)};
    const Channels input = ch;
    // A window of 4 samples fills 250 times in this signal, so the unchanged output comes from
    // analyses that find no lag, not from a lack of them.
    run(stage, ch, {37});
    EXPECT_EQ(ch, input);
    EXPECT_EQ(stage.getTargetRatio(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, AutotuneLowRateTest,
                         ::testing::Values(21.9, 0.0, -48000.0,
                                           std::numeric_limits<double>::quiet_NaN()));

// ---------------------------------------------------------------------------
// PitchShifter

TEST(PitchShifterTest, AtRestOutputEqualsInput)
{
    PitchShifter shifter;
    const auto x = noise(10000, 21);
    // At offset 0 the second tap has no weight and the first reads the sample just written, so the
    // output is exact.
    for (const float v : x)
        ASSERT_EQ(shifter.processSample(v), v);
    EXPECT_EQ(shifter.getOffset(), 0.0f);
    EXPECT_EQ(shifter.getWritePos(), 10000 % PitchShifter::size);
}

struct OffsetCase
{
    float rate;
    int samples;
    float offset;
};

class PitchShifterOffsetTest : public ::testing::TestWithParam<OffsetCase>
{
};

// Each sample adds 1 - rate to the offset, which stays from 0 up to but not including 2048. Rate
// 1.5 goes from 0 to -0.5 and wraps to 2047.5; rate 1.25 moves by -0.25 and after 8192 samples has
// gone round once, back to 0.
TEST_P(PitchShifterOffsetTest, OffsetMovesByOneMinusRateAndWrapsAtHalf)
{
    const auto c = GetParam();
    PitchShifter shifter;
    shifter.setRate(c.rate);
    for (int i = 0; i < c.samples; ++i)
        shifter.processSample(0.0f);
    // The comparison can be exact because the moves of 0.5, 0.25 and 1 are binary fractions, so no
    // rounding error builds up.
    EXPECT_EQ(shifter.getOffset(), c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PitchShifterOffsetTest,
    ::testing::Values(OffsetCase{1.0f, 5000, 0.0f}, OffsetCase{0.5f, 1, 0.5f},
                      OffsetCase{0.5f, 4095, 2047.5f}, OffsetCase{0.5f, 4096, 0.0f}, // 2048 / 0.5
                      OffsetCase{0.75f, 100, 25.0f}, OffsetCase{1.5f, 1, 2047.5f},
                      OffsetCase{2.0f, 1, 2047.0f}, OffsetCase{2.0f, 2048, 0.0f},
                      OffsetCase{1.25f, 8192, 0.0f}, OffsetCase{3.0f, 1, 2047.0f}, // rate held at 2
                      OffsetCase{0.1f, 1, 0.5f})); // rate held at 0.5

struct BlendCase
{
    float offset;
    // Weight of the second tap, which reads 2048 samples further back; the first has 1 - g. The
    // expected values follow the square of sin(pi * offset / 2048): 0 at offset 0, 0.5 at 512 and
    // 1 at 1024.
    float g;
};

class PitchShifterBlendTest : public ::testing::TestWithParam<BlendCase>
{
};

TEST_P(PitchShifterBlendTest, AtRateOneOutputBlendsTwoDelays)
{
    // Walk tap A back to the offset at rate 0.5, then hold it at rate 1 and
    // feed a ramp, whose delayed copies are easy to tell apart.
    const auto c = GetParam();
    PitchShifter shifter;
    shifter.setRate(0.5f);
    int t = 0;
    // At rate 0.5 the offset grows by half a sample each time, so it takes twice as many samples:
    // 3072 for an offset of 1536.
    for (; t < static_cast<int>(2.0f * c.offset); ++t)
        shifter.processSample(static_cast<float>(t));
    shifter.setRate(1.0f);
    ASSERT_EQ(shifter.getOffset(), c.offset);

    for (; t < 9000; ++t)
    {
        const float y = shifter.processSample(static_cast<float>(t));
        // The longest delay tested is 1536 + 2048 = 3584 samples, so by 8000 both taps read from
        // the ramp rather than from the empty start of the buffer.
        if (t >= 8000)
        {
            // For offset 256 at t = 8000 the taps read 7744 and 5696, and the blend is 7744 -
            // 0.1464 * 2048, about 7444.1.
            const float expected = (1.0f - c.g) * (static_cast<float>(t) - c.offset) +
                                   c.g * (static_cast<float>(t) - c.offset - 2048.0f);
            ASSERT_NEAR(y, expected, 0.01f) << "t " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, PitchShifterBlendTest,
                         ::testing::Values(BlendCase{0.0f, 0.0f}, BlendCase{256.0f, 0.14644661f},
                                           BlendCase{512.0f, 0.5f}, BlendCase{1024.0f, 1.0f},
                                           BlendCase{1536.0f, 0.5f}));

class PitchShifterRateTest : public ::testing::TestWithParam<float>
{
};

TEST_P(PitchShifterRateTest, TransposesByRate)
{
    // 16 periods in 2048 samples: the taps' jumps by half a buffer land on
    // the same phase, so the output is a clean tone at rate times the input.
    const double rate = 48000.0, input = 375.0;
    const auto x = sine(input, rate, 24576);
    PitchShifter shifter;
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        // Runs at rest for 4096 samples first, so that the taps find the tone in the buffer once
        // the rate changes. The new rate applies at once, without a glide, so measuring can begin
        // at 4200.
        if (i == 4096)
            shifter.setRate(GetParam());
        y[i] = shifter.processSample(x[i]);
    }
    const double expected = input * GetParam();
    EXPECT_NEAR(measureFrequency(y, 4200, 24576, rate), expected, expected * 0.001);
}

// The values 0.943874 and 1.059463 are one semitone down and up, taking 375 Hz to about 353.95 and
// 397.30 Hz; 0.5 and 2 are the limits of the rate.
INSTANTIATE_TEST_SUITE_P(Rates, PitchShifterRateTest,
                         ::testing::Values(0.5f, 0.75f, 0.943874f, 1.0f, 1.059463f, 1.5f, 2.0f));

} // namespace lumiro
