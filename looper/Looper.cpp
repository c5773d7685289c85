#include "looper/Looper.h"

#include <algorithm>

namespace lumiro
{
// What callers call: preparing the loop, posting commands to the queue, and
// each block split where the commands it holds land.

Looper::Looper() = default;

Looper::~Looper()
{
    delete take;
    delete pass;
    for (LoopLayer* layer : layers)
        delete layer;
    delete incoming.load();
}

void Looper::prepare(double newSampleRate, int newNumChannels)
{
    const int channels = std::max(0, newNumChannels);
    if (newSampleRate == sampleRate && channels == numChannels && maxLoopSamples > 0)
    {
        keepLoop();
        return;
    }

    Carried carried = carryLoop(newSampleRate, channels);

    // The audio thread is still: what the loop held goes to the memory
    // thread, whose reset frees it.
    beginLayerChange();
    resetLoop();
    memory.release(take);
    take = nullptr;

    sampleRate = newSampleRate;
    numChannels = channels;
    maxLoopSamples = channels > 0 ? samplesIn(maxLoopSeconds, newSampleRate) : 0;
    memory.reset(channels, maxLoopSamples);
    shownMaxLoopSamples.store(maxLoopSamples);

    mixer.prepare(channels);
    staging.prepare(channels, sampleRate, maxLoopSamples);

    queue.reset();
    blockStart = 0;
    nextBlockStart.store(0);
    delete incoming.exchange(nullptr); // its command was dropped with the queue
    installCarried(carried);
    tellMemory();
    endLayerChange();
}

void Looper::keepLoop() noexcept
{
    // A host re-activates at the same rate (a buffer size change, a bypass, a
    // device restart): the loop is the performer's data, so it stays, with its
    // memory. Presses still waiting land now, where the audio resumes.
    // Without them, an open take or pass closes there, holding what was
    // recorded until the audio stopped, as REC would close it.
    CommandQueue::Event event;
    bool pressesWaited = false;
    while (queue.peek(event))
    {
        queue.pop();
        apply(event.command);
        pressesWaited = true;
    }
    if (!pressesWaited && (state == LoopState::recording || state == LoopState::overdubbing))
    {
        LoopStep step;
        if (enqueue(LoopCommand::record, 0, step) && queue.peek(event))
        {
            queue.pop();
            apply(event.command);
        }
    }
}

void Looper::updateParameters(const HostTiming& newTiming, int newLoopBarsIndex, bool newLoopSyncOn)
{
    sync = {newTiming, newLoopBarsIndex, newLoopSyncOn};
}

void Looper::process(juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    const int m = std::min(buffer.getNumChannels(), numChannels);
    // A command posted from now on counts its offset from the next block.
    const std::int64_t blockEnd = blockStart + numSamples;
    nextBlockStart.store(blockEnd);
    adoptReadyMemory();

    int done = 0;
    numLandings = 0;
    CommandQueue::Event event;
    while (queue.peek(event) && event.dueSample < blockEnd)
    {
        const int at = static_cast<int>(std::max<std::int64_t>(done, event.dueSample - blockStart));
        render(buffer, done, at - done, m);
        done = at;
        queue.pop();
        apply(event.command);
        if (numLandings < (int)landings.size())
            landings[(size_t)numLandings++] = {event.command, at};
        adoptReadyMemory();
    }
    render(buffer, done, numSamples - done, m);
    blockStart = blockEnd;

    const bool recording = state == LoopState::recording;
    shownPosition.store(recording ? recordPosition : playPosition, std::memory_order_relaxed);
    shownTakeFull.store(recording && recordPosition >= maxLoopSamples, std::memory_order_relaxed);
}

void Looper::render(juce::AudioBuffer<float>& buffer, int start, int numSamples, int m) noexcept
{
    if (numSamples <= 0)
        return;
    if (state == LoopState::recording)
        recordSegment(buffer, start, numSamples, m);
    else if ((state == LoopState::playing || state == LoopState::overdubbing) && loopLength > 0)
        playSegment(buffer, start, numSamples, m);
}

void Looper::recordSegment(juce::AudioBuffer<float>& buffer, int start, int numSamples,
                           int m) noexcept
{
    // A full take stops growing; the input always passes through.
    const int n = std::min(numSamples, maxLoopSamples - recordPosition);
    if (n <= 0)
        return;

    if (take != nullptr)
        LoopMixer::record(*take, buffer, start, n, m, recordPosition);
    else if (staging.isOpen(LoopStaging::Kind::take))
        staging.stageTake(buffer, start, n, m, recordPosition);
    recordPosition += n;
}

void Looper::playSegment(juce::AudioBuffer<float>& buffer, int start, int numSamples,
                         int m) noexcept
{
    const bool overdubbing = state == LoopState::overdubbing;
    if (overdubbing && pass == nullptr && staging.isOpen(LoopStaging::Kind::pass))
        staging.stagePass(buffer, start, numSamples, m, loopLength);

    const int closed = staging.closedLayer();
    const LoopMixer::Pass mixed{overdubbing ? pass : nullptr,
                                closed >= 0 ? sourcesBefore(closed) : -1};
    mixer.play(buffer, start, numSamples, m, playPosition, loopLength, mixed, staging);

    playPosition =
        static_cast<int>((static_cast<juce::int64>(playPosition) + numSamples) % loopLength);
}

bool Looper::post(LoopCommand command, int sampleOffset) noexcept
{
    // A load carries audio that only loadLoop() hands over.
    if (command == LoopCommand::load)
        return false;
    LoopStep step;
    return enqueue(command, sampleOffset, step);
}

bool Looper::enqueue(LoopCommand command, int sampleOffset, LoopStep& step) noexcept
{
    const std::int64_t due = nextBlockStart.load() + std::max(0, sampleOffset);
    return queue.post(command, due, step);
}

void Looper::command(LoopCommand command) noexcept
{
    // Posted straight away, so it lands at the next block's start whatever
    // came before: memory a command finds missing is made on the memory
    // thread while the staging buffer keeps what is played meanwhile.
    if (post(command, 0))
        memory.wake();
}

void Looper::recordPressed() noexcept
{
    command(LoopCommand::record);
}

void Looper::stopPressed() noexcept
{
    command(LoopCommand::stop);
}

void Looper::undo() noexcept
{
    command(LoopCommand::undo);
}

void Looper::clear() noexcept
{
    command(LoopCommand::clear);
}

LoopState Looper::getLoopState() const
{
    return queue.shownState();
}

int Looper::getNumLayers() const
{
    return queue.shownLayers();
}

int Looper::getLoopLength() const
{
    return shownLoopLength.load();
}

int Looper::getMaxLoopLength() const
{
    return shownMaxLoopSamples.load();
}

} // namespace lumiro
