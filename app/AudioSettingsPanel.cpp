/*
 * Lays out the audio device dialog and keeps one line of it up to date: a timer asks the given
 * function for the JACK MIDI port twice a second and puts the answer into the label.
 */
#include "app/AudioSettingsPanel.h"

#include "editor/Palette.h"

namespace lumiro
{
AudioSettingsPanel::AudioSettingsPanel(juce::AudioDeviceManager& devices,
                                       std::function<juce::String()> port)
    : selector(devices, 0, 2, 0, 2, true, false, true, false), jackMidiPort(std::move(port))
{
    addAndMakeVisible(selector);
    jackMidi.setColour(juce::Label::textColourId, palette::text);
    addAndMakeVisible(jackMidi);
    close.onClick = [this]
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->setVisible(false);
    };
    addAndMakeVisible(close);
    // Fills the label at once instead of after the first half second.
    timerCallback();
    startTimer(500);
    // Comes last because it calls resized(), which places the children.
    setSize(width, height);
}

void AudioSettingsPanel::timerCallback()
{
    // An unset function counts as a closed port.
    const auto port = jackMidiPort ? jackMidiPort() : juce::String();
    jackMidi.setText(port.isNotEmpty()
                         ? "JACK MIDI input: " + port + " (every message drives the station)"
                         : juce::String("JACK MIDI input: opens while the audio runs on JACK"),
                     juce::dontSendNotification);
}

void AudioSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced(8);
    auto bottom = area.removeFromBottom(28);
    close.setBounds(bottom.removeFromRight(90));
    area.removeFromBottom(6);
    jackMidi.setBounds(area.removeFromBottom(22));
    selector.setBounds(area);
}

} // namespace lumiro
