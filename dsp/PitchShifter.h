#pragma once

#include <vector>

namespace lumiro
{
// Delay-line pitch shifter for one channel. Two read taps, half a buffer
// apart, move through a circular buffer at `rate` samples per output sample;
// a raised-cosine crossfade hands the output to tap B while tap A is far from
// both ends of its travel.
class PitchShifter
{
  public:
    static constexpr int size = 4096;
    static constexpr float half = 0.5f * static_cast<float>(size);

    // The buffer is allocated here, zeroed, with the taps at rest.
    PitchShifter();

    // Zeroes the buffer and puts the write index, the taps and the rate back
    // to rest. Does not allocate.
    void reset();

    // Transposition ratio, kept within [0.5, 2].
    void setRate(float newRate);

    // Writes x and returns the crossfaded output of the two taps.
    float processSample(float x);

    // Where both taps read and how they are weighed, sample by sample, for a
    // chunk of up to maxChunk samples.
    static constexpr int maxChunk = 64;
    struct Taps
    {
        int indexA[maxChunk];
        float fractionA[maxChunk];
        int indexB[maxChunk];
        float fractionB[maxChunk];
        float gain[maxChunk]; // crossfade weight of tap B
    };

    // The first half of processSample over n <= maxChunk samples, the rate set
    // to rates[i] before sample i: fills `taps` and moves the offset and the
    // rate on, leaving the buffer and the write index to apply().
    void plan(const float* rates, int n, Taps& taps);
    // The second half: writes in[i] and reads the planned taps. A plan made by
    // another shifter fits when that one stood at the same offset and write
    // index and was given the same rates; follow() then brings this one's
    // offset and rate to where that one's plan left them.
    void apply(const float* in, float* shifted, const Taps& taps, int n);
    void follow(const PitchShifter& leader);

    float getRate() const { return rate; }
    float getOffset() const { return offset; }
    int getWritePos() const { return writePos; }
    const std::vector<float>& getBuffer() const { return buffer; }

  private:
    std::vector<float> buffer;
    int writePos = 0;
    float offset = 0.0f; // tap A's distance behind writePos, in [0, half)
    float rate = 1.0f;

    // The weight of the last offset it was worked out for: at rest the offset
    // stands still, and the cosine need not be taken again.
    float gainOffset = 0.0f;
    float gain = 0.0f;
};

} // namespace lumiro
