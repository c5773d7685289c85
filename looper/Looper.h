#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "looper/CommandQueue.h"
#include "looper/LoopLayer.h"
#include "looper/LoopLength.h"
#include "looper/LoopMemory.h"
#include "looper/LoopMixer.h"
#include "looper/LoopStaging.h"
#include "looper/LoopTransport.h"
#include "dsp/HostTiming.h"
#include "rt/VersionedSnapshot.h"

namespace lumiro
{
// The multi-layer loop at the end of the chain: a take, overdub passes, and
// the layers that play back under the live signal.
//
// Transport. A command (LoopCommand: record, stop, undo, clear) is an event
// that any thread may post without locking or allocating:
//
//     looper.post(LoopCommand::record, sampleOffset);
//
// The audio thread carries the commands out in the order they were posted, in
// the next block it processes, each at its sample offset counted from the
// start of that block: process() splits the block there, so the loop's first
// sample or an overdub pass's first recorded sample is exactly the one at the
// offset. An offset at or past the block's end lands in a later block, on its
// sample; a command never lands before one posted earlier. So:
//   - a MIDI or foot-switch event of the current block: post it with its
//     offset before calling process() for that block (from the audio thread
//     itself, or from a MIDI thread before the block starts);
//   - an editor button: recordPressed() and friends, which post at offset 0,
//     that is at the start of the next block, whatever came before.
// post() returns false only when 256 commands wait unprocessed.
// getLoopState() and getNumLayers() show, from any thread, the state once
// every posted command has been carried out.
//
// Memory. The audio thread never allocates, frees, zeroes, copies a take or
// waits. A memory thread (LoopMemory) makes a zeroed take once REC starts one,
// keeps a zeroed pass of the loop's length ready while there is a loop, and
// frees what the loop drops: until the first REC the looper holds no loop
// memory. A take or a pass becomes a layer as it is. A command that finds its
// memory not yet ready (the first REC, or two presses a few milliseconds apart
// after a long take) still takes effect at its sample: the samples go to a
// short staging buffer, play from there if the take or pass is closed
// meanwhile, and join it at their places once the memory arrives.
//
// Offline. A driver that runs the looper faster than real time with nothing
// waiting on process() (a render to a file) calls setNonRealtime(true): a
// command that finds its memory not yet made then waits in process() until
// the memory thread has made it, so what is rendered never depends on how
// busy the machine is. Never with a device's audio thread, which must not wait.
class Looper
{
  public:
    Looper();
    ~Looper();

    // Not while process() runs. The loop stays: its layers, length, play
    // position and state. Commands not yet carried out take effect at once;
    // without any, an open take or overdub pass is closed as REC closes it,
    // with what was recorded until then. At another sample rate the layers
    // are resampled to the same length in seconds, at another channel count
    // spread or mixed (this takes time: a second or so per minute of layer).
    // A loop whose memory cannot be had, or still waits in the staging
    // buffer, is dropped.
    void prepare(double sampleRate, int numChannels);
    // Audio thread, once per block before process().
    void updateParameters(const HostTiming& timing, int loopBarsIndex, bool loopSyncOn);
    // Audio thread.
    void process(juce::AudioBuffer<float>& buffer);

    // Any thread, lock-free, allocation-free. False when the queue is full.
    bool post(LoopCommand command, int sampleOffset = 0) noexcept;

    // Offline drivers only (see above); before or between process() calls.
    void setNonRealtime(bool waitForMemory) noexcept { nonRealtime.store(waitForMemory); }

    // Message thread: the editor's buttons.
    void recordPressed() noexcept;
    void stopPressed() noexcept;
    void undo() noexcept;
    void clear() noexcept;

    // Any thread.
    LoopState getLoopState() const;
    int getNumLayers() const;
    // Samples in one pass of the loop as the audio thread last left it; 0
    // while there is no loop.
    int getLoopLength() const;
    // The longest take or loop in samples; 0 before prepare.
    int getMaxLoopLength() const;
    // Where the loop was as the audio thread last left it: the play position
    // in the loop, or while recording the take's length so far.
    int getPosition() const noexcept { return shownPosition.load(std::memory_order_relaxed); }
    // True while a take has reached getMaxLoopLength() and waits for a press:
    // it records no further, and closes as a loop of the maximum length.
    bool isTakeFull() const noexcept { return shownTakeFull.load(std::memory_order_relaxed); }
    // As given to prepare(); not while it runs.
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

    // Loop files: any thread but the audio thread (they allocate).
    //
    // Copies the loop's layers, oldest first, one loop length each. False
    // (and `out` untouched) when there is no loop, or a layer's memory is
    // still on its way (a few milliseconds after a press). The audio thread
    // goes on meanwhile: layers it drops are kept until the copy is done.
    bool copyLayers(std::vector<juce::AudioBuffer<float>>& out);
    // The same, and the version of the layer list copied (see getLayersVersion()).
    bool copyLayers(std::vector<juce::AudioBuffer<float>>& out, std::uint32_t& version);
    // Any thread: a number that changes whenever a command is carried out
    // (every change of the layers, the length or the state goes with one).
    std::uint32_t getLayersVersion() const noexcept { return shownLayers.version(); }
    // Audio thread: the state the loop is in now, between blocks.
    LoopState getCurrentState() const noexcept { return state; }
    int getCurrentLayerCount() const noexcept { return numLayers; }
    // Makes `audio` (this looper's channel count, 1 to getMaxLoopLength()
    // samples) the loop's only layer, Stopped, so that REC plays it. Carried
    // out as a command at the start of the next block. False, and nothing
    // changes, unless the loop is Idle or Stopped once the commands posted
    // before it are carried out, or when the audio does not fit.
    bool loadLoop(const juce::AudioBuffer<float>& audio);
    // Any thread: how many loaded loops have reached the audio thread in this
    // looper's life. Only one is ever on its way, so the next one to land is
    // this plus one.
    std::uint32_t getLoadsLanded() const noexcept { return loadsLanded.load(); }

