#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "rt/MpscRing.h"

namespace lumiro
{
// MIDI from the inputs' threads to the audio thread. Several inputs may call
// at once; none of them, nor the audio thread, ever waits for another. A
// block's events are the ones that arrived during the previous block, placed
// at the same share of the block as their arrival had of that time: a steady
// one-block delay without jitter.
class MidiInbox : public juce::MidiInputCallback
{
  public:
    // The audio thread's side, before the audio starts (never while
    // takeBlock() runs): forgets what waits. The inputs may go on sending.
    void reset(double sampleRate);

    // The MIDI inputs' threads. A message that finds the queue full is dropped.
    void handleIncomingMidiMessage(juce::MidiInput* source,
                                   const juce::MidiMessage& message) override;

    // Audio thread: adds what arrived since the previous call to `out`.
    void takeBlock(juce::MidiBuffer& out, int numSamples) noexcept;

  private:
    struct Event
    {
        double seconds = 0.0;
        juce::uint8 bytes[3] = {};
        int size = 0;
    };
    static constexpr int capacity = 1024;

    rt::MpscRing<Event, capacity> events; // the inputs' threads -> audio thread
    double lastBlockSeconds = 0.0;
};

} // namespace lumiro
