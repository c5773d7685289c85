// How long the loop a take makes is, worked out by hand: one bar is
// beats x 60 / bpm x 4 / note value x rate samples, the loop is whole bars of
// it rounded to the nearest sample once, and never longer than a minute.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dsp/Choices.h"
#include "looper/LoopLength.h"

namespace lumiro
{
namespace
{
constexpr int nearest = (int)LoopBars::nearest;
constexpr int oneBar = (int)LoopBars::oneBar;
constexpr int twoBars = (int)LoopBars::twoBars;
constexpr int fourBars = (int)LoopBars::fourBars;
constexpr int eightBars = (int)LoopBars::eightBars;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double endless = std::numeric_limits<double>::infinity();

// A minute of samples: the longest loop.
constexpr int minute44k = 2646000;
constexpr int minute48k = 2880000;
} // namespace

TEST(LoopLength, WholeBarsOfTheHostTempoOrTheTake)
{
    struct Case
    {
        double rate;
        HostTiming timing;
        int bars;
        bool sync;
        int take;
        int max;
        int length;
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        // Bars of whole samples.
        {48000, {120, 4, 4}, oneBar, true, 10, minute48k, 96000,
         "1 bar of 4/4 at 120: 4 x 0.5 s x 48000"},
        {44100, {100, 5, 4}, twoBars, true, 10, minute44k, 264600,
         "2 bars of 5/4 at 100: 2 x 5 x 0.6 s x 44100"},
        {48000, {140, 7, 8}, fourBars, true, 10, minute48k, 288000,
         "4 bars of 7/8 at 140: 4 x 7 x 3/14 s x 48000"},
        {44100, {200, 3, 4}, eightBars, true, 10, minute44k, 317520,
         "8 bars of 3/4 at 200: 8 x 3 x 0.3 s x 44100"},
        // A bar of a fraction of a sample: the bars are added up, then rounded.
        {44100, {130, 4, 4}, oneBar, true, 10, minute44k, 81415,
         "1 bar at 130: 1058400/13 = 81415.38"},
        {44100, {130, 4, 4}, twoBars, true, 10, minute44k, 162831,
         "2 bars at 130: 162830.77, not twice 81415"},
        {44100, {130, 4, 4}, fourBars, true, 10, minute44k, 325662, "4 bars at 130: 325661.54"},
        {96000, {97, 13, 16}, eightBars, true, 10, 5760000, 1543918,
         "8 bars of 13/16 at 97 at 96000: 1543917.53"},
        // Nearest: the bar count nearest the take's, halves up, at least one.
        {44100, {90, 6, 8}, nearest, true, 200000, minute44k, 176400,
         "200000 samples are 2.27 bars of 6/8 at 90 (88200)"},
        {48000, {120, 4, 4}, nearest, true, 144000, minute48k, 192000, "1.5 bars go up to 2"},
        {48000, {120, 4, 4}, nearest, true, 240000, minute48k, 288000,
         "2.5 bars go up to 3, not to the even 2"},
        {44100, {130, 4, 4}, nearest, true, 122123, minute44k, 81415,
         "a hair under 1.5 bars at 130 is 1 bar"},
        {44100, {130, 4, 4}, nearest, true, 122124, minute44k, 162831,
         "a hair over 1.5 bars at 130 is 2 bars"},
        {48000, {120, 4, 4}, nearest, true, 48000, minute48k, 96000, "half a bar is 1 bar"},
        {48000, {120, 4, 4}, nearest, true, 47999, minute48k, 96000,
         "under half a bar is still 1 bar"},
        {48000, {120, 4, 4}, nearest, true, 0, minute48k, 96000, "an empty take is 1 bar"},
        {44100, {130, 4, 4}, nearest, true, 2640000, minute44k, 2605292,
         "a long take of 32.43 bars at 130 is 32"},
        {48000, {120, 4, 4}, nearest, true, minute48k, minute48k, minute48k,
         "a full minute is 30 bars exactly"},
        {44100, {200, 3, 4}, nearest, true, minute44k, minute44k, minute44k,
         "a minute of 66.67 bars at 200 is 67, cut to the minute"},
        // Bars longer than the longest loop, and choices off the list.
        {48000, {30, 4, 4}, eightBars, true, 10, minute48k, minute48k,
         "8 bars at 30 (3072000) cut to a minute"},
        {48000, {120, 4, 4}, -1, true, 10, minute48k, 96000, "choice -1 is one bar"},
        {48000, {120, 4, 4}, 5, true, 10, minute48k, 96000, "choice 5 is one bar"},
        // No sync: the take, 1 sample to a minute.
        {48000, {120, 4, 4}, fourBars, false, 150000, minute48k, 150000, "sync off keeps the take"},
        {48000, {120, 4, 4}, nearest, false, 0, minute48k, 1,
         "sync off: an empty take is one sample"},
        {48000, {120, 4, 4}, oneBar, false, 3000000, minute48k, minute48k,
         "sync off: a take past the minute is cut"},
        {48000, {0, 4, 4}, oneBar, true, 500, minute48k, 500, "no tempo"},
        {48000, {-120, 4, 4}, oneBar, true, 500, minute48k, 500, "a tempo below 0"},
        {48000, {notANumber, 4, 4}, oneBar, true, 500, minute48k, 500,
         "a tempo that is not a number"},
        {48000, {endless, 4, 4}, oneBar, true, 500, minute48k, 500, "an endless tempo: a bar of 0"},
        {48000, {1e-310, 4, 4}, oneBar, true, 500, minute48k, 500,
         "a tempo so slow the bar is endless"},
        {48000, {120, 0, 4}, oneBar, true, 500, minute48k, 500, "no beats in a bar"},
        {48000, {120, 4, 0}, oneBar, true, 500, minute48k, 500, "no note value"},
        {1, {60, 1, 4}, oneBar, true, 50, 60, 50, "a bar of exactly one sample"},
        {2, {60, 1, 4}, fourBars, true, 50, 120, 8, "a bar of two samples is synced"},
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LoopSync sync{c.timing, c.bars, c.sync};
        EXPECT_EQ(loopLengthFor(c.take, sync, c.rate, c.max), c.length);
    }
}

TEST(LoopLength, SamplesInAStretchOfTime)
{
    EXPECT_EQ(samplesIn(60.0, 48000.0), 2880000);
    EXPECT_EQ(samplesIn(2.0, 44100.0), 88200);
    EXPECT_EQ(samplesIn(0.5, 44101.0), 22050); // whole samples only
    EXPECT_EQ(samplesIn(60.0, 0.0), 0);
    EXPECT_EQ(samplesIn(60.0, -48000.0), 0);
    EXPECT_EQ(samplesIn(60.0, std::nan("")), 0);
    EXPECT_EQ(samplesIn(60.0, 1e12), std::numeric_limits<int>::max());
}

} // namespace lumiro