    // Audio thread, after process(): the commands carried out in that block,
    // in order, each at its sample offset in the block. A recorder reads them
    // here, where they took effect, rather than where they were posted.
    struct Landing
    {
        LoopCommand command = LoopCommand::record;
        int offset = 0;
    };
    int getNumLandings() const noexcept { return numLandings; }
    const Landing& getLanding(int index) const noexcept { return landings[(size_t)index]; }

    // Not while process() runs, and only once prepare() has run: makes
    // `layers` (oldest first, each at least `length` samples, recorded at
    // `layersRate`) the loop, at `position`, Playing or Stopped. Layers at
    // another rate are resampled to the same length in seconds, as prepare()
    // carries a loop. False, and the loop as it was, when they do not fit or
    // the memory cannot be had.
    bool restoreLoop(const std::vector<juce::AudioBuffer<float>>& layers, int length,
                     double layersRate, int position, LoopState state);

    // Audio thread: whether played samples wait in the staging buffer for
    // memory that was late. It holds stagingSamples() per channel; what is
    // played past that before the memory arrives is lost (the loop stays in time).
    bool waitingForMemory() const noexcept { return staging.waiting(); }
    // Audio thread: samples played into a take or pass whose memory came so
    // late that the staging buffer could not hold them, since prepare().
    std::int64_t getSamplesLostToLateMemory() const noexcept { return staging.samplesLost(); }
    int stagingSamples() const noexcept { return staging.capacity(); }

  private:
    bool enqueue(LoopCommand command, int sampleOffset, LoopStep& step) noexcept;
    void command(LoopCommand command) noexcept;

    void keepLoop() noexcept;

    // A loop on its way to another rate or channel count, converted from the
    // layers before prepare() resets the memory that holds them.
    struct Carried
    {
        std::vector<std::unique_ptr<LoopLayer>> layers;
        int length = 0;
        int position = 0;
        LoopState state = LoopState::idle;
    };
    Carried carryLoop(double newSampleRate, int newNumChannels);
    void installCarried(Carried& carried);
    void apply(LoopCommand command) noexcept;
    void render(juce::AudioBuffer<float>& buffer, int start, int numSamples, int m) noexcept;
    void recordSegment(juce::AudioBuffer<float>& buffer, int start, int numSamples, int m) noexcept;
    void playSegment(juce::AudioBuffer<float>& buffer, int start, int numSamples, int m) noexcept;
    int sourcesBefore(int layerIndex) const noexcept;

    void startTake() noexcept;
    void closeTake() noexcept;
    void dropTake() noexcept;
    void startPass() noexcept;
    void closePass() noexcept;
    void dropNewest() noexcept;
    void resetLoop() noexcept;
    void loadIncoming() noexcept;

    // The layer list readers see (copyLayers) changes only inside these.
    void beginLayerChange() noexcept;
    void endLayerChange() noexcept;

    LoopLayer* waitForTake() noexcept;
    LoopLayer* waitForPass() noexcept;
    void adoptReadyMemory() noexcept;
    void placeStagedTake(LoopLayer* buffer) noexcept;
    void placeStagedPass(LoopLayer* buffer) noexcept;
    void placeStagedLayer(LoopLayer* buffer, LoopLayer*& open) noexcept;
    void rebuildSources() noexcept { mixer.setLayers(layers, numLayers); }
    void tellMemory() noexcept;

    // Audio thread (and prepare, while the audio thread is still).
    double sampleRate = 44100.0;
    int numChannels = 2;
    int maxLoopSamples = 0;
    int loopLength = 0;
    int playPosition = 0;
    int recordPosition = 0;
    LoopState state = LoopState::idle;
    LoopSync sync;

    LoopLayer* take = nullptr; // clean, or the take being recorded
    LoopLayer* pass = nullptr; // the open overdub pass
    std::array<LoopLayer*, maxLoopLayers> layers{};
    int numLayers = 0;

    LoopMixer mixer;
    LoopStaging staging;

    std::int64_t blockStart = 0; // samples processed before the current block

    std::array<Landing, CommandQueue::capacity> landings{};
    int numLandings = 0;

    // Shared with posting threads.
    CommandQueue queue;
    std::atomic<std::int64_t> nextBlockStart{0}; // where a command's offset counts from
    std::atomic<int> shownLoopLength{0};
    std::atomic<int> shownMaxLoopSamples{0};
    std::atomic<int> shownPosition{0};
    std::atomic<bool> shownTakeFull{false};
    std::atomic<LoopLayer*> incoming{nullptr}; // a loaded loop on its way to the audio thread
    std::atomic<std::uint32_t> loadsLanded{0};

    // The layers and loop length for readers (copyLayers), written by the
    // audio thread.
    struct LayerList
    {
        std::array<const LoopLayer*, maxLoopLayers> layers{};
        int count = 0;
        int length = 0;
    };
    rt::VersionedSnapshot<LayerList> shownLayers;
    std::atomic<bool> nonRealtime{false};

    LoopMemory memory;
};

} // namespace lumiro
