#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumiro
{
// Loading a built VST3 bundle the way a host does, through the framework's
// VST3 hosting, for the tests that see a plug-in only from outside.
namespace hosted
{
// The bundle the environment variable names (an installed copy), or the
// built one.
juce::File bundle(const char* environmentVariable, const char* builtPath);

// The bundle's one plug-in; null unless it holds exactly one.
std::unique_ptr<juce::PluginDescription> describe(const juce::File& bundle);
std::unique_ptr<juce::AudioPluginInstance>
instantiate(const juce::File& bundle, double sampleRate = 48000.0, int blockSize = 512);

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& p,
                                              const juce::String& name);

// The plug-in's own part of a state the framework's VST3 host saved, and a
// hosted state around such a part.
juce::MemoryBlock componentPart(const juce::MemoryBlock& hostedState);
juce::MemoryBlock hostedStateAround(const juce::MemoryBlock& component);
} // namespace hosted

} // namespace lumiro
