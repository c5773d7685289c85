// The saturators' tanh gives the same bits on every machine the station is
// built for: those of the x86-64 GNU C library's float tanh, which the sound
// was made with. The digests below were taken from that library on x86-64
// (Debian 12, glibc 2.36), not from the lanes: there, the tests check them
// against the library itself; on arm64, whose own library rounds
// differently, they are what the lanes are held to.

#include <gtest/gtest.h>

#include "dsp/Tanh.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace lumiro
{
namespace
{
// 64-bit FNV-1a over the bit patterns of std::tanh on the x86-64 library, of
// every 1009th float pattern from 0 up, in order.
constexpr std::uint64_t x86SweepDigestDenormalsKept = 0xac721ffe1fa6b7bcu;
constexpr std::uint64_t x86SweepDigestDenormalsFlushed = 0x2d10df60955120a2u;

constexpr bool onX86Glibc =
#if defined(__GLIBC__) && defined(__x86_64__)
    true;
#else
    false;
#endif

std::vector<float> sweep()
{
    std::vector<float> values;
    values.reserve(4256754);
    for (std::uint64_t pattern = 0; pattern <= 0xffffffffu; pattern += 1009)
    {
        const auto bits = (std::uint32_t)pattern;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    return values;
}

std::vector<VectorPath> pathsHere()
{
    std::vector<VectorPath> paths;
    for (const VectorPath path :
         {VectorPath::scalar, VectorPath::sse2, VectorPath::avx2, VectorPath::avx512})
        if (supportedVectorPath(path) == path)
            paths.push_back(path);
    return paths;
}

// tanh of the sweep as the stages take it, in runs of uneven length so that
// the lanes' remainders are in it too.
std::uint64_t sweepDigest(VectorPath path, bool flushDenormals)
{
    std::vector<float> values = sweep();
    std::unique_ptr<juce::ScopedNoDenormals> flushed;
    if (flushDenormals)
        flushed = std::make_unique<juce::ScopedNoDenormals>();
    for (size_t start = 0; start < values.size(); start += 4093)
        tanhInPlace(values.data() + start, (int)std::min<size_t>(4093, values.size() - start),
                    path);
    return tanhDigest(values);
}
} // namespace

TEST(TanhAcrossMachines, RecordedDigestsAreTheX86LibrarysOwn)
{
    if (!onX86Glibc)
        GTEST_SKIP() << "the digests were taken from the GNU C library on x86-64";
    std::vector<float> probes = tanhProbeValues();
    for (float& v : probes)
        v = std::tanh(v);
    EXPECT_EQ(tanhDigest(probes), tanhX86LibraryProbeDigest);

    for (const bool flush : {false, true})
    {
        std::vector<float> values = sweep();
        {
            std::unique_ptr<juce::ScopedNoDenormals> flushed;
            if (flush)
                flushed = std::make_unique<juce::ScopedNoDenormals>();
            for (float& v : values)
                v = std::tanh(v);
        }
        EXPECT_EQ(tanhDigest(values),
                  flush ? x86SweepDigestDenormalsFlushed : x86SweepDigestDenormalsKept)
            << (flush ? "denormals flushed" : "denormals kept");
    }
}

TEST(TanhAcrossMachines, LanesAreInUseOnX86AndArm64)
{
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))
    EXPECT_TRUE(tanhLanesInUse());
#else
    GTEST_SKIP() << "recorded for the GNU C library on x86-64, and checked on arm64";
#endif
}

TEST(TanhAcrossMachines, EveryPathHereGivesTheX86LibrarysBits)
{
    if (!tanhLanesInUse() && !onX86Glibc)
        GTEST_SKIP() << "the lanes are not in use here: the sound is this library's tanh";
    for (const VectorPath path : pathsHere())
    {
        SCOPED_TRACE("path " + std::to_string((int)path));
        EXPECT_EQ(sweepDigest(path, false), x86SweepDigestDenormalsKept);
        EXPECT_EQ(sweepDigest(path, true), x86SweepDigestDenormalsFlushed);
    }
}

TEST(TanhAcrossMachines, OneValueAtATimeGivesTheSameBits)
{
    if (!tanhLanesInUse() && !onX86Glibc)
        GTEST_SKIP() << "the lanes are not in use here: the sound is this library's tanh";
    std::vector<float> values = sweep();
    for (float& v : values)
        v = tanhOf(v);
    EXPECT_EQ(tanhDigest(values), x86SweepDigestDenormalsKept);
}

} // namespace lumiro
