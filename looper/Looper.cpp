#include "looper/Looper.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

#include "dsp/Choices.h"
#include "dsp/Headroom.h"
#include "looper/LoopConversion.h"

namespace
{
// How long memory may be late without losing what is played meanwhile: two
// seconds, and at the highest rates what fits in 2 MiB of stereo, so that an
// instance that has not recorded stays small. Even then the staging lasts far
// longer than making a first take of a minute takes.
constexpr double stagingSeconds = 2.0;
constexpr int maxStagingSamples = 1 << 18;

int samplesIn(double seconds, double sampleRate)
{
    const double n = sampleRate * seconds;
    if (!(n > 0.0))
        return 0;
    return static_cast<int>(std::min(n, static_cast<double>(std::numeric_limits<int>::max())));
}
} // namespace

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
    maxLoopSamples = channels > 0 ? samplesIn(60.0, newSampleRate) : 0;
    memory.reset(channels, maxLoopSamples);
    shownMaxLoopSamples.store(maxLoopSamples);

    sources.assign(static_cast<size_t>(channels) * maxLoopLayers, nullptr);
    numSources = 0;
    try
    {
        stage.setSize(channels, std::min({maxLoopSamples, samplesIn(stagingSeconds, sampleRate),
                                          maxStagingSamples}));
        stageSamples = stage.getNumSamples();
    }
    catch (const std::exception&)
    {
        stageSamples = 0;
    }

    queue.reset();
    blockStart = 0;
    nextBlockStart.store(0);
    delete incoming.exchange(nullptr); // its command was dropped with the queue
    installCarried(carried);
    tellMemory();
    endLayerChange();
}

Looper::Carried Looper::carryLoop(double newSampleRate, int newNumChannels)
{
    Carried carried;
    const int newMaxSamples = samplesIn(60.0, newSampleRate);
    if (maxLoopSamples <= 0 || newMaxSamples <= 0 || newNumChannels <= 0)
        return carried;
    keepLoop();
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
    carried.position = (int)(std::llround((double)playPosition * length / loopLength) % length);
    // A pass a waiting press opened has recorded nothing yet.
    carried.state = state == LoopState::Stopped ? LoopState::Stopped : LoopState::Playing;
    return carried;
}

bool Looper::restoreLoop(const std::vector<juce::AudioBuffer<float>>& source, int sourceLength,
                         double layersRate, int position, LoopState newState)
{
    if (maxLoopSamples <= 0 || source.empty() || (int)source.size() > maxLoopLayers ||
        sourceLength < 1 || !(layersRate > 0.0))
        return false;
    const int length = loop_conversion::lengthAt(sourceLength, layersRate, sampleRate);
    if (length < 1 || length > maxLoopSamples)
        return false;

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
    carried.position =
        (int)(std::llround((double)std::max(0, position) * length / sourceLength) % length);
    carried.state = newState == LoopState::Stopped ? LoopState::Stopped : LoopState::Playing;

    beginLayerChange();
    resetLoop();
    installCarried(carried);
    tellMemory();
    endLayerChange();
    return true;
}

