#pragma once

#include "dsp/VectorPath.h"

#include <cstdint>
#include <vector>

namespace lumiro
{
// std::tanh over a run of floats, several at a time, with the bits the C
// library's own float tanh gives.
//
// The saturators' sound is the library's tanh, and a call per sample costs
// more than the filters around it. The lanes redo the library's arithmetic
// (tanh from expm1, expm1 from a reduction by ln 2 and a rational
// approximation) operation for operation in float, every branch computed
// and the right one picked per lane, so each lane rounds exactly as the call
// would, under the same rounding and denormal modes.
//
// That mirrors one particular library. Before the lanes are trusted they are
// compared with std::tanh once, on values from every branch and every
// boundary between branches; if any differs (another C library, another
// version), every value goes through std::tanh as before. NaN and infinity
// always do.
//
// The sound is the x86-64 library's tanh. Elsewhere (arm64) the library at
// hand rounds differently, so the lanes, four wide, are the only path, and
// they are held instead to the x86-64 library's results over the same probes,
// recorded there as a digest.

// Replaces each of `count` values with std::tanh of it.
void tanhInPlace(float* values, int count, VectorPath path);

// Whether the lanes are used: on x86 they agree with this system's
// std::tanh, elsewhere with the x86-64 library's recorded results.
bool tanhLanesInUse();

// std::tanh of one value, with the same bits as tanhInPlace gives it.
float tanhOf(float value);

// The lanes on `path` whatever the comparison found, for the tests that
// hold them to the library. On x86 the scalar path is the library itself;
// elsewhere every path is the lanes.
void tanhInLanes(float* values, int count, VectorPath path);

// The values the check at load compares on, and a digest of results
// (64-bit FNV-1a over their bit patterns), for the tests that check the
// recorded digest against the x86-64 library and the lanes elsewhere.
std::vector<float> tanhProbeValues();
std::uint64_t tanhDigest(const std::vector<float>& values);

// The digest of the x86-64 GNU C library's std::tanh (Debian 12, glibc 2.36)
// over tanhProbeValues(), denormals kept.
constexpr std::uint64_t tanhX86LibraryProbeDigest = 0x3d276f67f3c2b4c5u;

} // namespace lumiro
