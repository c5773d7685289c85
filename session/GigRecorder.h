#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

#include "looper/Looper.h"
#include "plugin/LumiroLooperProcessor.h"
#include "rt/SpscRing.h"
#include "session/GigFormat.h"

namespace lumiro
{
// Records what the station plays into a session folder (see GigFormat.h): the
// input, the output and a timeline of every press and change at its sample.
//
// The audio thread hands each block over with recordBlock(): it copies the
// samples and the block's events into two lock-free rings and never waits or
// allocates. A writer thread of the recorder's own empties the rings into the
// files and brings their headers up to date about once a second. If the disk
// falls behind (a ring fills) or a write fails (the disk is full), the
// recording stops there and says why; the audio goes on untouched.
//
// Threads: start(), stop(), takeFailure() on the message thread;
// deviceStarted() and deviceStopped() from the device's start and stop (the
// audio callback is still then); recordBlock() on the audio thread;
// noteDroppedCycles() and the getters from any thread.
class GigRecorder
{
  public:
    // Opens a file for writing; tests hand in streams that fail.
    using StreamOpener = std::function<std::unique_ptr<juce::OutputStream>(const juce::File&)>;

    explicit GigRecorder(StreamOpener opener = {});
    ~GigRecorder();

    // Makes `folder` and starts recording at the next block. An empty string
    // on success, else a message for the user (nothing is recorded).
    // `expectedRate` sizes the rings (the device's rate, or 0 when none runs
    // yet). The recording begins at the first block whose loop is the one of
    // `loopVersion` (Looper::getLayersVersion(); an odd number waits for
    // setLoopVersion()) and is not recording a take or a pass; the caller
    // keeps that loop in loop-at-start/.
    juce::String start(const juce::File& folder, double expectedRate, std::uint32_t loopVersion);
    // While it waits to begin: the loop kept for it is now this version's,
    // with this many layers (with none, any empty loop will do).
    void setLoopVersion(std::uint32_t loopVersion, int layers) noexcept
    {
        expectedLayers.store(layers);
        expectedVersion.store(loopVersion);
    }
    std::uint32_t getLoopVersion() const noexcept { return expectedVersion.load(); }
    // True from start() until the first block is taken.
    bool isWaitingToBegin() const noexcept { return phase.load() == Phase::armed; }
    // Closes the files cleanly ("end"); nothing when not recording.
    void stop();

    bool isRecording() const noexcept;
    juce::File getFolder() const { return folder; }
    // Why the recording stopped by itself, once; empty otherwise.
    juce::String takeFailure();
    juce::int64 getSamplesRecorded() const noexcept { return samplesRecorded.load(); }

    void deviceStarted(double sampleRate, int blockSize) noexcept;
    void deviceStopped() noexcept;
    void noteDroppedCycles(int count) noexcept { droppedCycles.fetch_add(count); }

    // Audio thread, before the processor runs a block: true when the
    // recording begins with this block. It then is a join when the audio ran
    // before, and the caller starts the effect stages afresh
    // (LumiroLooperProcessor::startStagesAfresh()), as a replay starts them.
    bool beginsHere(const LooperPort& looper) noexcept;
    bool isJoining() const noexcept { return joining; }

    // One block as the processor ran it: `input` the device's input as the
    // processor takes it (two channels; what it got while `inputOn`),
    // `output` what it returned, `reading` the values and tempo it ran with,
    // `looper` for the presses that landed.
    void recordBlock(const float* const* input, bool inputOn, const float* const* output,
                     int numSamples, const LumiroLooperProcessor::BlockReading& reading,
                     const LooperPort& looper) noexcept;

    // How many seconds of sound the rings hold before the disk counts as
    // fallen behind.
    static constexpr double ringSeconds = 4.0;

    struct Event
    {
        using Kind = gig_format::Word;
        std::int64_t sample = 0;
        Kind kind = Kind::start;
        int a = 0, b = 0, c = 0;
        double value = 0.0;
    };

  private:
    class Writer;
    enum class Phase : int
    {
        off,
        armed,   // waiting for the first block
        running, // blocks go to the rings
        failed,  // the audio thread found a ring full, or the writer failed
        closing
    };

    void takeBlock(const float* const* input, bool inputOn, const float* const* output,
                   int numSamples, const LumiroLooperProcessor::BlockReading& reading,
                   const LooperPort& looper) noexcept;
    void addEvent(Event::Kind kind, int a = 0, int b = 0, double value = 0.0) noexcept;
    void addOpeningEvents(const LumiroLooperProcessor::BlockReading& reading, bool inputOn,
                          int numSamples) noexcept;
    void addChangedEvents(const LumiroLooperProcessor::BlockReading& reading, bool inputOn,
                          int numSamples) noexcept;
    bool pushBlock(const float* const* input, const float* const* output, int numSamples) noexcept;
    void fail(const juce::String& why);
    juce::String failureText();
    void failOnAudioThread(int why) noexcept;

    StreamOpener opener;
    juce::File folder;
    std::unique_ptr<Writer> writer;
    std::atomic<Phase> phase{Phase::off};
    std::atomic<juce::int64> samplesRecorded{0};
    std::atomic<int> droppedCycles{0};
    std::atomic<bool> audioInside{false};
    std::atomic<std::uint32_t> expectedVersion{0};
    std::atomic<int> expectedLayers{0};
    enum : int
    {
        noFailure,
        fellBehind,
        rateChanged
    };
    std::atomic<int> audioFailure{noFailure};

    rt::SpscRing<Event> events;
    rt::SpscRing<float> frames; // per frame: input L, R, output L, R

    // Audio thread (and the device's start and stop, while it is still).
    double deviceRate = 0.0, sessionRate = 0.0;
    int deviceBlock = 0, lastBlockLength = 0;
    bool startPending = false, stopPending = false;
    bool begun = false, joining = false;
    juce::int64 blocksSinceStart = 0;
    std::int64_t lostBefore = 0; // the looper's lost samples before this block
    LoopState loopStateAtStart = LoopState::idle;
    int loopPositionAtStart = 0, loopLengthAtStart = 0, layersAtStart = 0;
    juce::int64 sample = 0;
    LumiroLooperProcessor::BlockReading lastReading;
    bool lastInputOn = false;
    std::vector<Event> blockEvents;
    size_t numBlockEvents = 0;
    std::vector<float> blockFrames;

    juce::CriticalSection failureLock; // message and writer threads only
    juce::String failure;
    bool failureSaid = false;
};

} // namespace lumiro
