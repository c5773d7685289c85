/*
 * Records live audio as two sound files and a text timeline, split between two threads. On each
 * block the audio thread gathers events in a preallocated list, then pushes them and the
 * interleaved samples into two rings; the Writer thread empties the rings about every 20 ms and
 * does the disk work. The phase ties the sides together: start() arms it, the first recorded block
 * sets it running, and stop() or a failure on either side ends it. beginsHere() picks the block
 * where a recording may begin and has to run before recordBlock() for that block. Device starts
 * and stops are kept as flags until the next recorded block turns them into events.
 */
#include "session/GigRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "session/GigFormat.h"

namespace lumiro
{
namespace
{
// Room for a change of every parameter and a queue's worth of landings; the other kinds add at
// most seven in a block (stop, xrun, start, block, tempo, input, late).
constexpr int maxBlockEvents = numParameters + CommandQueue::capacity + 16;
constexpr int framesPerChunk = 4096;
constexpr int flushMilliseconds = 1000;
constexpr int idleMilliseconds = 20;
// One frame in the ring is 4 floats: input 1, input 2, output 1, output 2.
constexpr int floatsPerFrame = 2 * gig_format::channels;

std::unique_ptr<juce::OutputStream> openFile(const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (stream->failedToOpen())
        return nullptr;
    // JUCE opens an existing file for appending, so go back to the start and cut off the old
    // content.
    stream->setPosition(0);
    stream->truncate();
    return stream;
}

// 9 significant digits bring a float back exactly and 17 a double: 0.1f at 9 digits prints as
// 0.100000001, while 48000.0 at 17 stays 48000.
juce::String valueText(double value, int digits)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.*g", digits, value);
    return text;
}
} // namespace

// The files and the thread that fills them. Everything here runs on the
// writer thread, except the constructor and the destructor.
class GigRecorder::Writer : public juce::Thread
{
  public:
    Writer(GigRecorder& r, std::unique_ptr<juce::OutputStream> timelineStream)
        : juce::Thread("gig recorder"), recorder(r), timeline(std::move(timelineStream))
    {
        // One channel per float of a frame, so a full pop of 4096 * 4 = 16384 floats fits both
        // buffers.
        chunk.setSize(floatsPerFrame, framesPerChunk);
        interleaved.resize((size_t)(framesPerChunk * floatsPerFrame));
        eventChunk.resize(1024);
    }

    // Runs until stop() signals or a write fails. Either way close() follows, so the timeline gets
    // its last line on this thread too.
    void run() override
    {
        write(juce::String("0 ") + gig_format::textOf(gig_format::Word::session) + " " +
              juce::String(gig_format::version));
        auto lastFlush = juce::Time::getMillisecondCounter();
        while (!threadShouldExit() && ok)
        {
            // stop() cuts this wait short with notify().
            wait(idleMilliseconds);
            drain();
            // The unsigned difference stays right when the counter wraps: from 4294967000 to 704
            // is still 1000 ms.
            if (juce::Time::getMillisecondCounter() - lastFlush >= (juce::uint32)flushMilliseconds)
            {
                flushAll();
                lastFlush = juce::Time::getMillisecondCounter();
            }
        }
        // Takes what was pushed after the last round; stop() signals the exit once the audio
        // thread is out, so nothing more follows.
        drain();
        close();
    }

  private:
    // Ends when one pass finds both rings empty. A block may arrive between the two pops, so that
    // its samples are written before its events; framesLeft then forces another pass, which
    // fetches those events before flushAll() can write a sync line past them.
    void drain()
    {
        while (ok)
        {
            const auto n = recorder.events.pop(eventChunk.data(), eventChunk.size());
            for (size_t i = 0; i < n && ok; ++i)
                writeEvent(eventChunk[i]);
            const bool framesLeft = drainFrames();
            if (n == 0 && !framesLeft)
                break;
        }
    }

