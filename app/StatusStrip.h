#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StationAudio.h"

// The line under the editor: the audio device and its rate, the loop's length
// in seconds and bars, the input and output levels, the last MIDI event, and
// below them the latest message for the user.
class StatusStrip : public juce::Component, private juce::Timer
{
  public:
    static constexpr int height = 44;

    StatusStrip(juce::AudioDeviceManager& devices, StationAudio& audio,
                LumiroLooperProcessor& processor, StationTempo& tempo);

    void showMessage(const juce::String& text, bool isError);

    void paint(juce::Graphics& g) override;

    // What the strip shows, refreshed by its timer (public for tests).
    juce::String deviceText, loopText, midiText, messageText;
    bool messageIsError = false;
    float inputLevel = 0.0f, outputLevel = 0.0f;

    void refresh();

  private:
    void timerCallback() override { refresh(); }

    juce::AudioDeviceManager& devices;
    StationAudio& audio;
    LumiroLooperProcessor& processor;
    StationTempo& tempo;
};
