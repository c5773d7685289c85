#pragma once

#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "looper/LoopLayer.h"

namespace lumiro
{
// What is played into a take or an overdub pass whose memory has not arrived
// yet: kept here, at the places the take or pass would keep it, played from
// here once the take or pass closes as a layer, and moved into the memory
// when it comes. Audio thread, but for prepare().
class LoopStaging
{
  public:
    enum class Kind
    {
        none,
        take,
        pass
    };

    // Not while the audio thread runs: room for what is played at
    // `sampleRate` meanwhile, in a take of at most `maxTakeSamples`, or none
    // when that memory cannot be had.
    void prepare(int numChannels, double sampleRate, int maxTakeSamples);

    // How many samples per channel it can hold.
    int capacity() const noexcept { return stageSamples; }
    // Samples played into a take or pass that did not fit, since it was made.
    std::int64_t samplesLost() const noexcept { return lost; }

    bool waiting() const noexcept { return staged.kind != Kind::none; }
    bool holds(Kind k) const noexcept { return staged.kind == k; }
    // Staging a take or pass still being recorded.
    bool isOpen(Kind k) const noexcept { return staged.kind == k && staged.layerIndex < 0; }
    // The place among the layers of what was staged once closed; -1 while open.
    int closedLayer() const noexcept { return staged.layerIndex; }

    // Starts staging a take, or a pass from the loop position `startPosition`,
    // unless something is staged already.
    void start(Kind k, int startPosition) noexcept;
    // The open take or pass closes as the layer at `index`.
    void close(Kind k, int index) noexcept;
    // Forgets what was staged: all of it, the open take or pass of that kind,
    // or the closed layer at `index`.
    void drop() noexcept { staged = {}; }
    void dropOpen(Kind k) noexcept;
    void dropLayer(int index) noexcept;

    // The input of a take being recorded, for its samples from `at` on.
    void stageTake(const juce::AudioBuffer<float>& buffer, int start, int numSamples, int m,
                   int at) noexcept;
    // The input of a pass being recorded, after what it staged so far.
    void stagePass(const juce::AudioBuffer<float>& buffer, int start, int numSamples, int m,
                   int loopLength) noexcept;

    // What the closed take or pass plays at a loop position.
    float sample(int channel, int position, int loopLength) const noexcept;

    // What was staged, moved into the memory that arrived for it.
    void placeTake(LoopLayer& buffer) const noexcept;
    void placePass(LoopLayer& buffer, int loopLength) const noexcept;

  private:
    void stageInput(const juce::AudioBuffer<float>& buffer, int start, int numSamples, int m,
                    int at, int loopLength) noexcept;
    int limit(int loopLength) const noexcept;

    juce::AudioBuffer<float> stage;
    int channels = 0;
    int stageSamples = 0;
    std::int64_t lost = 0;

    struct Staged
    {
        Kind kind = Kind::none;
        int startPosition = 0; // loop position of the first staged sample
        int count = 0;         // samples played into it so far
        int layerIndex = -1;   // its place among the layers once closed, -1 while open
    };
    Staged staged;
};

} // namespace lumiro