void Looper::installCarried(Carried& carried)
{
    if (carried.layers.empty() || maxLoopSamples <= 0)
        return;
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
    if (!pressesWaited && (state == LoopState::Recording || state == LoopState::Overdubbing))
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
    timing = newTiming;
    loopBarsIndex = newLoopBarsIndex;
    loopSyncOn = newLoopSyncOn;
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

    const bool recording = state == LoopState::Recording;
    shownPosition.store(recording ? recordPosition : playPosition, std::memory_order_relaxed);
    shownTakeFull.store(recording && recordPosition >= maxLoopSamples, std::memory_order_relaxed);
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

// ---------------------------------------------------------------------------
// Loop files

bool Looper::copyLayers(std::vector<juce::AudioBuffer<float>>& out)
{
    std::uint32_t version = 0;
    return copyLayers(out, version);
}

bool Looper::copyLayers(std::vector<juce::AudioBuffer<float>>& out, std::uint32_t& copiedVersion)
{
    const LoopMemory::FreesHeld held(memory);

    std::array<const LoopLayer*, maxLoopLayers> list{};
    int count = 0;
    int length = 0;
    for (int attempt = 0;; ++attempt)
    {
        const auto version = layersVersion.load(std::memory_order_acquire);
        if ((version & 1u) == 0)
        {
            count = std::clamp(shownLayerCount.load(std::memory_order_relaxed), 0, maxLoopLayers);
            length = shownListLength.load(std::memory_order_relaxed);
            for (int i = 0; i < count; ++i)
                list[static_cast<size_t>(i)] =
                    shownLayerList[static_cast<size_t>(i)].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (layersVersion.load(std::memory_order_relaxed) == version)
            {
                copiedVersion = version;
                break;
            }
        }
        if (attempt == 1000)
            return false;
        std::this_thread::yield();
    }

    if (count == 0 || length <= 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (list[static_cast<size_t>(i)] == nullptr)
            return false; // still in the staging buffer

    std::vector<juce::AudioBuffer<float>> copies;
    try
    {
        for (int i = 0; i < count; ++i)
        {
            const LoopLayer& layer = *list[static_cast<size_t>(i)];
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
        if (!incoming.compare_exchange_strong(none, layer.get()))
            return false; // another loaded loop is still on its way

        LoopStep step;
        if (enqueue(LoopCommand::load, 0, step) && step.action == LoopStep::Action::load)
        {
            layer.release(); // the audio thread owns it now
            memory.wake();
            return true;
        }
        incoming.store(nullptr);
    }
    catch (const std::exception&)
    {
    }
    return false;
}

// ---------------------------------------------------------------------------
// Message thread

void Looper::command(LoopCommand command) noexcept
{
    // Posted straight away, so it lands at the next block's start whatever
    // came before: memory a command finds missing is made on the memory
    // thread while the staging buffer keeps what is played meanwhile.
    if (post(command, 0))
        memory.wake();
}

// ---------------------------------------------------------------------------
// Audio thread: commands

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
    state = step.state;
    shownLoopLength.store(loopLength);
    tellMemory();
    endLayerChange();
}

void Looper::startTake() noexcept
{
    recordPosition = 0;
    if (take == nullptr)
        take = memory.readyTake();
    if (take == nullptr)
        take = waitForTake();
    if (take == nullptr && staged.kind == Staged::Kind::none)
        staged = {Staged::Kind::take, 0, 0, -1};
}

void Looper::closeTake() noexcept
{
    loopLength = loopLengthFor(recordPosition);
    playPosition = 0;

    // The take's memory becomes the first layer; where the loop is longer
    // than the take it holds the zeros it was made with.
    layers[0] = take;
    take = nullptr;
    if (layers[0] == nullptr && staged.kind == Staged::Kind::take && staged.layerIndex < 0)
        staged.layerIndex = 0;
    numLayers = 1;
    rebuildSources();
}

void Looper::dropTake() noexcept
{
    if (take != nullptr)
    {
        take->samplesToZero = recordPosition;
        memory.release(take);
        take = nullptr;
    }
    if (staged.kind == Staged::Kind::take && staged.layerIndex < 0)
        staged = {};
}

void Looper::startPass() noexcept
{
    if (loopLength <= 0)
        return; // a loop without length records nothing
    pass = memory.readyPass(loopLength);
    if (pass == nullptr)
        pass = waitForPass();
    if (pass == nullptr && staged.kind == Staged::Kind::none)
        staged = {Staged::Kind::pass, playPosition, 0, -1};
}

void Looper::closePass() noexcept
{
    const int index = numLayers;
    layers[static_cast<size_t>(index)] = pass;
    pass = nullptr;
    if (layers[static_cast<size_t>(index)] == nullptr && staged.kind == Staged::Kind::pass &&
        staged.layerIndex < 0)
        staged.layerIndex = index;
    ++numLayers;
    rebuildSources();
}

void Looper::dropNewest() noexcept
{
    const int index = --numLayers;
    memory.release(layers[static_cast<size_t>(index)]);
    layers[static_cast<size_t>(index)] = nullptr;
    if (staged.layerIndex == index)
        staged = {};

    if (numLayers == 0)
    {
        // The open pass goes with the last layer.
        memory.release(pass);
        pass = nullptr;
        staged = {};
        loopLength = 0;
        playPosition = 0;
        memory.dropAllPasses();
    }
    rebuildSources();
}

void Looper::loadIncoming() noexcept
{
    resetLoop();
    LoopLayer* loaded = incoming.exchange(nullptr);
    if (loaded == nullptr)
        return;
    loadsLanded.fetch_add(1);
    layers[0] = loaded;
    numLayers = 1;
    loopLength = loaded->numSamples();
    rebuildSources();
}

void Looper::beginLayerChange() noexcept
{
    layersVersion.store(layersVersion.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void Looper::endLayerChange() noexcept
{
    for (int i = 0; i < maxLoopLayers; ++i)
        shownLayerList[static_cast<size_t>(i)].store(
            i < numLayers ? layers[static_cast<size_t>(i)] : nullptr, std::memory_order_relaxed);
    shownLayerCount.store(numLayers, std::memory_order_relaxed);
    shownListLength.store(loopLength, std::memory_order_relaxed);
    layersVersion.store(layersVersion.load(std::memory_order_relaxed) + 1,
                        std::memory_order_release);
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
    if (state == LoopState::Recording)
        dropTake();
    staged = {};

    loopLength = 0;
    playPosition = 0;
    recordPosition = 0;
    state = LoopState::Idle;
    shownLoopLength.store(0);
    memory.dropAllPasses();
    rebuildSources();
}

// ---------------------------------------------------------------------------
// Audio thread: samples

void Looper::render(juce::AudioBuffer<float>& buffer, int start, int numSamples, int m) noexcept
{
    if (numSamples <= 0)
        return;
    if (state == LoopState::Recording)
        recordSegment(buffer, start, numSamples, m);
    else if ((state == LoopState::Playing || state == LoopState::Overdubbing) && loopLength > 0)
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
    {
        // What the looper stores stays inside the stages' headroom, so that no
        // sum of layers and passes can overflow, whatever the input.
        for (int c = 0; c < m; ++c)
        {
            float* out = take->channel(c) + recordPosition;
            const float* in = buffer.getReadPointer(c, start);
            for (int s = 0; s < n; ++s)
                out[s] = clampToHeadroom(in[s]);
        }
    }
    else if (staged.kind == Staged::Kind::take && staged.layerIndex < 0)
    {
        stageInput(buffer, start, n, m, recordPosition);
        staged.count = recordPosition + n;
    }
    recordPosition += n;
}

void Looper::playSegment(juce::AudioBuffer<float>& buffer, int start, int numSamples,
                         int m) noexcept
{
    const bool overdubbing = state == LoopState::Overdubbing;
    if (overdubbing && pass == nullptr && staged.kind == Staged::Kind::pass &&
        staged.layerIndex < 0)
    {
        stageInput(buffer, start, numSamples, m, staged.count);
        staged.count += numSamples;
    }

    const int waitingLayer = staged.layerIndex >= 0 ? sourcesBefore(staged.layerIndex) : -1;
    for (int c = 0; c < m; ++c)
    {
        float* data = buffer.getWritePointer(c, start);
        const float* const* layerSamples = sources.data() + static_cast<size_t>(c) * maxLoopLayers;
        float* passSamples = overdubbing && pass != nullptr ? pass->channel(c) : nullptr;
        int p = playPosition;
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
                sum += stagedSample(c, p);
                for (int i = waitingLayer; i < numSources; ++i)
                    sum += layerSamples[i][p];
            }

            const float x = data[s];
            if (passSamples != nullptr)
                passSamples[p] += clampToHeadroom(x);
            data[s] = sum + x;

            ++s;
            if (++p >= loopLength)
                p = 0;
        }
    }

    playPosition =
        static_cast<int>((static_cast<juce::int64>(playPosition) + numSamples) % loopLength);
}

void Looper::mixLayers(float* data, const float* const* layerSamples, float* passSamples,
                       int position) const noexcept
{
    float sum[mixRun] = {};
    for (int i = 0; i < numSources; ++i)
    {
        const float* layer = layerSamples[i] + position;
        for (int j = 0; j < mixRun; ++j)
            sum[j] += layer[j];
    }
    if (passSamples != nullptr)
    {
        float* passHere = passSamples + position;
        for (int j = 0; j < mixRun; ++j)
            passHere[j] += clampToHeadroom(data[j]);
    }
    for (int j = 0; j < mixRun; ++j)
        data[j] = sum[j] + data[j];
}

int Looper::stagedLimit() const noexcept
{
    // A pass stages at most a few rounds of a short loop, so that playing it
    // from the staging buffer stays cheap.
    if (staged.kind == Staged::Kind::pass)
        return static_cast<int>(std::min<juce::int64>(stageSamples, 8 * (juce::int64)loopLength));
    return stageSamples;
}

float Looper::stagedSample(int channel, int position) const noexcept
{
    const int n = std::min(staged.count, stagedLimit());
    const float* in = stage.getReadPointer(channel);
    if (staged.kind == Staged::Kind::take)
        return position < n ? in[position] : 0.0f;

    // What the pass would hold here: the samples played at this position,
    // added in the order played.
    float value = 0.0f;
    const int first = ((position - staged.startPosition) % loopLength + loopLength) % loopLength;
    for (int i = first; i < n; i += loopLength)
        value += in[i];
    return value;
}

int Looper::sourcesBefore(int layerIndex) const noexcept
{
    int count = 0;
    for (int i = 0; i < layerIndex; ++i)
        if (layers[static_cast<size_t>(i)] != nullptr)
            ++count;
    return count;
}

void Looper::stageInput(const juce::AudioBuffer<float>& buffer, int start, int numSamples, int m,
                        int at) noexcept
{
    // Whatever does not fit is lost; the loop stays in time regardless.
    const int n = std::min(numSamples, stagedLimit() - at);
    samplesLost += numSamples - std::max(n, 0);
    if (n <= 0)
        return;
    for (int c = 0; c < numChannels; ++c)
    {
        if (c < m)
        {
            // Stored as the take or the pass would store it.
            float* out = stage.getWritePointer(c, at);
            const float* in = buffer.getReadPointer(c, start);
            for (int s = 0; s < n; ++s)
                out[s] = clampToHeadroom(in[s]);
        }
        else
            juce::FloatVectorOperations::fill(stage.getWritePointer(c, at), 0.0f, n);
    }
}

// ---------------------------------------------------------------------------
// Audio thread: memory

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
        if (staged.kind == Staged::Kind::take)
            placeStagedTake(ready);
        else if (state == LoopState::Recording)
            take = ready;
        else
            memory.release(ready); // its take was undone before it came
    }

    if (loopLength > 0)
        memory.dropPassesShorterThan(loopLength);
    else
        memory.dropAllPasses(); // made for a loop cleared meanwhile
    if (staged.kind == Staged::Kind::pass)
    {
        if (LoopLayer* ready = memory.readyPass(loopLength))
            placeStagedPass(ready);
    }
    else if (state == LoopState::Overdubbing && pass == nullptr && loopLength > 0)
    {
        // A pass that found the staging buffer taken records from here on.
        pass = memory.readyPass(loopLength);
    }

    tellMemory();
}

