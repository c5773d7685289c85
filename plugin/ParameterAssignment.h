#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumiro
{
// "ID=VALUE" from a command line or a remote control, checked against the processor's
// parameters: the real value in the parameter's range, a choice's index or
// text, or on/off for a switch.
class ParameterAssignment
{
  public:
    // Returns an empty string on success, else a message for the user.
    static juce::String parse(juce::AudioProcessorValueTreeState& apvts, const juce::String& text,
                              ParameterAssignment& result);

    // A plain decimal number ("1e3" too; no words such as "inf").
    static bool parseNumber(const juce::String& text, double& out);

    // One line per parameter: its ID, the values it takes and its default.
    static juce::StringArray describeAll(juce::AudioProcessorValueTreeState& apvts);

    // Sets the value as the host or the editor would.
    void apply(juce::AudioProcessorValueTreeState& apvts) const;

    juce::String id;
    float value = 0.0f;

  private:
    static juce::String closestIds(juce::AudioProcessorValueTreeState& apvts,
                                   const juce::String& id);
};

} // namespace lumiro
