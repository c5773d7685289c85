/*
 * Finds a VST3 bundle, loads its plug-in through JUCE's hosting classes, and unpacks or rebuilds
 * the states such a host saves. Creating an instance first needs a description, so a bundle
 * without a single one yields null early. The two state helpers share the IComponent element,
 * letting a test extract bytes, edit them and wrap them again.
 */
#include "HostedBundle.h"

#include <gtest/gtest.h>

namespace lumiro
{
namespace hosted
{
juce::File bundle(const char* environmentVariable, const char* builtPath)
{
    const auto installed = juce::SystemStats::getEnvironmentVariable(environmentVariable, {});
    // A variable set to nothing counts as unset.
    return juce::File(installed.isNotEmpty() ? installed : juce::String(builtPath));
}

std::unique_ptr<juce::PluginDescription> describe(const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.size() != 1)
        return nullptr;
    // Copied, because the array deletes its descriptions on return.
    return std::make_unique<juce::PluginDescription>(*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> instantiate(const juce::File& bundle, double sampleRate,
                                                       int blockSize)
{
    const auto description = describe(bundle);
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance =
        format.createInstanceFromDescription(*description, sampleRate, blockSize, error);
    // This records a failure but carries on, so callers must still check for null.
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& p,
                                              const juce::String& name)
{
    // The first match wins; the instance keeps ownership of the parameter.
    for (auto* param : p.getParameters())
        if (param->getName(100) == name)
            return param;
    return nullptr;
}

juce::MemoryBlock componentPart(const juce::MemoryBlock& hostedState)
{
    juce::MemoryBlock component;
    // Unreadable data or a missing element leaves the block empty.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostedState.getData(),
                                                          (int)hostedState.getSize()))
        if (auto* part = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(part->getAllSubText());
    return component;
}

juce::MemoryBlock hostedStateAround(const juce::MemoryBlock& component)
{
    juce::XmlElement state("VST3PluginState");
    // JUCE's own base64 form, led by the byte count and a dot.
    state.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary(state, hosted);
    return hosted;
}
} // namespace hosted

} // namespace lumiro
