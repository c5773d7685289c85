#pragma once

#include <deque>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/StationAudio.h"

namespace lumiro
{
// The line under the editor: the audio device and its rate, the loop's length
// in seconds and bars, the input and output levels, the last MIDI event, and
// below them the latest message for the user. An error stays on the line for
// a while before a mere notice may take its place; hovering over the strip
// shows the recent messages in full.
class StatusStrip : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
  public:
    static constexpr int height = 44;
    // How long an error holds the line against notices, and how many
    // messages the hover text keeps.
    static constexpr double errorHoldMs = 8000.0;
    static constexpr size_t recentMessages = 6;

    StatusStrip(juce::AudioDeviceManager& devices, StationAudio& audio,
                LumiroLooperProcessor& processor, StationTempo& tempo);

    // `nowMs` is the time in milliseconds (a parameter so that tests can
    // step it).
    void showMessage(const juce::String& text, bool isError,
                     double nowMs = juce::Time::getMillisecondCounterHiRes());

    void paint(juce::Graphics& g) override;

    // What the strip shows, refreshed by its timer (public for tests).
    juce::String deviceText, loopText, midiText, messageText;
    bool messageIsError = false;
    float inputLevel = 0.0f, outputLevel = 0.0f;

    void refresh();

  private:
    void timerCallback() override { refresh(); }

    std::deque<juce::String> recent;
    double errorShownAtMs = -errorHoldMs;
    double loopRate = 0.0; // the rate the loop was made at, kept while the device is gone

    juce::AudioDeviceManager& devices;
    StationAudio& audio;
    LumiroLooperProcessor& processor;
    StationTempo& tempo;
};

} // namespace lumiro
