#pragma once

#include <optional>

namespace lumiro
{
// A tempo tapped on a button, as the editor's TAP sets the delay time and the
// station's tap sets its own tempo. Each press measures the gap since the
// press before it, with no averaging, so a player who changes pace is
// followed at the next press. A gap no longer than minGapMs is a bounce or a
// double click, one no shorter than maxGapMs a pause before a new count:
// neither sets a tempo, but the press still starts the next gap.
class TapTempo
{
  public:
    static constexpr double minGapMs = 40.0;
    static constexpr double maxGapMs = 2000.0;

    // A press at `nowMs` on a clock that counts up from 0 (a press at 0 is
    // taken as none): the gap in ms when it sets a tempo, else nothing.
    std::optional<double> press(double nowMs) noexcept
    {
        const double previousMs = lastPressMs;
        lastPressMs = nowMs;
        const double gap = nowMs - previousMs;
        if (previousMs > 0.0 && gap > minGapMs && gap < maxGapMs)
            return gap;
        return std::nullopt;
    }

    // The last press, 0 before the first.
    double getLastPressMs() const noexcept { return lastPressMs; }

  private:
    double lastPressMs = 0.0;
};

} // namespace lumiro