    // True while frames are left to write.
    bool drainFrames()
    {
        // No sound file is open until a start or join event has brought the rate; samples wait in
        // the ring until then.
        if (input == nullptr || !ok)
            return false;
        // pushBlock() puts whole frames in and the buffer holds a whole number of them, so the
        // division leaves no remainder.
        const auto n = recorder.frames.pop(interleaved.data(), interleaved.size()) / floatsPerFrame;
        if (n == 0)
            return false;
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < floatsPerFrame; ++c)
                chunk.setSample(c, (int)i, interleaved[i * floatsPerFrame + (size_t)c]);

        // These two buffers only refer to the channels of chunk, 0 and 1 for the input, 2 and 3
        // for the output; nothing is copied.
        const juce::AudioBuffer<float> in(chunk.getArrayOfWritePointers(), 2, (int)n);
        const juce::AudioBuffer<float> out(chunk.getArrayOfWritePointers() + 2, 2, (int)n);
        if (!input->writeFromAudioSampleBuffer(in, 0, (int)n))
            return failWith(juce::String(gig_format::inputFile) + " could not be written");
        if (!output->writeFromAudioSampleBuffer(out, 0, (int)n))
            return failWith(juce::String(gig_format::outputFile) + " could not be written");
        // Counted after both files took the samples, so a sync line speaks for both.
        framesWritten += (juce::int64)n;
        return true;
    }

    // Turns one event into one line; what a, b, c and value mean depends on the kind. A press at
    // sample 48000 with a = 0 becomes "48000 press rec".
    void writeEvent(const Event& e)
    {
        using K = Event::Kind;
        // The first start or join opens the sound files, as it carries their rate. Later starts
        // find them open and only add a line.
        if ((e.kind == K::start || e.kind == K::join) && input == nullptr && !openAudio(e.value))
            return;
        juce::String line(e.sample);
        line << " " << gig_format::textOf(e.kind);
        switch (e.kind)
        {
        case K::start:
        case K::join:
            line << " " << valueText(e.value, 17) << " " << e.a;
            break;
        case K::loop:
            // Here value tells playing from stopped, and a, b, c are position, length and layers:
            // 1.0, 12000, 96000, 2 gives "playing 12000 96000 2".
            line << (e.value != 0.0 ? " playing " : " stopped ") << e.a << " " << e.b << " " << e.c;
            break;
        case K::param:
            line << " " << parameterTable[(size_t)e.a].id << " " << valueText(e.value, 9);
            break;
        case K::tempo:
            line << " " << valueText(e.value, 17) << " " << e.a << " " << e.b;
            break;
        case K::input:
            line << (e.a != 0 ? " on" : " off");
            break;
        case K::press:
            line << " " << gig_format::pressNames[std::clamp(e.a, 0, 3)];
            break;
        case K::block:
        case K::xrun:
        case K::late:
        case K::load:
            line << " " << e.a;
            break;
        default: // stop; the writer's own lines are written where they happen
            break;
        }
        write(line);
    }

    // Opens both sound files at the session's rate; false once either fails, with the failure
    // already reported.
    bool openAudio(double rate)
    {
        juce::WavAudioFormat wav;
        for (auto [name, target] :
             {std::pair{gig_format::inputFile, &input}, std::pair{gig_format::outputFile, &output}})
        {
            auto stream = recorder.opener(recorder.folder.getChildFile(name));
            if (stream == nullptr)
                return failWith(juce::String(name) + " could not be made");
            target->reset(wav.createWriterFor(stream.get(), rate, gig_format::channels, 32, {}, 0));
            // On null the stream still belongs to the local pointer, which closes it on return;
            // releasing it earlier would leak it.
            if (*target == nullptr)
                return failWith(juce::String(name) + " could not be made");
            stream.release(); // the writer owns it now
        }
        return true;
    }

    void write(const juce::String& line)
    {
        if (ok && !timeline->writeText(line + "\n", false, false, nullptr))
            failWith(juce::String(gig_format::timelineFile) + " could not be written");
    }

    // Puts a sync line in the timeline when samples were added since the last one, then pushes all
    // files out to disk. Relies on drain() having just run to its end.
    void flushAll()
    {
        if (!ok)
            return;
        // Every event of the blocks written so far came out of the ring
        // before their samples did.
        if (framesWritten > lastSync)
        {
            write(juce::String(framesWritten) + " " + gig_format::textOf(gig_format::Word::sync));
            lastSync = framesWritten;
        }
        timeline->flush();
        // Both are null while the recording still waits for its first block.
        for (auto* writer : {input.get(), output.get()})
            if (writer != nullptr && !writer->flush())
                failWith("the sound files could not be brought up to date");
    }

    // Writes the closing line, "end" or "error" with the reason, and lets go of the files. Setting
    // lastSync first keeps flushAll() from adding a sync line after it.
    void close()
    {
        lastSync = framesWritten; // the end line says as much
        const auto why = recorder.failureText();
        if (why.isEmpty())
            write(juce::String(framesWritten) + " " + gig_format::textOf(gig_format::Word::end));
        else
        {
            // A failed write left this false, which would turn write() and flushAll() into no-ops.
            ok = true; // the timeline may still take the reason
            write(juce::String(framesWritten) + " " + gig_format::textOf(gig_format::Word::error) +
                  " " + why);
        }
        flushAll();
        input.reset();
        output.reset();
        timeline.reset();
    }

    // Reports the first failure only and returns false, so callers can return its result directly.
    // Once ok is false, drain() and run() wind down.
    bool failWith(const juce::String& why)
    {
        if (ok)
            recorder.fail(why + " (the disk may be full or failing)");
        ok = false;
        return false;
    }

    GigRecorder& recorder;
    std::unique_ptr<juce::OutputStream> timeline;
    // Null until the first start or join; input also serves as the sign that the files are open.
    std::unique_ptr<juce::AudioFormatWriter> input, output;
    juce::AudioBuffer<float> chunk;
    std::vector<float> interleaved;
    std::vector<Event> eventChunk;
    juce::int64 framesWritten = 0, lastSync = 0;
    bool ok = true;
};

