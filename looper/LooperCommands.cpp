/*
 * Carries out one loop command as changes to the layers, the loop's length and its state. apply()
 * asks loopStepFor() for an action and a next state, runs the handler for that action, if any, and
 * stores the state afterwards. Audio moves from take or pass into layers[]; a null pointer in a
 * counted slot means staging still holds that layer's audio. Handlers that change the layers call
 * rebuildSources() themselves.
 */
#include "looper/Looper.h"

namespace lumiro
{
// The audio thread carrying out a command: the take, the overdub passes and
// the layer list as the transport's step says, each change published whole
// to readers of the layer list.

void Looper::apply(LoopCommand command) noexcept
{
    using A = LoopStep::Action;
    const LoopStep step = loopStepFor(state, numLayers, command);
    beginLayerChange();
    switch (step.action)
    {
    case A::none:
    case A::setState:
        break;
    case A::startTake:
        startTake();
        break;
    case A::closeTake:
        closeTake();
        break;
    case A::dropTake:
        dropTake();
        break;
    case A::startPass:
        startPass();
        break;
    case A::closePass:
        closePass();
        break;
    case A::dropNewest:
        dropNewest();
        break;
    case A::reset:
        resetLoop();
        break;
    case A::load:
        loadIncoming();
        break;
    }
    // Stored after the handler because resetLoop() tests the old state to find an open take and
    // leaves idle behind. tellMemory() below reads the new one.
    state = step.state;
    shownLoopLength.store(loopLength);
    tellMemory();
    endLayerChange();
}

void Looper::startTake() noexcept
{
    recordPosition = 0;
    // A take already held is reused, then one that is ready, then, offline only, one waited for.
    // Without any, adoptReadyMemory() later moves the staged audio over.
    if (take == nullptr)
        take = memory.readyTake();
    if (take == nullptr)
        take = waitForTake();
    if (take == nullptr)
        staging.start(LoopStaging::Kind::take, 0);
}

void Looper::closeTake() noexcept
{
    loopLength = loopLengthFor(recordPosition, sync, sampleRate, maxLoopSamples);
    playPosition = 0;

    // The take's memory becomes the first layer; where the loop is longer
    // than the take it holds the zeros it was made with.
    layers[0] = take;
    take = nullptr;
    if (layers[0] == nullptr)
        staging.close(LoopStaging::Kind::take, 0);
    numLayers = 1;
    rebuildSources();
}

void Looper::dropTake() noexcept
{
    if (take != nullptr)
    {
        // closeTake() counts on zeros past the recording, so a take given back says how far it was
        // recorded.
        take->samplesToZero = recordPosition;
        memory.release(take);
        take = nullptr;
    }
    staging.dropOpen(LoopStaging::Kind::take);
}

void Looper::startPass() noexcept
{
    if (loopLength <= 0)
        return; // a loop without length records nothing
    pass = memory.readyPass(loopLength);
    if (pass == nullptr)
        pass = waitForPass();
    if (pass == nullptr)
        staging.start(LoopStaging::Kind::pass, playPosition);
}

void Looper::closePass() noexcept
{
    const int index = numLayers;
    layers[static_cast<size_t>(index)] = pass;
    pass = nullptr;
    if (layers[static_cast<size_t>(index)] == nullptr)
        staging.close(LoopStaging::Kind::pass, index);
    ++numLayers;
    rebuildSources();
}

void Looper::dropNewest() noexcept
{
    // Needs at least one layer: the count drops first, so with 3 layers the index is 2, the last
    // slot in use.
    const int index = --numLayers;
    memory.release(layers[static_cast<size_t>(index)]);
    layers[static_cast<size_t>(index)] = nullptr;
    staging.dropLayer(index);

    if (numLayers == 0)
    {
        // The open pass goes with the last layer.
        memory.release(pass);
        pass = nullptr;
        staging.drop();
        loopLength = 0;
        playPosition = 0;
        memory.dropAllPasses();
    }
    rebuildSources();
}

void Looper::loadIncoming() noexcept
{
    resetLoop();
    // Taking the pointer out empties the slot, which lets loadLoop() hand over another.
    LoopLayer* loaded = incoming.exchange(nullptr);
    if (loaded == nullptr)
        return;
    loadsLanded.fetch_add(1);
    layers[0] = loaded;
    numLayers = 1;
    loopLength = loaded->numSamples();
    rebuildSources();
}

void Looper::resetLoop() noexcept
{
    for (int i = 0; i < numLayers; ++i)
    {
        memory.release(layers[static_cast<size_t>(i)]);
        layers[static_cast<size_t>(i)] = nullptr;
    }
    numLayers = 0;
    memory.release(pass);
    pass = nullptr;
    // Must come before recordPosition is cleared below, as dropTake() reads it to mark how much to
    // zero.
    if (state == LoopState::recording)
        dropTake();
    staging.drop();

    loopLength = 0;
    playPosition = 0;
    recordPosition = 0;
    state = LoopState::idle;
    shownLoopLength.store(0);
    memory.dropAllPasses();
    rebuildSources();
}

void Looper::beginLayerChange() noexcept
{
    shownLayers.beginChange();
}

void Looper::endLayerChange() noexcept
{
    LayerList list;
    for (int i = 0; i < numLayers; ++i)
        list.layers[static_cast<size_t>(i)] = layers[static_cast<size_t>(i)];
    list.count = numLayers;
    list.length = loopLength;
    shownLayers.publish(list);
}

} // namespace lumiro
