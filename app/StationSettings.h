#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumiro
{
// What the app reopens with, kept in one XML file: the processor's saved
// state (the same bytes a host would keep), the audio device, the MIDI
// bindings, the tempo, the click and whether the live input is heard.
//
// A file that cannot be read leaves every setting at its default; load() says
// why and keeps the damaged file beside the new one, so nothing is lost.
class StationSettings
{
  public:
    explicit StationSettings(juce::File file);

    // The file under ~/.config/lumiro-station/.
    static juce::File defaultFile();

    // Empty when the file was read or did not exist yet; otherwise a message
    // for the user (and the settings are the defaults).
    juce::String load();
    bool save() const;

    const juce::File& getFile() const { return file; }

    // The processor's state blob; empty when nothing was saved.
    juce::MemoryBlock getProcessorState() const;
    void setProcessorState(const juce::MemoryBlock& blob);

    // The device manager's own XML; null when nothing was saved.
    std::unique_ptr<juce::XmlElement> getAudioDeviceState() const;
    void setAudioDeviceState(const juce::XmlElement* xml);

    // A child tree that the MIDI bindings own and fill as they like.
    juce::ValueTree getBindings() const;
    void setBindings(const juce::ValueTree& bindings);

    double getTempo() const;
    void setTempo(double bpm);
    int getNumerator() const;
    int getDenominator() const;
    void setTimeSignature(int numerator, int denominator);
    bool isClickOn() const;
    void setClickOn(bool on);
    bool isInputOn() const;
    void setInputOn(bool on);

  private:
    // Keeps a copy of the file as .damaged; returns the message, `what`
    // following the file's name.
    juce::String keepDamaged(const juce::String& what);

    juce::File file;
    juce::ValueTree tree;
};

} // namespace lumiro