void Looper::placeStagedTake(LoopLayer* buffer) noexcept
{
    // What was played while the take had no memory, at its places.
    const int n = std::min(staged.count, stagedLimit());
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::copy(buffer->channel(c), stage.getReadPointer(c), n);

    if (staged.layerIndex < 0)
    {
        take = buffer;
    }
    else
    {
        beginLayerChange();
        layers[static_cast<size_t>(staged.layerIndex)] = buffer;
        rebuildSources();
        endLayerChange();
    }
    staged = {};
}

void Looper::placeStagedPass(LoopLayer* buffer) noexcept
{
    // Added in the order played, as the pass would have added them.
    const int n = std::min(staged.count, stagedLimit());
    for (int c = 0; c < numChannels; ++c)
    {
        float* out = buffer->channel(c);
        const float* in = stage.getReadPointer(c);
        int p = staged.startPosition % loopLength;
        for (int i = 0; i < n; ++i)
        {
            out[p] += in[i];
            if (++p >= loopLength)
                p = 0;
        }
    }

    if (staged.layerIndex < 0)
    {
        pass = buffer;
    }
    else
    {
        beginLayerChange();
        layers[static_cast<size_t>(staged.layerIndex)] = buffer;
        rebuildSources();
        endLayerChange();
    }
    staged = {};
}

