#pragma once

#include "dsp/VectorPath.h"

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

// Replaces each of `count` values with std::tanh of it.
void tanhInPlace(float* values, int count, VectorPath path);

// Whether the lanes agree with this system's std::tanh and are used.
bool tanhLanesInUse();

// The lanes on `path` whatever the comparison found, for the tests that
// hold them to the library.
void tanhInLanes(float* values, int count, VectorPath path);
