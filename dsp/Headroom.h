#pragma once

namespace lumiro
{
// The largest sample magnitude the effect stages and the looper take in:
// 2^30, about 180 dB above full scale. Inside it no stage's arithmetic comes
// near the float maximum (squares and sums of squares stay below 1e25), and
// loop layers and overdub passes of it cannot add up to an overflow; beyond
// it a filter state, a delay line's interpolation between two opposite
// extremes or a sum of layers can overflow, and the NaN that follows would
// stay in the stage for good.
constexpr float maxStageInput = 1073741824.0f;

// x itself inside the headroom, else the nearer end of it.
inline float clampToHeadroom(float x)
{
    return x < -maxStageInput ? -maxStageInput : (x > maxStageInput ? maxStageInput : x);
}

} // namespace lumiro
