/*
 * Holds short MIDI messages with their due frame and releases them, oldest first, into the block
 * that covers that frame.
 */
#include "app/JackMidiQueue.h"

#include <algorithm>

namespace lumiro
{
bool JackMidiQueue::push(std::uint32_t frame, const juce::uint8* bytes, int size) noexcept
{
    // Longer messages such as SysEx do not fit an Event and are refused.
    if (size < 1 || size > 3)
        return false;
    Event event;
    event.frame = frame;
    event.size = size;
    std::copy_n(bytes, size, event.bytes);
    return events.push(event);
}

void JackMidiQueue::takeBlock(juce::MidiBuffer& out, std::uint32_t blockStart,
                              int numSamples) noexcept
{
    while (const Event* event = events.front())
    {
        // The signed difference survives the frame counter's wrap: frame 5 against a block start
        // of 4294967291 gives 10. Late messages come out negative and are placed at sample 0.
        const auto offset = (std::int32_t)(event->frame - blockStart);
        const bool fromAnotherClock = offset > maxLead;
        if (offset >= numSamples && !fromAnotherClock)
            break;
        out.addEvent(event->bytes, event->size, fromAnotherClock ? 0 : std::max(0, (int)offset));
        events.drop(1);
    }
}

void JackMidiQueue::clear() noexcept
{
    events.drop(events.readable());
}

} // namespace lumiro
