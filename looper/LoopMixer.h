#pragma once

#include <array>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "looper/LoopLayer.h"
#include "looper/LoopStaging.h"
#include "looper/LoopTransport.h"

namespace lumiro
{
// The samples of the loop: a take written as it is recorded, the layers played
// back under the live input, and the input added into the overdub pass. Audio
// thread, but for prepare().
class LoopMixer
{
  public:
    // Not while the audio thread runs: room for the layers of `numChannels`.
    void prepare(int numChannels);

    // The layers to play from now on, oldest first; those still without
    // memory (null) play from the staging buffer.
    void setLayers(const std::array<LoopLayer*, maxLoopLayers>& layers, int numLayers) noexcept;

    // What the take keeps of `numSamples` input samples from `start`, into its
    // samples from `position` on, in the first `m` channels.
    static void record(LoopLayer& take, const juce::AudioBuffer<float>& buffer, int start,
                       int numSamples, int m, int position) noexcept;

    struct Pass
    {
        LoopLayer* layer = nullptr; // the overdub pass, or null for none
        int waitingLayer = -1;      // the layer playing from `staging`, -1 for none
    };
    // Adds the layers, from the loop position `position` on, to `numSamples`
    // samples from `start` in the first `m` channels, after adding those
    // samples into the pass.
    void play(juce::AudioBuffer<float>& buffer, int start, int numSamples, int m, int position,
              int loopLength, const Pass& pass, const LoopStaging& staging) const noexcept;

  private:
    void playChannel(float* data, int channel, int numSamples, int position, int loopLength,
                     float* passSamples, int waitingLayer,
                     const LoopStaging& staging) const noexcept;
    // The layers and the input of mixRun samples from a loop position that
    // leaves room for them before the loop's end; the input goes into the
    // pass, if there is one.
    static constexpr int mixRun = 16;
    void mixLayers(float* data, const float* const* layerSamples, float* passSamples,
                   int position) const noexcept;

    // Per channel, maxLoopLayers pointers to the samples of the layers that
    // have memory, oldest first.
    std::vector<const float*> sources;
    int numChannels = 0;
    int numSources = 0;
};

} // namespace lumiro
