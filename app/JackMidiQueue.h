#pragma once

#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "rt/SpscRing.h"

namespace lumiro
{
// MIDI from a JACK client's process thread to the audio thread, each message
// stamped with the JACK frame it is to sound at. One writer and one reader,
// neither ever waits nor allocates. The reader takes the messages that fall
// into its block and places each on its own frame, so a pedal keeps the
// spacing it was played with to the sample.
class JackMidiQueue
{
  public:
    static constexpr int capacity = 1024;
    // Far more than JACK's largest period and offset together.
    static constexpr std::int32_t maxLead = 1 << 16;

    JackMidiQueue() { events.setCapacity(capacity); }

    // Writer. False when the queue is full (the message is dropped) or the
    // message is not a short one.
    bool push(std::uint32_t frame, const juce::uint8* bytes, int size) noexcept;

    // Reader: adds the messages due before blockStart + numSamples to `out`,
    // each at its offset into the block; one already past lands on the first
    // sample. Later ones stay queued. Frames are compared modulo 2^32, as
    // JACK's frame counter wraps. A message due more than maxLead frames
    // ahead cannot come from this clock (a server that restarted counts from
    // zero again) and lands on the first sample too, so it never blocks the
    // queue.
    void takeBlock(juce::MidiBuffer& out, std::uint32_t blockStart, int numSamples) noexcept;

    // Reader: forgets everything queued (before the audio starts again).
    void clear() noexcept;

  private:
    struct Event
    {
        std::uint32_t frame = 0;
        juce::uint8 bytes[3] = {};
        int size = 0;
    };

    rt::SpscRing<Event> events; // JACK's process thread -> audio thread
};

} // namespace lumiro
