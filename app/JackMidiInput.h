#pragma once

#include <atomic>
#include <cstdint>

#include <juce_audio_devices/juce_audio_devices.h>

#include "app/JackMidiQueue.h"

namespace lumiro
{
// The station's JACK MIDI input port, "midi_in", so that JACK MIDI programs
// (a2jmidid, a controller app, a sequencer) can drive the foot control.
// libjack is loaded at run time, as for the audio.
//
// The port sits on the audio device's own client ("lumiro-station:midi_in")
// and is read inside the cycle the audio callback runs in, so a message lands
// on its own frame of that very cycle. The port's connections are kept across
// a restart of the device (a new client).
//
// Without the framework's client at hand, the port sits on a small client of
// its own ("lumiro-station-midi:midi_in"): the two clients may then run in
// either order within a cycle, so a message is stamped one period later and
// taken in the cycle after it arrived, on the same offset into the block.
class JackMidiInput
{
  public:
    static constexpr const char* ownClientName = "lumiro-station-midi";
    static constexpr const char* portName = "midi_in";

    JackMidiInput() = default;
    ~JackMidiInput();

    // Message thread, as the device starts: puts the port on a JACK device's
    // own client. False when that client cannot be had (another device, or a
    // framework that does not hand it out); open() is the fallback then.
    bool attach(juce::AudioIODevice* device);
    // Message thread, as the device stops: remembers the port's connections
    // while its client still runs, and stops reading it.
    void detach();

    // Message thread: the fallback client of its own. open() connects to the
    // running server (it never starts one) and returns the port's full name,
    // or an empty string.
    juce::String open();
    void close();
    // True while the port is on a client: the device's or its own.
    bool isOpen() const { return port != nullptr; }
    bool isOnDeviceClient() const { return isOpen() && !ownClient; }
    // The port's full name while open, else empty.
    juce::String getPortName() const { return isOpen() ? fullPortName : juce::String(); }
    // True once the server shut down under the client of its own.
    bool serverWentAway() const { return serverGone.load(); }

    // Audio thread, once at the start of each cycle of the device's client:
    // reads the port's messages of this cycle.
    void readCycle(int numFrames) noexcept;
    // Audio thread, inside a JACK cycle (the audio device is JACK): adds the
    // messages due in this block, whose first sample is `offset` samples into
    // the cycle. Does nothing while closed; never waits.
    void takeBlock(juce::MidiBuffer& out, int offset, int numSamples) noexcept;

    // Before the audio starts: forgets what came while it stood still.
    void clearPending() noexcept { queue.clear(); }

  private:
    struct Jack;
    bool load();
    static int process(std::uint32_t numFrames, void* self);
    void push(void* buffer, std::uint32_t dueFrom) noexcept;
    void stopReading();

    void* library = nullptr;
    const Jack* jack = nullptr;
    void* client = nullptr;
    void* port = nullptr;
    bool ownClient = false;
    juce::AudioIODevice* device = nullptr; // whose client the port is on
    juce::String fullPortName;
    juce::StringArray connections; // the port's sources, kept across a new client
    JackMidiQueue queue;
    std::atomic<bool> serverGone{false};

    // The audio thread's use of the client, and whether it may use it:
    // stopReading() clears `usable` and then waits until the audio thread is out.
    std::atomic<bool> usable{false};
    std::atomic<bool> inUse{false};
};

} // namespace lumiro
