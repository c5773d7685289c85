/*
 * Writes a loop out as WAV files and loads a sound file back as a loop, working on whole buffers
 * in memory. Export copies the layers out of the looper, then writes each one while adding it to
 * the mix, which is written last. Import checks state, format, device and length before it decodes
 * anything, then resamples, fits the channels and hands the result over with loadLoop(), so a file
 * refused earlier never reaches the looper.
 */
#include "app/LoopFiles.h"

#include <limits>
#include <memory>
#include <vector>

namespace lumiro
{
namespace
{
juce::String writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    juce::WavAudioFormat wav;
    // FileOutputStream continues at the end of an existing file, so an old export has to go first
    // or the new data would be appended to it.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream>(file);
    if (!static_cast<juce::FileOutputStream*>(out.get())->openedOk())
        return file.getFullPathName() + " could not be written.";

    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(out.get(), rate, (unsigned int)audio.getNumChannels(), 32, {}, 0));
    // On this path the stream still belongs to `out`, which closes it; release() may come only
    // once a writer exists, or the stream would have two owners or none.
    if (writer == nullptr)
        return file.getFullPathName() + " could not be written.";
    out.release(); // the writer owns the stream now
    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        return file.getFullPathName() + " could not be written (disk full?).";
    return {};
}

// Linear-phase resampling with the framework's Lagrange interpolator.
juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& in, double ratio)
{
    // ratio is the input rate over the output rate: 1000 samples from 44.1 to 48 kHz give 1000 /
    // 0.91875 = 1088.4, rounded up to 1089 so the tail is kept.
    const int outLength = (int)std::ceil(in.getNumSamples() / ratio);
    juce::AudioBuffer<float> out(in.getNumChannels(), outLength);
    for (int c = 0; c < in.getNumChannels(); ++c)
    {
        // One for each channel, because the interpolator remembers the last samples it was fed.
        juce::LagrangeInterpolator interpolator;
        // Given the input's length, it feeds zeros if the last output samples need more input than
        // there is.
        interpolator.process(ratio, in.getReadPointer(c), out.getWritePointer(c), outLength,
                             in.getNumSamples(), 0);
    }
    return out;
}
// For a file whose samples are stored as they are (WAV, AIFF): the seconds
// of sound it can hold at most, which is fewer than its header says when the
// file was cut short (the reader would make up the rest as silence).
double secondsTheFileHolds(juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    const bool plain = name.startsWithIgnoreCase("WAV") || name.startsWithIgnoreCase("AIFF");
    const auto bytesPerFrame = (juce::int64)reader.numChannels * (reader.bitsPerSample / 8);
    // Infinity makes the caller's "holds < seconds" test false, so formats whose size says nothing
    // about their length, such as FLAC, pass.
    if (!plain || reader.input == nullptr || bytesPerFrame <= 0 || reader.sampleRate <= 0.0)
        return std::numeric_limits<double>::infinity();
    // 16-bit stereo takes 4 bytes a frame, so 176400 bytes at 44.1 kHz are 44100 frames, or 1 s.
    // The file's header bytes are counted as sound too, which errs on the long side and keeps an
    // intact file from being refused.
    return (double)(reader.input->getTotalLength() / bytesPerFrame) / reader.sampleRate;
}
} // namespace

