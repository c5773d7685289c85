/*
 * Encodes rendered blocks into a sound file whose format follows from the extension of its name.
 * checkFormat() can turn down a name or depth before anything is opened. After that open(),
 * write() for each block and close() run in this order, since write() uses the writer from open()
 * without checking it. The writer owns the stream, and the plain pointer beside it serves to ask
 * the stream for its status.
 */
#include "AudioFileSink.h"

namespace lumiro
{
namespace
{
std::unique_ptr<juce::AudioFormat> formatFor(const juce::File& file)
{
    if (file.hasFileExtension("wav"))
        return std::make_unique<juce::WavAudioFormat>();
    if (file.hasFileExtension("flac"))
        return std::make_unique<juce::FlacAudioFormat>();
    if (file.hasFileExtension("aif;aiff"))
        return std::make_unique<juce::AiffAudioFormat>();
    return {};
}
} // namespace

juce::String AudioFileSink::checkFormat(const juce::File& file, bool floatSamples)
{
    const auto format = formatFor(file);
    if (format == nullptr)
        return "cannot tell the format of " + file.getFullPathName() +
               ": name it .wav, .flac, .aif or .aiff";
    if (floatSamples && !format->getPossibleBitDepths().contains(32))
        return "--float writes 32-bit float samples, which " + format->getFormatName() +
               " does not hold: name the output .wav";
    return {};
}

juce::String AudioFileSink::open(std::unique_ptr<juce::FileOutputStream> stream,
                                 const juce::File& target, double sampleRate, int numChannels,
                                 bool floatSamples)
{
    const auto format = formatFor(target);
    if (format == nullptr || stream == nullptr)
        return "cannot write " + target.getFullPathName();
    // The writer takes over the stream only when it is created, so the unique_ptr keeps it until
    // then and closes it on the failure return.
    writer.reset(format->createWriterFor(stream.get(), sampleRate, (unsigned int)numChannels,
                                         floatSamples ? 32 : 24, {}, 0));
    if (writer == nullptr)
        return "cannot write " + target.getFullPathName() + ": " + format->getFormatName() +
               " does not take " + juce::String(sampleRate) + " Hz";
    file = stream.release();
    return {};
}

bool AudioFileSink::write(const juce::AudioBuffer<float>& block, int numSamples)
{
    return writer->writeFromAudioSampleBuffer(block, 0, numSamples) && file->getStatus().wasOk();
}

bool AudioFileSink::close()
{
    if (writer == nullptr)
        return false;
    // The WAV writer completes its header in flush(); the others as they
    // are deleted, which also closes the file.
    writer->flush();
    file->flush();
    // Read before the reset, which deletes the stream that `file` points to.
    const bool ok = file->getStatus().wasOk();
    writer.reset();
    file = nullptr;
    return ok;
}

} // namespace lumiro
