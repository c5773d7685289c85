/*
 * Runs tables of press times through a new TapTempo for each case, so no press carries over, and
 * checks after every press both the gap returned and the time remembered.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "plugin/TapTempo.h"

namespace lumiro
{
// The TAP rule both front-ends share: each press against the one before it,
// with no averaging, and only gaps strictly between 40 ms and 2 s counting.
TEST(TapTempo, EachPressMeasuresTheGapSinceThePressBeforeIt)
{
    const std::optional<double> none;
    const struct
    {
        const char* name;
        std::vector<double> pressesMs;
        // Needs one entry per press, as the loop indexes it by the length of pressesMs.
        std::vector<std::optional<double>> gapsMs; // what each press returns
    } cases[] = {
        {"the first press only arms", {1000.0}, {none}},
        {"a gap inside the limits", {1000.0, 1500.0}, {none, 500.0}},
        {"just above the shortest gap", {1000.0, 1040.5}, {none, 40.5}},
        {"the shortest gap itself is a bounce", {1000.0, 1040.0}, {none, none}},
        {"a bounce", {1000.0, 1010.0}, {none, none}},
        {"just below the longest gap", {1000.0, 2999.5}, {none, 1999.5}},
        {"the longest gap itself is a pause", {1000.0, 3000.0}, {none, none}},
        {"a long pause starts a new count", {1000.0, 61000.0, 61600.0}, {none, none, 600.0}},
        {"a bounce still starts the next gap", {1000.0, 1010.0, 1510.0}, {none, none, 500.0}},
        {"no averaging", {1000.0, 1500.0, 1800.0, 2700.0}, {none, 500.0, 300.0, 900.0}},
        {"a press at 0 is taken as none", {0.0, 500.0, 1000.0}, {none, none, 500.0}},
        {"a clock that went back", {2000.0, 1500.0}, {none, none}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TapTempo tap;
        // Zero doubles as "no press yet", which is why a press at 0 ms leaves the one at 500
        // without a gap.
        EXPECT_EQ(tap.getLastPressMs(), 0.0);
        for (size_t i = 0; i < c.pressesMs.size(); ++i)
        {
            // Whole and half milliseconds are exact in a double, so plain equality holds.
            EXPECT_EQ(tap.press(c.pressesMs[i]), c.gapsMs[i]) << "press " << i;
            // The time moves on even when no gap came back: after 1000 and a bounce at 1010, the
            // press at 1510 measures 500, not 510.
            EXPECT_EQ(tap.getLastPressMs(), c.pressesMs[i]) << "press " << i;
        }
    }
}

} // namespace lumiro
