#pragma once

#include "dsp/HostTiming.h"

namespace lumiro
{
// The longest take or loop.
constexpr double maxLoopSeconds = 60.0;

// What decides how long a loop is besides the take itself: the host's tempo
// and time signature, and the Loop Sync and Loop Bars parameters.
struct LoopSync
{
    HostTiming timing;
    int loopBarsIndex = 0; // a LoopBars choice
    bool on = false;
};

// Samples in one pass of the loop that a take of `takeLength` samples makes,
// 1 to maxSamples. Without sync (off, or no usable tempo or bar of at least a
// sample) the loop is the take. With it, the loop is whole bars: the chosen
// count, or for Nearest the bar count nearest the take's (halves up, never
// under one), rounded to the nearest sample once the bars are added up.
int loopLengthFor(int takeLength, const LoopSync& sync, double sampleRate, int maxSamples) noexcept;

// Samples in `seconds` at `sampleRate`: 0 when there are none, at most the
// largest int.
int samplesIn(double seconds, double sampleRate) noexcept;

} // namespace lumiro
