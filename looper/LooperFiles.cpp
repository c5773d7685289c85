/*
 * Moves loops between the looper's layers and plain audio buffers. copyLayers() works from the
 * published layer list, and loadLoop() hands one new layer to the audio thread through the
 * incoming slot and a load command. restoreLoop() and carryLoop() instead gather converted layers,
 * length, position and state in a Carried, which installCarried() puts in place. Those three use
 * the loop's own members directly, so they must not overlap with the audio thread's work.
 */
#include "looper/Looper.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <thread>

#include "looper/LoopConversion.h"

namespace lumiro
{
// Whole loops in and out, off the audio thread: the layers copied out to a
// file, a loop loaded or restored from one, and a loop carried to another
// sample rate or channel count.

bool Looper::copyLayers(std::vector<juce::AudioBuffer<float>>& out)
{
    std::uint32_t version = 0;
    return copyLayers(out, version);
}

bool Looper::copyLayers(std::vector<juce::AudioBuffer<float>>& out, std::uint32_t& copiedVersion)
{
    // The list holds raw pointers, and the audio thread may release those layers during the copy,
    // so frees stay held until return.
    const LoopMemory::FreesHeld held(memory);

    LayerList list;
    // Each failed read yields and tries again; the 1001st failure gives up.
    for (int attempt = 0; !shownLayers.tryRead(list, copiedVersion); ++attempt)
    {
        if (attempt == 1000)
            return false;
        std::this_thread::yield();
    }
    const int count = std::clamp(list.count, 0, maxLoopLayers);
    const int length = list.length;

    if (count == 0 || length <= 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (list.layers[static_cast<size_t>(i)] == nullptr)
            return false; // still in the staging buffer

    // Built aside and moved into out only when complete, so a failure leaves the caller's buffers
    // as they were.
    std::vector<juce::AudioBuffer<float>> copies;
    try
    {
        for (int i = 0; i < count; ++i)
        {
            const LoopLayer& layer = *list.layers[static_cast<size_t>(i)];
            auto& copy = copies.emplace_back(layer.numChannels(), length);
            for (int c = 0; c < layer.numChannels(); ++c)
                copy.copyFrom(c, 0, layer.audio, c, 0, std::min(length, layer.numSamples()));
        }
    }
    catch (const std::exception&)
    {
        return false;
    }
    out = std::move(copies);
    return true;
}

bool Looper::loadLoop(const juce::AudioBuffer<float>& audio)
{
    const int length = audio.getNumSamples();
    if (length < 1 || length > shownMaxLoopSamples.load() || audio.getNumChannels() != numChannels)
        return false;
    try
    {
        auto layer = std::make_unique<LoopLayer>(numChannels, length, false);
        for (int c = 0; c < numChannels; ++c)
            layer->audio.copyFrom(c, 0, audio, c, 0, length);

        LoopLayer* none = nullptr;
        // The slot is filled before the command is queued, because loadIncoming() looks there when
        // the command runs. Until release() below, layer still frees the buffer on failure.
        if (!incoming.compare_exchange_strong(none, layer.get()))
            return false; // another loaded loop is still on its way

        LoopStep step;
        if (enqueue(LoopCommand::load, 0, step) && step.action == LoopStep::Action::load)
        {
            layer.release(); // the audio thread owns it now
            memory.wake();
            return true;
        }
        // No load was queued, so the slot is emptied before layer frees what it points at.
        incoming.store(nullptr);
    }
    catch (const std::exception&)
    {
    }
    return false;
}

bool Looper::restoreLoop(const std::vector<juce::AudioBuffer<float>>& source, int sourceLength,
                         double layersRate, int position, LoopState newState)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (maxLoopSamples <= 0 || source.empty() || (int)source.size() > maxLoopLayers ||
        sourceLength < 1 || !(layersRate > 0.0))
        return false;
    const int length = loop_conversion::lengthAt(sourceLength, layersRate, sampleRate);
    if (length < 1 || length > maxLoopSamples)
        return false;

    // Every layer is converted before the current loop is touched, so a failure leaves that loop
    // intact.
    Carried carried;
    try
    {
        for (const auto& audio : source)
        {
            if (audio.getNumSamples() < sourceLength || audio.getNumChannels() < 1)
                return false;
            auto& layer = carried.layers.emplace_back(
                std::make_unique<LoopLayer>(numChannels, length, false));
            loop_conversion::convert(audio, sourceLength, layer->audio);
        }
    }
    catch (const std::exception&)
    {
        return false;
    }
    carried.length = length;
    // Scales the position to the new length: 22050 of 44100 becomes 24000 of 48000. A negative
    // position counts as 0, and one at the very end wraps to 0.
    carried.position =
        (int)(std::llround((double)std::max(0, position) * length / sourceLength) % length);
    carried.state = newState == LoopState::stopped ? LoopState::stopped : LoopState::playing;

    beginLayerChange();
    resetLoop();
    installCarried(carried);
    tellMemory();
    endLayerChange();
    return true;
}

Looper::Carried Looper::carryLoop(double newSampleRate, int newNumChannels)
{
    Carried carried;
    const int newMaxSamples = samplesIn(maxLoopSeconds, newSampleRate);
    if (maxLoopSamples <= 0 || newMaxSamples <= 0 || newNumChannels <= 0)
        return carried;
    keepLoop();
    // Moves staged audio into memory that has arrived; a layer still null makes the loop below
    // give up.
    adoptReadyMemory();
    if (numLayers == 0 || loopLength <= 0)
        return carried;

    const int length =
        std::min(newMaxSamples, loop_conversion::lengthAt(loopLength, sampleRate, newSampleRate));
    try
    {
        for (int i = 0; i < numLayers; ++i)
        {
            const LoopLayer* layer = layers[static_cast<size_t>(i)];
            if (layer == nullptr)
                return {}; // still in the staging buffer
            auto& converted = carried.layers.emplace_back(
                std::make_unique<LoopLayer>(newNumChannels, length, false));
            loop_conversion::convert(layer->audio, loopLength, converted->audio);
        }
    }
    catch (const std::exception&)
    {
        return {};
    }
    carried.length = length;
    // Rounding can reach the length itself: 95999 of 96000 carried to 48000 samples gives 47999.5,
    // rounds to 48000 and wraps to 0.
    carried.position = (int)(std::llround((double)playPosition * length / loopLength) % length);
    // A pass a waiting press opened has recorded nothing yet.
    carried.state = state == LoopState::stopped ? LoopState::stopped : LoopState::playing;
    return carried;
}

void Looper::installCarried(Carried& carried)
{
    if (carried.layers.empty() || maxLoopSamples <= 0)
        return;
    // Slots are overwritten without releasing what they held, so the loop must already be empty.
    numLayers = 0;
    for (auto& layer : carried.layers)
        layers[static_cast<size_t>(numLayers++)] = layer.release();
    loopLength = carried.length;
    playPosition = carried.position;
    state = carried.state;
    queue.reset(state, numLayers);
    shownLoopLength.store(loopLength);
    rebuildSources();
}

} // namespace lumiro
