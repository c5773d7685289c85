#pragma once

#include <cstdint>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "looper/Looper.h"

namespace lumiro
{
// The processor's looper as everything outside the processor reaches it: the
// front-ends' presses and readings, loop files, offline drivers and a gig
// recorder's view of each block. The block itself (prepare, the parameters,
// process) stays with the processor, so no front-end can run the loop out of
// step with the effects. Each call keeps the thread contract of the Looper
// call it stands for (looper/Looper.h).
class LooperPort
{
  public:
    explicit LooperPort(Looper& looperToReach) noexcept : looper(looperToReach) {}

    // ---- Any thread, lock-free, allocation-free.

    // A command at its sample offset of the next block (a MIDI event, a
    // pedal, a replay's or a render's press). False when the queue is full.
    bool post(LoopCommand command, int sampleOffset = 0) noexcept
    {
        return looper.post(command, sampleOffset);
    }
    // Once every posted command has been carried out.
    LoopState getLoopState() const { return looper.getLoopState(); }
    int getNumLayers() const { return looper.getNumLayers(); }
    // As the audio thread last left the loop.
    int getLoopLength() const { return looper.getLoopLength(); }
    int getMaxLoopLength() const { return looper.getMaxLoopLength(); }
    int getPosition() const noexcept { return looper.getPosition(); }
    bool isTakeFull() const noexcept { return looper.isTakeFull(); }
    std::uint32_t getLayersVersion() const noexcept { return looper.getLayersVersion(); }
    std::uint32_t getLoadsLanded() const noexcept { return looper.getLoadsLanded(); }
    // As the processor prepared the looper; not while it prepares.
    double getSampleRate() const noexcept { return looper.getSampleRate(); }
    int getNumChannels() const noexcept { return looper.getNumChannels(); }

    // ---- Message thread: the editor's, the station's and the pedals' clicks,
    // at the start of the next block.
    void recordPressed() noexcept { looper.recordPressed(); }
    void stopPressed() noexcept { looper.stopPressed(); }
    void undo() noexcept { looper.undo(); }
    void clear() noexcept { looper.clear(); }

    // ---- Any thread but the audio thread (they allocate): loop files.
    bool copyLayers(std::vector<juce::AudioBuffer<float>>& out) { return looper.copyLayers(out); }
    bool copyLayers(std::vector<juce::AudioBuffer<float>>& out, std::uint32_t& version)
    {
        return looper.copyLayers(out, version);
    }
    bool loadLoop(const juce::AudioBuffer<float>& audio) { return looper.loadLoop(audio); }

    // ---- Never while the processor runs a block.

    // Offline drivers only (a render, a replay): a command waits for its
    // memory instead of staging.
    void setNonRealtime(bool waitForMemory) noexcept { looper.setNonRealtime(waitForMemory); }
    // Once the processor is prepared: a loop kept from before (a restart, a
    // replay's loop at the start of a gig).
    bool restoreLoop(const std::vector<juce::AudioBuffer<float>>& layers, int length,
                     double layersRate, int position, LoopState state)
    {
        return looper.restoreLoop(layers, length, layersRate, position, state);
    }
    // A replay that has ended: an open take or overdub pass closes where it
    // stands, as REC closes it (over one sample of silence; allocates).
    void closeOpenTake();

    // ---- Audio thread, between blocks: what a recorder keeps of each block.
    LoopState getCurrentState() const noexcept { return looper.getCurrentState(); }
    int getCurrentLayerCount() const noexcept { return looper.getCurrentLayerCount(); }
    int getNumLandings() const noexcept { return looper.getNumLandings(); }
    const Looper::Landing& getLanding(int index) const noexcept { return looper.getLanding(index); }
    std::int64_t getSamplesLostToLateMemory() const noexcept
    {
        return looper.getSamplesLostToLateMemory();
    }
    bool waitingForMemory() const noexcept { return looper.waitingForMemory(); }

  private:
    Looper& looper;

    JUCE_DECLARE_NON_COPYABLE(LooperPort)
};

} // namespace lumiro