GigRecorder::GigRecorder(StreamOpener o) : opener(o ? std::move(o) : StreamOpener(openFile))
{
    // Sized once here, so that the audio thread never has to allocate for its events.
    blockEvents.resize((size_t)maxBlockEvents);
}

// The writer thread uses the rings and the folder, so it has to be finished before they are
// destroyed.
GigRecorder::~GigRecorder()
{
    stop();
}

// Returns an empty string on success, else a message for the user. The timeline is opened before
// any state changes, so a failure here leaves the recorder off.
juce::String GigRecorder::start(const juce::File& newFolder, double expectedRate,
                                std::uint32_t loopVersion)
{
    stop();
    if (!newFolder.createDirectory())
        return "The gig recording could not start: " + newFolder.getFullPathName() +
               " cannot be made.";
    auto timeline = opener(newFolder.getChildFile(gig_format::timelineFile));
    if (timeline == nullptr)
        return "The gig recording could not start: " + newFolder.getFullPathName() +
               " cannot be written.";

    // Before a device runs its rate is not known: room for a fast one.
    const double rate =
        juce::jlimit(44100.0, 192000.0, expectedRate > 0.0 ? expectedRate : 96000.0);
    // At 48000 Hz each second of room takes 192000 floats. Resizing is allowed because stop() has
    // ended both users of the rings.
    frames.setCapacity((size_t)(ringSeconds * rate) * floatsPerFrame);
    events.setCapacity(16384);
    // The longest block that can be recorded is 8192 samples; pushBlock() refuses a longer one.
    blockFrames.resize((size_t)(8192 * floatsPerFrame));
    {
        const juce::ScopedLock lock(failureLock);
        failure.clear();
        failureSaid = false;
    }
    folder = newFolder;
    samplesRecorded.store(0);
    droppedCycles.store(0);
    audioFailure.store(noFailure);
    expectedVersion.store(loopVersion);
    expectedLayers.store(0);
    begun = false;
    writer = std::make_unique<Writer>(*this, std::move(timeline));
    // Comes after all the setup: once the audio thread sees armed, it may use everything set
    // above. Blocks pushed before the thread is up wait in the rings.
    phase.store(Phase::armed);
    writer->startThread();
    return {};
}

