/*
 * Serves a sound file or the demo phrase through the same read(), with silence after its end.
 * openFile() or openDemo() has to succeed first, since it sets the source and the length that
 * read() goes by. The demo keeps its own place and ignores `position`, which is why blocks must be
 * asked for in order.
 */
#include "InputSource.h"

namespace lumiro
{
juce::String InputSource::openFile(const juce::File& file)
{
    const auto name = file.getFullPathName();
    if (!file.existsAsFile())
        return "cannot read " + name + ": no such file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Blocks are small; a buffer in front of the file keeps them from
    // becoming one system call each.
    auto stream =
        std::make_unique<juce::BufferedInputStream>(new juce::FileInputStream(file), 1 << 16, true);
    reader.reset(formats.createReaderFor(std::move(stream)));
    if (reader == nullptr)
        return "cannot read " + name + ": not a WAV, AIFF or FLAC file this program can decode";
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return name + " has " + juce::String(reader->numChannels) +
               " channels; the station takes mono or stereo";
    // Written as a negation so that a NaN rate is refused too.
    if (!(reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        return name + " gives no sample rate or length";

    numChannels = (int)reader->numChannels;
    sampleRate = reader->sampleRate;
    length = reader->lengthInSamples;
    return {};
}

void InputSource::openDemo(double rate, double seconds)
{
    reader.reset();
    demo = std::make_unique<DemoSignal>(rate);
    numChannels = 2;
    sampleRate = rate;
    length = std::max<juce::int64>(0, std::llround(seconds * rate));
}

bool InputSource::read(juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)
{
    // With a length of 1000, a block of 64 at 960 takes 40 samples from the source and clears 24.
    // Past the end the difference is negative and the limit makes it 0.
    const int fromSource = (int)juce::jlimit<juce::int64>(0, numSamples, length - position);
    block.clear(fromSource, numSamples - fromSource);
    if (fromSource == 0)
        return true;
    if (demo != nullptr)
    {
        demo->fill(block, 0, fromSource);
        return true;
    }
    return reader->read(&block, 0, fromSource, position, true, true);
}

} // namespace lumiro
