#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace lumiro
{
// Audio files through the framework, as the tests write their inputs and read
// what the station, a host or the render tool wrote.
namespace audio_files
{
struct Decoded
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    juce::String format;
    int bits = 0;
};

// Any format the framework's basic formats know, by the file's contents;
// no channels and no rate when nothing can read it.
inline Decoded read(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    Decoded decoded;
    if (reader == nullptr)
        return decoded;
    decoded.rate = reader->sampleRate;
    decoded.format = reader->getFormatName();
    decoded.bits = (int)reader->bitsPerSample;
    decoded.audio.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&decoded.audio, 0, decoded.audio.getNumSamples(), 0, true, true);
    return decoded;
}

inline juce::AudioBuffer<float> readAudio(const juce::File& file)
{
    return read(file).audio;
}

// A WAV writer on a fresh `file` (32 bits are floats); null when the file
// cannot be written.
inline std::unique_ptr<juce::AudioFormatWriter> wavWriter(const juce::File& file, double rate,
                                                          int channels, int bits = 32)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, (unsigned)channels, bits, {}, 0));
    if (writer != nullptr)
        stream.release();
    return writer;
}

// The whole buffer as a WAV file; false when it could not be written.
inline bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                     int bits = 32)
{
    const auto writer = wavWriter(file, rate, audio.getNumChannels(), bits);
    return writer != nullptr && writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}
} // namespace audio_files

} // namespace lumiro
