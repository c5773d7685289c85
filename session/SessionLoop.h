#pragma once

#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "plugin/LooperPort.h"

namespace lumiro
{
// The loop's layers in a session folder, written as each one closes, so that
// a loop outlives a process that was killed. Message thread only.
class LayerKeeper
{
  public:
    explicit LayerKeeper(const juce::File& sessionFolder);

    // Writes the layers that closed since the last call (all of them once the
    // loop was cleared and made anew), then the list. An empty string, or
    // what could not be written.
    juce::String update(LooperPort& looper);

  private:
    juce::String writeInfo(int layers, int length, double rate);

    juce::File folder;
    int writtenLayers = 0;
    int writtenLength = 0;
};

// Writes `audio` as a 32-bit float WAV file, whole or not at all (through a
// .part file); an empty string, or what could not be written.
juce::String writeLayerFile(const juce::File& file, const juce::AudioBuffer<float>& audio,
                            double sampleRate);

// Writes `layers` as layer-N.wav (N from 1) into `folder`; an empty string, or
// what could not be written.
juce::String writeLayers(const juce::File& folder,
                         const std::vector<juce::AudioBuffer<float>>& layers, double sampleRate);

// Reads layer-1.wav .. layer-COUNT.wav from `folder`, `length` samples each;
// false, with a reason, when one is missing or short.
bool readLayers(const juce::File& folder, int count, int length,
                std::vector<juce::AudioBuffer<float>>& layers, juce::String& problem);

// The loop as a session folder kept it.
struct KeptLoop
{
    std::vector<juce::AudioBuffer<float>> layers;
    int length = 0;
    double sampleRate = 0.0;
};

// Reads the kept layers; false, with a reason, when there are none or they
// cannot be read.
bool readKeptLoop(const juce::File& sessionFolder, KeptLoop& loop, juce::String& problem);

} // namespace lumiro
