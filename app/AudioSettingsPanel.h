#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace lumiro
{
// The audio settings dialog's content: the framework's device selector, a
// line on the JACK MIDI input (which the selector does not list), and a Close
// button, so the dialog closes without a window manager's title bar too.
class AudioSettingsPanel : public juce::Component, private juce::Timer
{
  public:
    // `jackMidiPort` tells the JACK MIDI input's full name, or an empty
    // string while it is closed.
    AudioSettingsPanel(juce::AudioDeviceManager& devices,
                       std::function<juce::String()> jackMidiPort);

    void resized() override;

    juce::AudioDeviceSelectorComponent selector;
    juce::Label jackMidi;
    juce::TextButton close{"Close"};

    static constexpr int width = 500;
    static constexpr int height = 480;

  private:
    void timerCallback() override;
    std::function<juce::String()> jackMidiPort;
};

} // namespace lumiro
