#include "app/JackMidiQueue.h"

#include <algorithm>

static_assert((JackMidiQueue::capacity & (JackMidiQueue::capacity - 1)) == 0,
              "the counters wrap cleanly only for a power of two");

bool JackMidiQueue::push(std::uint32_t frame, const juce::uint8* bytes, int size) noexcept
{
    if (size < 1 || size > 3)
        return false;
    const auto w = written.load(std::memory_order_relaxed);
    if (w - read.load(std::memory_order_acquire) >= (std::uint32_t)capacity)
        return false;

    Event& event = events[w % capacity];
    event.frame = frame;
    event.size = size;
    std::copy_n(bytes, size, event.bytes);
    written.store(w + 1, std::memory_order_release);
    return true;
}

void JackMidiQueue::takeBlock(juce::MidiBuffer& out, std::uint32_t blockStart,
                              int numSamples) noexcept
{
    auto r = read.load(std::memory_order_relaxed);
    const auto w = written.load(std::memory_order_acquire);
    for (; r != w; ++r)
    {
        const Event& event = events[r % capacity];
        const auto offset = (std::int32_t)(event.frame - blockStart);
        const bool fromAnotherClock = offset > maxLead;
        if (offset >= numSamples && !fromAnotherClock)
            break;
        out.addEvent(event.bytes, event.size, fromAnotherClock ? 0 : std::max(0, (int)offset));
    }
    read.store(r, std::memory_order_release);
}

void JackMidiQueue::clear() noexcept
{
    read.store(written.load(std::memory_order_acquire), std::memory_order_release);
}