namespace LoopFiles
{
juce::String exportLoop(LooperPort& looper, const juce::File& folder, const juce::String& base,
                        juce::Array<juce::File>& written)
{
    std::vector<juce::AudioBuffer<float>> layers;
    if (!looper.copyLayers(layers))
        return looper.getNumLayers() > 0
                   ? "The newest layer is still being stored; export again in a moment."
                   : "There is no loop to export.";
    if (!folder.createDirectory())
        return "The folder " + folder.getFullPathName() + " could not be made.";

    const double rate = looper.getSampleRate();
    // The first layer sets the size of the mix. front() needs at least one layer, which a true
    // result from copyLayers() is taken to mean.
    const auto& first = layers.front();
    juce::AudioBuffer<float> mix(first.getNumChannels(), first.getNumSamples());
    mix.clear();

    int n = 0;
    for (const auto& layer : layers)
    {
        // Summed at full level: peaks above 1.0 survive because the files hold floats. Each layer
        // must have at least the first one's channels and samples.
        for (int c = 0; c < mix.getNumChannels(); ++c)
            mix.addFrom(c, 0, layer, c, 0, mix.getNumSamples());
        const auto file = folder.getChildFile(base + "-layer-" + juce::String(++n) + ".wav");
        if (auto error = writeWav(file, layer, rate); error.isNotEmpty())
            return error;
        // Listed only after it was written, so `written` never names a file that failed.
        written.add(file);
    }

    const auto mixFile = folder.getChildFile(base + "-mix.wav");
    if (auto error = writeWav(mixFile, mix, rate); error.isNotEmpty())
        return error;
    // Put at the front although it is written last, as the sum is complete only after the loop.
    written.insert(0, mixFile);
    return {};
}

juce::String importLoop(LooperPort& looper, const juce::File& file,
                        juce::AudioBuffer<float>* loaded)
{
    const auto state = looper.getLoopState();
    if (state != LoopState::idle && state != LoopState::stopped)
        return "A loop can be imported only while the looper is idle or stopped: press STOP first.";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return file.getFileName() +
               " could not be read as a WAV, AIFF or FLAC file; nothing was changed.";

    const double rate = looper.getSampleRate();
    const int maxLength = looper.getMaxLoopLength();
    const int channels = looper.getNumChannels();
    // Also keeps the rate and length arithmetic below from running before the looper has a size.
    if (maxLength <= 0 || channels <= 0)
        return "The audio device is not running, so there is nowhere to put a loop yet.";

    const double seconds = (double)reader->lengthInSamples / reader->sampleRate;
    if (const double holds = secondsTheFileHolds(*reader); holds < seconds)
        return file.getFileName() + " is cut short: its header says " + juce::String(seconds, 1) +
               " s, but it holds at most " + juce::String(holds, 1) +
               " s of sound. Nothing was changed.";
    const double ratio = reader->sampleRate / rate;
    // Compared in the looper's samples, before the buffer is allocated: 960000 samples at 96 kHz
    // for a 48 kHz looper have ratio 2 and count as 480000. An empty file is refused here too.
    if ((double)reader->lengthInSamples / ratio > maxLength || reader->lengthInSamples < 1)
        return file.getFileName() + " is " + juce::String(seconds, 1) +
               " s long; a loop can be at most " + juce::String(maxLength / rate, 1) +
               " s. Nothing was changed.";

    juce::AudioBuffer<float> audio((int)reader->numChannels, (int)reader->lengthInSamples);
    if (!reader->read(&audio, 0, audio.getNumSamples(), 0, true, true))
        return file.getFileName() + " could not be read to its end; nothing was changed.";
    // At equal rates the samples go through untouched.
    if (std::abs(ratio - 1.0) > 1e-9)
        audio = resample(audio, ratio);

    juce::AudioBuffer<float> loop(channels, juce::jmin(audio.getNumSamples(), maxLength));
    // A channel the file lacks repeats its last one, so mono fills both sides of a stereo loop;
    // file channels beyond the looper's count are dropped.
    for (int c = 0; c < channels; ++c)
        loop.copyFrom(c, 0, audio, juce::jmin(c, audio.getNumChannels() - 1), 0,
                      loop.getNumSamples());

    if (!looper.loadLoop(loop))
        return "The loop could not be loaded (the looper is busy or out of memory); nothing was "
               "changed.";
    // Moved out only after loadLoop() has succeeded, so on an error the caller's buffer keeps what
    // it had.
    if (loaded != nullptr)
        *loaded = std::move(loop);
    return {};
}
} // namespace LoopFiles

} // namespace lumiro
