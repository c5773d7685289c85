// The saturators' tanh in lanes against the C library's own std::tanh, bit
// for bit: on every vector path this processor has, with and without
// denormals flushed (the processor runs its stages with them flushed), over
// a sweep of all float patterns and densely around every place where the
// library's tanh or its expm1 changes branch.
//
// The whole pattern space takes a few minutes; it is a disabled test, run by
// hand after any change to the lanes:
//   lumiro_engine_tests --gtest_also_run_disabled_tests --gtest_filter='TanhLanes.DISABLED_*'

#include <gtest/gtest.h>

#include "dsp/Tanh.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace lumiro
{
namespace
{
std::uint32_t bitsOf(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

float fromBits(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::vector<VectorPath> lanePaths()
{
    std::vector<VectorPath> paths;
    for (const VectorPath path : {VectorPath::sse2, VectorPath::avx2, VectorPath::avx512})
        if (supportedVectorPath(path) == path)
            paths.push_back(path);
    return paths;
}

// Patterns to compare, handed over in batches of uneven length so that the
// lanes' remainders are exercised too.
class Comparison
{
  public:
    Comparison(VectorPath path, bool flushDenormals) : path(path), flush(flushDenormals) {}

    void add(std::uint32_t pattern)
    {
        batch.push_back(fromBits(pattern));
        if ((int)batch.size() == 4093)
            finish();
    }

    // The first pattern whose tanh differs from the library's, if any.
    std::string finish()
    {
        if (!batch.empty() && mismatch.empty())
            compare();
        batch.clear();
        return mismatch;
    }

  private:
    void compare()
    {
        std::vector<float> lanes = batch, library(batch.size());
        {
            std::unique_ptr<juce::ScopedNoDenormals> flushed;
            if (flush)
                flushed = std::make_unique<juce::ScopedNoDenormals>();
            tanhInLanes(lanes.data(), (int)lanes.size(), path);
            for (size_t i = 0; i < batch.size(); ++i)
                library[i] = std::tanh(batch[i]);
        }
        for (size_t i = 0; i < batch.size(); ++i)
            if (bitsOf(lanes[i]) != bitsOf(library[i]))
            {
                std::ostringstream out;
                out << std::hexfloat << "tanh(" << batch[i] << ") [0x" << std::hex
                    << bitsOf(batch[i]) << "]: lanes 0x" << bitsOf(lanes[i]) << ", library 0x"
                    << bitsOf(library[i]);
                mismatch = out.str();
                return;
            }
    }

    VectorPath path;
    bool flush;
    std::vector<float> batch;
    std::string mismatch;
};

// Magnitudes where the library's tanh changes branch (2^-55, 1, 22), where
// the expm1 under it does for tanh's arguments (|2x| at 2^-25, ln2 / 2 and
// 1.5 ln2), and where its reduction steps from k - 1 to k ln 2: worked out
// from the mathematics, close enough for the sweep around them to cross.
std::vector<double> boundaries()
{
    const double ln2 = std::log(2.0);
    std::vector<double> list = {
        std::ldexp(1.0, -55), std::ldexp(1.0, -26), ln2 / 4.0, 0.75 * ln2, 1.0, 22.0,
        std::ldexp(1.0, -126)};
    for (int k = 2; k <= 64; ++k)
        list.push_back((k - 0.5) * ln2 / 2.0);
    return list;
}

struct Mode
{
    const char* name;
    bool flushDenormals;
};

const Mode modes[] = {{"denormals kept", false}, {"denormals flushed", true}};
} // namespace

TEST(TanhLanes, AreUsedWithThisSystemsLibrary)
{
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
    EXPECT_TRUE(tanhLanesInUse());
#else
    GTEST_SKIP() << "the lanes mirror the GNU C library's tanh on x86";
#endif
}

TEST(TanhLanes, MatchTheLibraryAcrossAllPatternsAndAroundEveryBoundary)
{
    constexpr std::uint64_t stride = 1009;
    constexpr std::uint32_t window = 4096;
    for (const VectorPath path : lanePaths())
        for (const Mode& mode : modes)
        {
            SCOPED_TRACE(std::string("path ") + std::to_string((int)path) + ", " + mode.name);
            Comparison sweep(path, mode.flushDenormals);
            for (std::uint64_t pattern = 0; pattern <= 0xffffffffu; pattern += stride)
                sweep.add((std::uint32_t)pattern);
            EXPECT_EQ(sweep.finish(), "");

            Comparison dense(path, mode.flushDenormals);
            for (const double boundary : boundaries())
            {
                const std::uint32_t centre = bitsOf((float)boundary);
                for (std::uint32_t pattern = centre - window; pattern != centre + window; ++pattern)
                    for (const std::uint32_t sign : {0u, 0x80000000u})
                        dense.add(pattern | sign);
            }
            for (const std::uint32_t special :
                 {0x00000000u, 0x00000001u, 0x007fffffu, 0x7f7fffffu, 0x7f800000u, 0x7f800001u,
                  0x7fbfffffu, 0x7fc00000u, 0x7fffffffu})
                for (const std::uint32_t sign : {0u, 0x80000000u})
                    dense.add(special | sign);
            EXPECT_EQ(dense.finish(), "");
        }
}

TEST(TanhLanes, DISABLED_MatchTheLibraryForEveryPattern)
{
    for (const VectorPath path : lanePaths())
        for (const Mode& mode : modes)
        {
            SCOPED_TRACE(std::string("path ") + std::to_string((int)path) + ", " + mode.name);
            Comparison all(path, mode.flushDenormals);
            for (std::uint64_t pattern = 0; pattern <= 0xffffffffu; ++pattern)
                all.add((std::uint32_t)pattern);
            EXPECT_EQ(all.finish(), "");
        }
}

TEST(TanhLanes, RunsOfAnyLengthTouchOnlyTheirOwnValues)
{
    for (const VectorPath path : lanePaths())
        for (int count = 0; count <= 40; ++count)
        {
            std::vector<float> values(64, 7.0f);
            for (int i = 0; i < count; ++i)
                values[8 + (size_t)i] = 0.1f * (float)(i - 20);
            tanhInPlace(values.data() + 8, count, path);
            for (int i = 0; i < 64; ++i)
            {
                const bool inRun = i >= 8 && i < 8 + count;
                const float expected = inRun ? std::tanh(0.1f * (float)(i - 28)) : 7.0f;
                ASSERT_EQ(bitsOf(values[(size_t)i]), bitsOf(expected))
                    << "path " << (int)path << ", count " << count << ", index " << i;
            }
        }
}

} // namespace lumiro
