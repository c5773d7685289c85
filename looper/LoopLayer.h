#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstddef>

namespace lumiro
{
// A buffer of the loop: the take, an overdub pass or a layer. A take or a pass
// becomes a layer as it is, without a copy. A buffer may hold more samples
// than the loop is long (a take always holds a full minute); only the loop's
// length of it is played. Buffers are made and freed on the looper's memory
// thread and handed to the audio thread through lock-free queues.
//
// The samples live in pages mapped from the system for this buffer alone:
// they arrive zeroed, so a new buffer is made silent by bringing its pages in,
// all at once, rather than by writing zeros over them; the audio thread then
// never meets a page that is not there yet.
class LoopLayer
{
  public:
    // A silent buffer, or with `zero` false one that makeSilent has still to
    // make ready (getting the memory is quick; bringing in every page is what
    // takes time). Throws std::bad_alloc when the memory cannot be had.
    LoopLayer(int numChannels, int numSamples, bool zero = true);
    ~LoopLayer();
    LoopLayer(const LoopLayer&) = delete;
    LoopLayer& operator=(const LoopLayer&) = delete;

    int numSamples() const noexcept { return audio.getNumSamples(); }
    int numChannels() const noexcept { return audio.getNumChannels(); }
    float* channel(int c) noexcept { return audio.getWritePointer(c); }

    // Every sample 0 and every page in memory.
    void makeSilent();

    // Bytes held by all loop buffers of this process, for the benchmarks.
    static std::size_t bytesHeld() noexcept { return held.load(std::memory_order_relaxed); }

    juce::AudioBuffer<float> audio;

    // Set by the audio thread on a take it gives back unfinished: how many
    // samples it wrote, so the memory thread zeroes only those and makes the
    // buffer a clean take again. -1: the buffer is simply freed.
    int samplesToZero = -1;

  private:
    void bringPagesIn() noexcept;

    void* memory = nullptr;
    std::size_t bytes = 0;
    bool neverWritten = true; // still the zero pages it was mapped with

    static inline std::atomic<std::size_t> held{0};
};

} // namespace lumiro
