#pragma once

#include <atomic>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "app/JackMidiQueue.h"

// A JACK MIDI input port of the station's own, on a small JACK client
// ("lumiro-station-midi:midi_in") beside the one that carries the audio, so
// that JACK MIDI programs (a2jmidid, a controller app, a sequencer) can drive
// the foot control. libjack is loaded at run time, as for the audio.
//
// Each message is stamped with its JACK frame plus one period: the two
// clients may run in either order within a cycle, so the audio thread takes a
// message in the cycle after it arrived, on the same offset into the block.
// Presses therefore keep their spacing to the sample, one period late.
class JackMidiInput
{
  public:
    static constexpr const char* clientName = "lumiro-station-midi";
    static constexpr const char* portName = "midi_in";

    JackMidiInput() = default;
    ~JackMidiInput();

    // Message thread. open() connects to the running server (it never starts
    // one) and returns the port's full name, or an empty string.
    juce::String open();
    void close();
    bool isOpen() const { return client != nullptr; }
    // True once the server shut down under an open client.
    bool serverWentAway() const { return serverGone.load(); }

    // Audio thread, inside a JACK cycle (the audio device is JACK): adds the
    // messages due in this block, whose first sample is `offset` samples into
    // the cycle. Does nothing while closed; never waits.
    void takeBlock(juce::MidiBuffer& out, int offset, int numSamples) noexcept;

    // Before the audio starts: forgets what came while it stood still.
    void clearPending() noexcept { queue.clear(); }

  private:
    struct Jack;
    static int process(std::uint32_t numFrames, void* self);

    void* library = nullptr;
    const Jack* jack = nullptr;
    void* client = nullptr;
    void* port = nullptr;
    JackMidiQueue queue;
    std::atomic<bool> serverGone{false};

    // The audio thread's use of the client, and whether it may use it: close()
    // clears `usable` and then waits until the audio thread is out.
    std::atomic<bool> usable{false};
    std::atomic<bool> inUse{false};
};
