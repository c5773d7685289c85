#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace lumiro
{
// The rendered audio on its way into a file, a block at a time, in the
// format the file's name asks for: .wav, .flac, .aif or .aiff.
class AudioFileSink
{
  public:
    // Whether `file` names a format this sink writes, at this depth. Returns
    // an empty string when it does, else a message for the user.
    static juce::String checkFormat(const juce::File& file, bool floatSamples);

    // Takes over `stream` and writes a header for the rate and channels:
    // 32-bit float when `floatSamples`, else 24-bit.
    juce::String open(std::unique_ptr<juce::FileOutputStream> stream, const juce::File& target,
                      double sampleRate, int numChannels, bool floatSamples);

    bool write(const juce::AudioBuffer<float>& block, int numSamples);

    // Completes the file; the stream is closed afterwards.
    bool close();

  private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* file = nullptr; // owned by the writer
};

} // namespace lumiro
