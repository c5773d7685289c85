#include "looper/Looper.h"

#include <exception>

namespace lumiro
{
// The audio thread and the memory thread: what the loop wants kept ready, the
// memory taken as it arrives, and what was staged while it was late moved in.

// Offline only: the memory thread makes what the command needs while the
// render waits. Null in real time, or when the memory cannot be had.
LoopLayer* Looper::waitForTake() noexcept
{
    if (!nonRealtime.load() || maxLoopSamples <= 0)
        return nullptr;
    memory.want(true, loopLength);
    try
    {
        return memory.waitForTake();
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

LoopLayer* Looper::waitForPass() noexcept
{
    if (!nonRealtime.load())
        return nullptr;
    tellMemory();
    try
    {
        return memory.waitForPass(loopLength);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

void Looper::adoptReadyMemory() noexcept
{
    while (take == nullptr)
    {
        LoopLayer* ready = memory.readyTake();
        if (ready == nullptr)
            break;
        if (staging.holds(LoopStaging::Kind::take))
            placeStagedTake(ready);
        else if (state == LoopState::recording)
            take = ready;
        else
            memory.release(ready); // its take was undone before it came
    }

    if (loopLength > 0)
        memory.dropPassesShorterThan(loopLength);
    else
        memory.dropAllPasses(); // made for a loop cleared meanwhile
    if (staging.holds(LoopStaging::Kind::pass))
    {
        if (LoopLayer* ready = memory.readyPass(loopLength))
            placeStagedPass(ready);
    }
    else if (state == LoopState::overdubbing && pass == nullptr && loopLength > 0)
    {
        // A pass that found the staging buffer taken records from here on.
        pass = memory.readyPass(loopLength);
    }

    tellMemory();
}

void Looper::placeStagedTake(LoopLayer* buffer) noexcept
{
    staging.placeTake(*buffer);
    placeStagedLayer(buffer, take);
}

void Looper::placeStagedPass(LoopLayer* buffer) noexcept
{
    staging.placePass(*buffer, loopLength);
    placeStagedLayer(buffer, pass);
}

void Looper::placeStagedLayer(LoopLayer* buffer, LoopLayer*& open) noexcept
{
    // Still recording: the memory takes over from the staging buffer.
    const int index = staging.closedLayer();
    if (index < 0)
    {
        open = buffer;
    }
    else
    {
        beginLayerChange();
        layers[static_cast<size_t>(index)] = buffer;
        rebuildSources();
        endLayerChange();
    }
    staging.drop();
}

int Looper::sourcesBefore(int layerIndex) const noexcept
{
    int count = 0;
    for (int i = 0; i < layerIndex; ++i)
        if (layers[static_cast<size_t>(i)] != nullptr)
            ++count;
    return count;
}

void Looper::tellMemory() noexcept
{
    // A take is made only for one that records, or has closed, without
    // memory; ready passes only while there is a loop to overdub.
    const bool takeMissing = take == nullptr && (state == LoopState::recording ||
                                                 staging.holds(LoopStaging::Kind::take));
    memory.want(takeMissing && maxLoopSamples > 0, loopLength);
}

} // namespace lumiro
