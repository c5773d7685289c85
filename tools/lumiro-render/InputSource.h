#pragma once

#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

#include "DemoSignal.h"

namespace lumiro
{
// The signal fed to the station, a block at a time: a sound file read as it
// goes, or the demo phrase made as it goes, followed by silence.
class InputSource
{
  public:
    // Opens a WAV, AIFF or FLAC file. Returns an empty string on success,
    // else a message for the user.
    juce::String openFile(const juce::File& file);

    // The demo phrase, stereo, at a rate and for a time.
    void openDemo(double sampleRate, double seconds);

    int getNumChannels() const { return numChannels; }
    double getSampleRate() const { return sampleRate; }
    juce::int64 getLength() const { return length; }

    // Fills `numSamples` samples of every channel of `block` from its start
    // with the signal at `position`, silence past the end. Blocks are read in
    // order, each starting where the last one ended.
    bool read(juce::AudioBuffer<float>& block, juce::int64 position, int numSamples);

  private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<DemoSignal> demo;
    int numChannels = 2;
    double sampleRate = 48000.0;
    juce::int64 length = 0;
};

} // namespace lumiro