// Does nothing without a writer. Otherwise it returns when the files are closed, which takes as
// long as the disk needs for what is still queued.
void GigRecorder::stop()
{
    if (writer == nullptr)
        return;
    if (phase.load() != Phase::failed)
        phase.store(Phase::closing);
    // recordBlock() raises audioInside and then reads the phase; here the phase is set and then
    // audioInside read. So either this loop sees the block under way, or that block sees the new
    // phase and pushes nothing.
    while (audioInside.load())
        std::this_thread::yield();
    writer->signalThreadShouldExit();
    writer->notify();
    // A negative timeout waits without limit; a thread killed midway would leave the files without
    // their ending.
    writer->stopThread(-1);
    writer.reset();
    phase.store(Phase::off);
}

bool GigRecorder::isRecording() const noexcept
{
    const auto p = phase.load();
    return p == Phase::armed || p == Phase::running;
}

// Keeps the first reason; later ones are often just its consequence. It takes a lock and handles
// strings, so the audio thread uses failOnAudioThread() instead.
void GigRecorder::fail(const juce::String& why)
{
    const juce::ScopedLock lock(failureLock);
    if (failure.isEmpty())
        failure = why;
    phase.store(Phase::failed);
}

// Turns the audio thread's failure code into words the first time someone asks, unless a reason is
// already set.
juce::String GigRecorder::failureText()
{
    const juce::ScopedLock lock(failureLock);
    if (failure.isEmpty() && audioFailure.load() == fellBehind)
        failure = "the disk fell behind by more than " + juce::String(ringSeconds, 0) + " seconds";
    if (failure.isEmpty() && audioFailure.load() == rateChanged)
        failure = "the audio came back at another sample rate, and a recording keeps one";
    return failure;
}

// Hands out each recording's failure once; further calls return an empty string until start()
// clears the flag.
juce::String GigRecorder::takeFailure()
{
    const auto why = failureText();
    const juce::ScopedLock lock(failureLock);
    if (why.isEmpty() || failureSaid)
        return {};
    failureSaid = true;
    return "The gig recording stopped: " + why +
           ". The audio goes on; what was recorded until "
           "then is in " +
           folder.getFullPathName() + ".";
}

void GigRecorder::failOnAudioThread(int why) noexcept
{
    // The reason goes in before the phase, so whoever sees failed also finds why.
    audioFailure.store(why);
    phase.store(Phase::failed);
}

void GigRecorder::deviceStarted(double sampleRate, int blockSize) noexcept
{
    deviceRate = sampleRate;
    deviceBlock = blockSize;
    // Held until a block has been pushed, so a start between blocks is not lost.
    startPending = true;
    blocksSinceStart = 0;
}

void GigRecorder::deviceStopped() noexcept
{
    stopPending = true;
}

// Stamps the event with the block's first sample and leaves c at 0; events that need an offset or
// c are filled in by hand.
void GigRecorder::addEvent(Event::Kind kind, int a, int b, double value) noexcept
{
    if (numBlockEvents < blockEvents.size())
        blockEvents[numBlockEvents++] = {sample, kind, a, b, 0, value};
}