void Looper::rebuildSources() noexcept
{
    numSources = 0;
    for (int i = 0; i < numLayers; ++i)
    {
        const LoopLayer* layer = layers[static_cast<size_t>(i)];
        if (layer == nullptr)
            continue;
        for (int c = 0; c < numChannels; ++c)
            sources[static_cast<size_t>(c) * maxLoopLayers + static_cast<size_t>(numSources)] =
                layer->audio.getReadPointer(c);
        ++numSources;
    }
}

void Looper::tellMemory() noexcept
{
    // A take is made only for one that records, or has closed, without
    // memory; ready passes only while there is a loop to overdub.
    const bool takeMissing =
        take == nullptr && (state == LoopState::Recording || staged.kind == Staged::Kind::take);
    memory.want(takeMissing && maxLoopSamples > 0, loopLength);
}

int Looper::loopLengthFor(int takeLength) const noexcept
{
    // A signature without a note value has no bar length: the take keeps its own length.
    const double bar = timing.denominator != 0 ? timing.numerator * (60.0 / timing.bpm) *
                                                     (4.0 / timing.denominator) * sampleRate
                                               : 0.0;
    const bool sync = loopSyncOn && timing.bpm > 0.0 && bar > 1.0 && std::isfinite(bar);

    if (!sync)
        return std::min(std::max(takeLength, 1), maxLoopSamples);

    double target = bar;
    switch (loopBarsIndex)
    {
    case (int)LoopBars::nearest:
        target = bar * std::max(std::round(takeLength / bar), 1.0);
        break;
    case (int)LoopBars::twoBars:
        target = bar * 2.0;
        break;
    case (int)LoopBars::fourBars:
        target = bar * 4.0;
        break;
    case (int)LoopBars::eightBars:
        target = bar * 8.0;
        break;
    default: // one bar, and any index off the choices
        break;
    }

    const double rounded = std::round(target);
    if (rounded <= 0.0)
        return 1;
    return static_cast<int>(std::min(rounded, static_cast<double>(maxLoopSamples)));
}
