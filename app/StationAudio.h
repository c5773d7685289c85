#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "app/JackMidiInput.h"
#include "app/MidiInbox.h"
#include "plugin/LumiroLooperProcessor.h"
#include "session/GigRecorder.h"
#include "session/SessionLoop.h"

namespace lumiro
{
// The app's own tempo and time signature, which the processor reads through
// its play head as it would read a host's. Set from the message thread.
class StationTempo : public juce::AudioPlayHead
{
  public:
    void set(double bpm, int numerator, int denominator);
    double getBpm() const { return bpm.load(); }
    int getNumerator() const { return numerator.load(); }
    int getDenominator() const { return denominator.load(); }

    juce::Optional<PositionInfo> getPosition() const override;

  private:
    std::atomic<double> bpm{120.0};
    std::atomic<int> numerator{4};
    std::atomic<int> denominator{4};
};

// One MIDI message of a test script, at its sample counted from the start of
// the audio stream.
struct ScriptedMidi
{
    double seconds = 0.0;
    juce::uint8 bytes[3] = {};
    int size = 0;
};

// Reads lines "SECONDS BYTE BYTE [BYTE]" (bytes in hex, '#' starts a comment).
// On a bad line, returns nothing and sets error.
std::vector<ScriptedMidi> parseMidiScript(const juce::String& text, juce::String& error);

// The audio device's callback: the live input (muted until the user turns it
// on), the block's MIDI from the enabled inputs, the processor, and the click
// on top of what the processor returns (never recorded into the loop).
class StationAudio : public juce::AudioIODeviceCallback
{
  public:
    // Turns a block's MIDI into presses of the looper and the switches. Called
    // on the audio thread, before the processor runs the block; the events'
    // sample positions are offsets into that block.
    struct MidiHandler
    {
        virtual ~MidiHandler() = default;
        virtual void handleBlockMidi(const juce::MidiBuffer& midi, int numSamples) noexcept = 0;
    };

    StationAudio(LumiroLooperProcessor& processor, StationTempo& tempo);

    // Set before the device starts.
    void setMidiHandler(MidiHandler* handler) { midiHandler.store(handler); }
    // Makes `loop` the looper's loop, Stopped, as the device next starts
    // (a loop is only replaced while the audio is still).
    void restoreAtStart(KeptLoop loop);

    // Gets every block as the processor ran it; set before the device starts.
    void setRecorder(GigRecorder* gigRecorder) { recorder = gigRecorder; }
    void setScript(std::vector<ScriptedMidi> events);

    // Where the device manager delivers the MIDI inputs' messages.
    juce::MidiInputCallback& getMidiInbox() { return inbox; }
    // The JACK MIDI port, read while the audio device is JACK.
    JackMidiInput& getJackMidi() { return jackMidi; }

    void setInputOn(bool on) { inputOn.store(on); }
    bool isInputOn() const { return inputOn.load(); }
    void setClickOn(bool on) { clickOn.store(on); }
    bool isClickOn() const { return clickOn.load(); }

    // Peaks since the previous call (message thread).
    float takeInputPeak() { return inputPeak.exchange(0.0f); }
    float takeOutputPeak() { return outputPeak.exchange(0.0f); }

    // The last MIDI message any input delivered; count 0 = none yet.
    struct LastMidi
    {
        juce::uint32 count = 0;
        juce::MidiMessage message;
    };
    LastMidi getLastMidi() const;

    juce::int64 getSamplesProcessed() const { return samplesProcessed.load(); }
    double getSampleRate() const { return sampleRate.load(); }

    // A message from the device's own thread (a device that failed or went away).
    std::function<void(const juce::String&)> onDeviceError;

    void
    audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                     float* const* outputs, int numOutputs, int numSamples,
                                     const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& message) override;

  private:
    void processChunk(const float* const* inputs, int numInputs, float* const* outputs,
                      int numOutputs, int offset, int numSamples);
    void collectMidi(int offset, int numSamples);
    void record(const float* const* inputs, int numInputs, int offset, bool hear,
                const juce::AudioBuffer<float>& block) noexcept;
    void addClick(int numSamples);
    static void notePeak(std::atomic<float>& peak, float value);

    LumiroLooperProcessor& processor;
    StationTempo& tempo;
    MidiInbox inbox;
    JackMidiInput jackMidi;
    bool deviceIsJack = false;
    std::atomic<MidiHandler*> midiHandler{nullptr};
    GigRecorder* recorder = nullptr;
    std::mutex restoreLock; // the message thread and the device's start, never the audio thread
    std::optional<KeptLoop> loopToRestore;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    std::vector<ScriptedMidi> script;
    std::vector<juce::int64> scriptSamples;
    size_t scriptNext = 0;

    std::atomic<bool> inputOn{false};
    std::atomic<bool> clickOn{false};
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};
    std::atomic<juce::uint32> lastMidiBytes{0};
    std::atomic<juce::uint32> midiCount{0};
    std::atomic<juce::int64> samplesProcessed{0};
    std::atomic<double> sampleRate{0.0};

    // The click's own clock: beats since the stream started, and the sample
    // within the current click sound.
    double beatPhase = 0.0;
    juce::int64 beatIndex = 0;
    int clickSample = -1;
    bool clickAccent = false;
};

} // namespace lumiro