// True at the one block where an armed recording begins. Meant for every block, as it also counts
// them since the device start.
bool GigRecorder::beginsHere(const LooperPort& looper) noexcept
{
    const bool firstBlockSinceStart = blocksSinceStart++ == 0;
    if (phase.load(std::memory_order_acquire) != Phase::armed || begun)
        return false;
    const auto state = looper.getCurrentState();
    const auto version = expectedVersion.load(std::memory_order_acquire);
    // An odd version means the layers are being changed. With 6 expected, 6 may begin; 8 may begin
    // only if no layers were expected and the loop has none.
    const bool loopKept =
        (version & 1u) == 0 && (looper.getLayersVersion() == version ||
                                (expectedLayers.load() == 0 && looper.getCurrentLayerCount() == 0));
    if (state == LoopState::recording || state == LoopState::overdubbing || !loopKept)
        return false;
    begun = true;
    // Only the very first block after a start finds the stages as a replay's
    // start makes them.
    joining = !(startPending && firstBlockSinceStart);
    // Saved now, because takeBlock() runs when the block's output exists and the loop may have
    // moved on.
    loopStateAtStart = state;
    loopLengthAtStart = looper.getLoopLength();
    loopPositionAtStart = looper.getPosition();
    layersAtStart = looper.getCurrentLayerCount();
    return true;
}

// Lists the whole state at sample 0, so that a replay depends on nothing from before the
// recording.
void GigRecorder::addOpeningEvents(const LumiroLooperProcessor::BlockReading& reading, bool inputOn,
                                   int numSamples) noexcept
{
    sessionRate = deviceRate;
    addEvent(joining ? Event::Kind::join : Event::Kind::start, deviceBlock, 0, deviceRate);
    if (loopLengthAtStart > 0 && layersAtStart > 0 && numBlockEvents < blockEvents.size())
        blockEvents[numBlockEvents++] = {sample,
                                         Event::Kind::loop,
                                         loopPositionAtStart,
                                         loopLengthAtStart,
                                         layersAtStart,
                                         loopStateAtStart == LoopState::stopped ? 0.0 : 1.0};
    // A start or join line already implies blocks of deviceBlock samples: with 512 there, a first
    // block of 480 needs its own line.
    if (numSamples != deviceBlock)
        addEvent(Event::Kind::block, numSamples);
    for (int i = 0; i < numParameters; ++i)
        addEvent(Event::Kind::param, i, 0, reading.values[(size_t)i]);
    addEvent(Event::Kind::tempo, reading.timing.numerator, reading.timing.denominator,
             reading.timing.bpm);
    addEvent(Event::Kind::input, inputOn ? 1 : 0);
}

// Adds only what differs from the last recorded block. The order counts: stop precedes the start
// that follows it, and start precedes the block line that may correct its size.
void GigRecorder::addChangedEvents(const LumiroLooperProcessor::BlockReading& reading, bool inputOn,
                                   int numSamples) noexcept
{
    if (stopPending)
        addEvent(Event::Kind::stop);
    // Reads and zeroes in one step, so cycles counted meanwhile stay for the next block.
    if (const int dropped = droppedCycles.exchange(0); dropped > 0)
        addEvent(Event::Kind::xrun, dropped);
    if (startPending)
    {
        addEvent(Event::Kind::start, deviceBlock, 0, deviceRate);
        lastBlockLength = deviceBlock; // a start sets the block size
    }
    if (numSamples != lastBlockLength)
        addEvent(Event::Kind::block, numSamples);
    // Compares bits, not values: 0.0 and -0.0 count as a change, and an unchanged NaN does not
    // repeat on every block.
    for (int i = 0; i < numParameters; ++i)
        if (std::memcmp(&reading.values[(size_t)i], &lastReading.values[(size_t)i],
                        sizeof(float)) != 0)
            addEvent(Event::Kind::param, i, 0, reading.values[(size_t)i]);
    const auto& t = reading.timing;
    const auto& l = lastReading.timing;
    if (t.bpm != l.bpm || t.numerator != l.numerator || t.denominator != l.denominator)
        addEvent(Event::Kind::tempo, t.numerator, t.denominator, t.bpm);
    if (inputOn != lastInputOn)
        addEvent(Event::Kind::input, inputOn ? 1 : 0);
}

void GigRecorder::recordBlock(const float* const* input, bool inputOn, const float* const* output,
                              int numSamples, const LumiroLooperProcessor::BlockReading& reading,
                              const LooperPort& looper) noexcept
{
    // stop() waits while the audio thread is in here, so the rings are never
    // resized under a push; both sides order their two steps the same way.
    audioInside.store(true);
    takeBlock(input, inputOn, output, numSamples, reading, looper);
    audioInside.store(false);
}

