/*
 * Encodes the processor's state or the plot picture in memory, then writes it in one go to the
 * stream that OutputFiles holds for the target.
 */
#include "JobOutputs.h"

namespace lumiro
{
juce::String writeState(OutputFiles& outputs, const juce::File& target,
                        juce::AudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    if (!OutputFiles::writeAll(outputs.takeStream(target), blob.getData(), blob.getSize()))
        return "cannot write state " + target.getFullPathName();
    return {};
}

juce::String writePlot(OutputFiles& outputs, const juce::File& target, const juce::Image& picture)
{
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    // Encoding is tried first, so a picture that fails to encode leaves the stream untaken.
    if (!png.writeImageToStream(picture, encoded) ||
        !OutputFiles::writeAll(outputs.takeStream(target), encoded.getData(),
                               encoded.getDataSize()))
        return "cannot write plot " + target.getFullPathName();
    return {};
}

} // namespace lumiro
