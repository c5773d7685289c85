#pragma once

#include <functional>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

#include "footcontrol/FootControl.h"
#include "app/FootControlProcessorTarget.h"
#include "app/JackServerProbe.h"
#include "app/JackTransport.h"
#include "app/StationAudio.h"
#include "app/StationGig.h"
#include "app/StationSettings.h"
#include "plugin/TapTempo.h"
#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
// The stand-alone station without its window: the processor, the audio
// device, the app's tempo and click, the settings it reopens with, presets
// and loop files. Everything here runs on the message thread except what
// StationAudio does on the audio thread.
class Station : private juce::Timer
{
  public:
    struct Options
    {
        juce::File settingsFile = StationSettings::defaultFile();
        juce::String deviceType; // "JACK" or "ALSA"; empty = as saved
        juce::String deviceName; // with deviceType: the device, else its default
        double sampleRate = 0.0; // 0 = the device's own
        int bufferSize = 0;      // 0 = the device's own
        int oscPort = 0;         // UDP port for remote control; 0 = off
        juce::String oscAddress = "127.0.0.1";
        std::vector<ScriptedMidi> script; // test hook: MIDI at fixed samples
        bool forceInputOn = false;        // hear the input from the start
        bool headless = false;            // no window: messages say what to type instead
        juce::File recordGigFolder;       // record the gig into a session made here; empty = off
        bool restoreLoop = false;         // after an unclean exit: play its loop again
        bool discardUnfinished = false;   // after an unclean exit: delete its recording
    };

    explicit Station(Options options);
    ~Station() override;

    // Opens the audio device and MIDI inputs. Messages for the user go to
    // onMessage (also anything found while reading the settings).
    void start();

    // Writes the parameters, device, tempo, click, input and bindings.
    void saveSettings();

    LumiroLooperProcessor& getProcessor() { return *processor; }
    juce::AudioDeviceManager& getDevices() { return devices; }
    StationAudio& getAudio() { return audio; }
    StationTempo& getTempo() { return tempo; }
    StationSettings& getSettings() { return settings; }
    FootControl& getFootControl() { return *feet; }

    void setInputOn(bool on);
    void setClickOn(bool on);
    void setTempo(double bpm, int numerator, int denominator);
    // True while JACK's transport sets the tempo (the app's own is then unused).
    bool isTempoFromJack() const { return tempoFromJack; }
    // Sets the tempo from the gap since the previous tap (see TapTempo).
    void tap(double nowMs);

    // Presets: every parameter, as the XML the processor's state holds.
    // Each returns an empty string on success, else a message.
    juce::String savePreset(const juce::File& file);
    juce::String loadPreset(const juce::File& file);

    // The loop as WAV files (the mix and each layer) and a file as the loop.
    juce::String exportLoop(const juce::File& folder, const juce::String& base);
    juce::String importLoop(const juce::File& file);

    // Messages for the user: text and whether it is an error.
    std::function<void(const juce::String&, bool)> onMessage;

    void message(const juce::String& text, bool isError);

    // Says once per take that it reached the longest loop (the timer asks).
    void noticeFullTake();

    // The gig recording: on into `folder` (or where it went last, or the
    // default), off, and the session a killed station left open.
    juce::String startGigRecording(const juce::File& folder = {});
    void stopGigRecording() { gig->stop(); }
    bool isRecordingGig() const { return gig->isRecording(); }
    StationGig& getGig() { return *gig; }
    juce::File unfinishedSession() const { return gig->unfinishedSession(); }
    // What to do with it: play its loop again (its layers, length and
    // settings as they were when it stopped) and keep or delete its files.
    // A message, empty on success.
    juce::String settleUnfinished(bool restoreLoop, bool keepRecording);

  private:
    void openMidiInputs();
    // The device, rate and buffer size from the command line, over the
    // default device of the chosen type; an error message or empty.
    juce::String openChosenDevice();

    // Watches for an audio device that stopped and MIDI inputs that came or went.
    void timerCallback() override;
    bool audioWasRunning = false;
    // Opens again the device that stopped while in use (a JACK server that
    // went away and came back, a card plugged in again); true once it runs.
    // A JACK device is tried only once the server has answered the probe.
    bool reopenLostDevice();
    // From now on, tries to open `setup` again (a device that stopped, or
    // one that could not be opened at the start).
    void waitForDevice(const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                       const juce::String& type);
    juce::String typeWhenLost; // the manager's type as the wait began
    juce::String waitingHint() const;
    juce::AudioDeviceManager::AudioDeviceSetup lostDevice;
    juce::String lostDeviceType; // empty while no device is missed
    int ticksWithoutDevice = 0;
    bool takeFullSaid = false;
    JackServerProbe serverProbe;
    void followJackTransport(bool audioRunning);
    // Keeps the JACK MIDI port open while the audio runs on JACK.
    void followJackMidi(bool audioRunning);
    bool jackMidiTried = false;
    juce::String announcedJackPort;
    JackTransport jackTransport;
    bool tempoFromJack = false;
    StationTempo ownTempo;
    juce::Array<juce::MidiDeviceInfo> midiInputs;

    // Hands each block's MIDI to the foot control on the audio thread.
    struct FeetOnAudioThread : StationAudio::MidiHandler
    {
        explicit FeetOnAudioThread(FootControl& f) : feet(f) {}
        void handleBlockMidi(const juce::MidiBuffer& midi, int numSamples) noexcept override
        {
            feet.handleMidi(midi, numSamples);
        }
        FootControl& feet;
    };

    Options options;
    StationSettings settings;
    std::unique_ptr<LumiroLooperProcessor> processor;
    StationTempo tempo;
    StationAudio audio;
    FootControlProcessorTarget feetTarget;
    std::unique_ptr<FootControl> feet;
    std::unique_ptr<FeetOnAudioThread> feetHandler;
    juce::AudioDeviceManager devices;
    juce::String settingsProblem;
    TapTempo tapTempo;
    std::unique_ptr<StationGig> gig;
    juce::File lastGigFolder;
    void settleUnfinishedFromOptions();
};

} // namespace lumiro
