/*
 * Writes live input into a take, or adds the loop's layers to the input in place while an overdub
 * pass collects that input. prepare() sizes a table of sample pointers, setLayers() fills it and
 * play() reads it channel by channel, so it has to be refilled whenever the layer list changes.
 * Playback advances in runs of mixRun samples, and singly near the loop's end, at a block's tail
 * or while a layer plays from staging.
 */
#include "looper/LoopMixer.h"

#include "dsp/Headroom.h"

namespace lumiro
{
void LoopMixer::prepare(int channels)
{
    numChannels = channels;
    // One row of maxLoopLayers slots per channel, allocated here so that setLayers() only has to
    // write pointers on the audio thread.
    sources.assign(static_cast<size_t>(channels) * maxLoopLayers, nullptr);
    numSources = 0;
}

void LoopMixer::setLayers(const std::array<LoopLayer*, maxLoopLayers>& layers,
                          int numLayers) noexcept
{
    numSources = 0;
    for (int i = 0; i < numLayers; ++i)
    {
        const LoopLayer* layer = layers[static_cast<size_t>(i)];
        // Skipping closes the gap, so a source index counts only layers with memory: for A, null,
        // B the row holds A, B, and waitingLayer must be 1 for the staged samples to play between
        // them.
        if (layer == nullptr)
            continue;
        for (int c = 0; c < numChannels; ++c)
            sources[static_cast<size_t>(c) * maxLoopLayers + static_cast<size_t>(numSources)] =
                layer->audio.getReadPointer(c);
        ++numSources;
    }
}

void LoopMixer::record(LoopLayer& take, const juce::AudioBuffer<float>& buffer, int start,
                       int numSamples, int m, int position) noexcept
{
    // What the looper stores stays inside the stages' headroom, so that no
    // sum of layers and passes can overflow, whatever the input.
    for (int c = 0; c < m; ++c)
    {
        // position + numSamples must stay within the take; Looper::recordSegment() shortens the
        // count to what is left of it.
        float* out = take.channel(c) + position;
        const float* in = buffer.getReadPointer(c, start);
        for (int s = 0; s < numSamples; ++s)
            out[s] = clampToHeadroom(in[s]);
    }
}

void LoopMixer::play(juce::AudioBuffer<float>& buffer, int start, int numSamples, int m,
                     int position, int loopLength, const Pass& pass,
                     const LoopStaging& staging) const noexcept
{
    for (int c = 0; c < m; ++c)
        playChannel(buffer.getWritePointer(c, start), c, numSamples, position, loopLength,
                    pass.layer != nullptr ? pass.layer->channel(c) : nullptr, pass.waitingLayer,
                    staging);
}

void LoopMixer::playChannel(float* data, int channel, int numSamples, int position, int loopLength,
                            float* passSamples, int waitingLayer,
                            const LoopStaging& staging) const noexcept
{
    const float* const* layerSamples =
        sources.data() + static_cast<size_t>(channel) * maxLoopLayers;
    int p = position;
    int s = 0;

    while (s < numSamples)
    {
        // Whole runs of samples that do not reach the loop's end: every
        // sample's layers are added in the same order as below, a run at a time.
        if (waitingLayer < 0 && numSamples - s >= mixRun && loopLength - p >= mixRun)
        {
            mixLayers(data + s, layerSamples, passSamples, p);
            s += mixRun;
            p += mixRun;
            // In a loop of 100 samples with p at 90, the last 10 go singly and runs resume from 0;
            // in one of 96 with p at 80, a run ends exactly at the end and wraps here.
            if (p >= loopLength)
                p = 0;
            continue;
        }

        float sum = 0.0f;
        if (waitingLayer < 0)
        {
            for (int i = 0; i < numSources; ++i)
                sum += layerSamples[i][p];
        }
        else
        {
            // A closed layer whose memory is late plays from the staging
            // buffer, in its place among the others.
            for (int i = 0; i < waitingLayer; ++i)
                sum += layerSamples[i][p];
            sum += staging.sample(channel, p, loopLength);
            for (int i = waitingLayer; i < numSources; ++i)
                sum += layerSamples[i][p];
        }

        // Read before data[s] is overwritten, so the pass gets the input without the layers. The
        // pass adds rather than stores because an overdub longer than the loop returns to the same
        // p.
        const float x = data[s];
        if (passSamples != nullptr)
            passSamples[p] += clampToHeadroom(x);
        data[s] = sum + x;

        ++s;
        if (++p >= loopLength)
            p = 0;
    }
}

void LoopMixer::mixLayers(float* data, const float* const* layerSamples, float* passSamples,
                          int position) const noexcept
{
    float sum[mixRun] = {};
    for (int i = 0; i < numSources; ++i)
    {
        const float* layer = layerSamples[i] + position;
        for (int j = 0; j < mixRun; ++j)
            sum[j] += layer[j];
    }
    // Has to precede the final loop, which overwrites the input in data.
    if (passSamples != nullptr)
    {
        float* passHere = passSamples + position;
        for (int j = 0; j < mixRun; ++j)
            passHere[j] += clampToHeadroom(data[j]);
    }
    // The input is added last, as in the single-sample path: float rounding depends on order, and
    // the result should not vary with how a block is split.
    for (int j = 0; j < mixRun; ++j)
        data[j] = sum[j] + data[j];
}

} // namespace lumiro