void GigRecorder::takeBlock(const float* const* input, bool inputOn, const float* const* output,
                            int numSamples, const LumiroLooperProcessor::BlockReading& reading,
                            const LooperPort& looper) noexcept
{
    const auto p = phase.load();
    if ((p != Phase::armed && p != Phase::running) || numSamples <= 0)
        return;

    if (p == Phase::armed && !begun)
        return; // waits for a block where it can begin (see beginsHere())
    numBlockEvents = 0;
    if (p == Phase::armed)
    {
        sample = 0;
        addOpeningEvents(reading, inputOn, numSamples);
    }
    else
    {
        if (startPending && deviceRate != sessionRate)
        {
            // One session keeps one rate: a device that came back at another
            // one ends it.
            failOnAudioThread(rateChanged);
            return;
        }
        addChangedEvents(reading, inputOn, numSamples);
    }
    // A running total. The first recorded block only takes it as the baseline; later ones report
    // the growth, capped to fit an int.
    const auto lost = looper.getSamplesLostToLateMemory();
    if (p == Phase::running && lost > lostBefore)
        addEvent(Event::Kind::late, (int)std::min<std::int64_t>(lost - lostBefore, 1 << 30));
    lostBefore = lost;
    // Landings carry an offset into the block: offset 100 in a block starting at 48000 is written
    // at 48100.
    for (int i = 0; i < looper.getNumLandings(); ++i)
    {
        const auto& landing = looper.getLanding(i);
        if (numBlockEvents >= blockEvents.size())
            break;
        // Only one loaded loop is on its way at a time: this is the latest.
        if (landing.command == LoopCommand::load)
            blockEvents[numBlockEvents++] = {sample + landing.offset,
                                             Event::Kind::load,
                                             (int)looper.getLoadsLanded(),
                                             0,
                                             0,
                                             0.0};
        else
            blockEvents[numBlockEvents++] = {
                sample + landing.offset, Event::Kind::press, (int)landing.command, 0, 0, 0.0};
    }

    // A block that does not fit ends the recording, since leaving it out would shift all later
    // samples against the timeline.
    if (!pushBlock(input, output, numSamples))
    {
        failOnAudioThread(fellBehind);
        return;
    }
    // Cleared only after the push, when their events are in the ring.
    startPending = stopPending = false;
    lastReading = reading;
    lastInputOn = inputOn;
    lastBlockLength = numSamples;
    sample += numSamples;
    samplesRecorded.store(sample, std::memory_order_relaxed);
    if (p == Phase::armed)
    {
        auto expected = Phase::armed;
        // stop() may have set closing during this block; a plain store would overwrite it with
        // running.
        phase.compare_exchange_strong(expected, Phase::running);
    }
}

// Puts the block in whole or not at all. Room is checked in both rings before either push, and the
// reader can only add to it, so the pushes cannot fail halfway.
bool GigRecorder::pushBlock(const float* const* input, const float* const* output,
                            int numSamples) noexcept
{
    const size_t floats = (size_t)numSamples * floatsPerFrame;
    if (floats > blockFrames.size() || events.freeSpace() < numBlockEvents ||
        frames.freeSpace() < floats)
        return false;
    for (int i = 0; i < numSamples; ++i)
    {
        float* frame = blockFrames.data() + (size_t)i * floatsPerFrame;
        for (int c = 0; c < 2; ++c)
        {
            // A missing input channel is recorded as silence; output needs both channels.
            frame[c] = input[c] != nullptr ? input[c][i] : 0.0f;
            frame[2 + c] = output[c][i];
        }
    }
    // Events go first, so that the one that opens the files is there before the samples it is
    // needed for.
    events.push(blockEvents.data(), numBlockEvents);
    frames.push(blockFrames.data(), floats);
    return true;
}

} // namespace lumiro
