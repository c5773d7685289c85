/*
 * Stores a loop as one WAV file per layer plus a small text list of count, length and rate, and
 * reads it back. The keeper remembers the count and length it last wrote, and from those an update
 * decides whether to do nothing, rewrite the list alone, or write layers and then the list. The
 * list goes last, so it names a layer after that layer's file is in place. Reading goes the other
 * way: the list first, then as many layer files as it counts, so higher-numbered files left in the
 * folder are ignored.
 */
#include "session/SessionLoop.h"

#include "session/GigFormat.h"

namespace lumiro
{
namespace
{
juce::File layerFile(const juce::File& loopFolder, int number)
{
    return loopFolder.getChildFile("layer-" + juce::String(number) + ".wav");
}

bool writeLayer(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto temporary = file.getSiblingFile(file.getFileName() + ".part");
    // A JUCE file stream appends to a file that exists, so a .part left by an earlier kill has to
    // go first.
    temporary.deleteFile();
    {
        // The inner block closes the writer, and with it the stream, before the file is moved to
        // its final name.
        auto stream = std::make_unique<juce::FileOutputStream>(temporary);
        if (!stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), rate, (unsigned int)audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;
        // The writer owns the stream from here on; without the release it would be deleted twice.
        stream.release();
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()) ||
            !writer->flush())
            return false;
    }
    // A layer file is whole or not there: a kill while writing leaves the
    // .part behind, never half a layer under the layer's name.
    return temporary.moveFileTo(file);
}
} // namespace

juce::String writeLayerFile(const juce::File& file, const juce::AudioBuffer<float>& audio,
                            double sampleRate)
{
    if (!file.getParentDirectory().createDirectory() || !writeLayer(file, audio, sampleRate))
        return file.getFullPathName() + " could not be written";
    return {};
}

juce::String writeLayers(const juce::File& folder,
                         const std::vector<juce::AudioBuffer<float>>& layers, double sampleRate)
{
    if (!folder.createDirectory())
        return folder.getFullPathName() + " could not be made";
    for (size_t i = 0; i < layers.size(); ++i)
        if (!writeLayer(layerFile(folder, (int)i + 1), layers[i], sampleRate))
            return layerFile(folder, (int)i + 1).getFullPathName() + " could not be written";
    return {};
}

LayerKeeper::LayerKeeper(const juce::File& sessionFolder)
    : folder(sessionFolder.getChildFile(gig_format::loopFolder))
{
}

juce::String LayerKeeper::update(LooperPort& looper)
{
    const int count = looper.getNumLayers();
    const int length = looper.getLoopLength();
    // With no layers then and now, the length does not matter.
    if (count == writtenLayers && (count == 0 || length == writtenLength))
        return {};
    if (count < writtenLayers && length == writtenLength)
    {
        // With 3 layers written and 2 left, the list now says 2; the next overdub makes 3 again,
        // and layer-3.wav is replaced.
        writtenLayers = count; // an undo: the newer files stay until overwritten
        return writeInfo(count, length, looper.getSampleRate());
    }

    std::vector<juce::AudioBuffer<float>> layers;
    if (!looper.copyLayers(layers))
        return {}; // the newest layer is still on its way; the next call takes it
    // At an unchanged length the files already written still hold: 2 written and 3 copied gives 2,
    // so just layer-3.wav is written. Another length gives 0, and the whole loop is written again.
    const int firstNew = (int)layers.size() > 0 && layers.front().getNumSamples() == writtenLength
                             ? std::min(writtenLayers, (int)layers.size())
                             : 0;
    if (!folder.createDirectory())
        return folder.getFullPathName() + " could not be made";
    // A failure returns before the remembered count and length change, so the next call tries the
    // same layers again.
    for (int i = firstNew; i < (int)layers.size(); ++i)
        if (!writeLayer(layerFile(folder, i + 1), layers[(size_t)i], looper.getSampleRate()))
            return layerFile(folder, i + 1).getFullPathName() + " could not be written";
    writtenLayers = (int)layers.size();
    writtenLength = layers.empty() ? 0 : layers.front().getNumSamples();
    return writeInfo(writtenLayers, writtenLength, looper.getSampleRate());
}

// Writes one name and value per line, parted by the space at which readKeptLoop splits them.
juce::String LayerKeeper::writeInfo(int layers, int length, double rate)
{
    const auto info = folder.getChildFile(gig_format::loopInfoFile);
    const juce::String text = "layers " + juce::String(layers) + "\nlength " +
                              juce::String(length) + "\nrate " + juce::String(rate, 3) + "\n";
    if (!folder.createDirectory() || !info.replaceWithText(text))
        return info.getFullPathName() + " could not be written";
    return {};
}

bool readLayers(const juce::File& folder, int count, int length,
                std::vector<juce::AudioBuffer<float>>& layers, juce::String& problem)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    layers.clear();
    for (int n = 1; n <= count; ++n)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(
            formats.createReaderFor(layerFile(folder, n)));
        // A longer file is accepted and its first `length` samples are taken. After a failure
        // `layers` still holds those read before it.
        if (reader == nullptr || reader->lengthInSamples < length)
        {
            problem = layerFile(folder, n).getFullPathName() + " cannot be read";
            return false;
        }
        auto& audio = layers.emplace_back((int)reader->numChannels, length);
        reader->read(&audio, 0, length, 0, true, true);
    }
    return true;
}

bool readKeptLoop(const juce::File& sessionFolder, KeptLoop& loop, juce::String& problem)
{
    const auto dir = sessionFolder.getChildFile(gig_format::loopFolder);
    juce::StringPairArray info;
    for (const auto& line : juce::StringArray::fromLines(
             dir.getChildFile(gig_format::loopInfoFile).loadFileAsString()))
        info.set(line.upToFirstOccurrenceOf(" ", false, false),
                 line.fromFirstOccurrenceOf(" ", false, false));
    // A missing list reads as empty text, its values come out as 0, and the check below reports
    // that no loop was kept.
    const int layers = info["layers"].getIntValue();
    loop.length = info["length"].getIntValue();
    loop.sampleRate = info["rate"].getDoubleValue();
    if (layers < 1 || loop.length < 1 || loop.sampleRate <= 0.0)
    {
        problem = "the session kept no loop";
        return false;
    }

    return readLayers(dir, layers, loop.length, loop.layers, problem);
}

} // namespace lumiro
