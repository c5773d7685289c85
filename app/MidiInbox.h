#pragma once

#include <array>

#include <juce_audio_devices/juce_audio_devices.h>

// MIDI from the inputs' threads to the audio thread. The inputs' threads take
// turns through a lock of their own; the audio thread only reads a
// single-reader queue, so it never waits for them. A block's events are the
// ones that arrived during the previous block, placed at the same share of the
// block as their arrival had of that time: a steady one-block delay without
// jitter.
class MidiInbox : public juce::MidiInputCallback
{
  public:
    // Before the audio starts.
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

    juce::AbstractFifo fifo{capacity};
    std::array<Event, capacity> events;
    juce::SpinLock writers;
    double lastBlockSeconds = 0.0;
};
