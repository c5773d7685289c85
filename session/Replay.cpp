/*
 * Plays a session's input through a processor again, block by block, and reports where the result
 * differs from the recorded output. plan() merges the timeline's presses with those in the options
 * and resets the cursors nextEvent, nextPress and nextChange. run() then repeats one step: apply
 * the events and changes due at the position, work out how far the block may reach, post its
 * presses, process it and compare it. The cursors only move forward, so events, presses and
 * changes all have to be sorted by sample. Problems and figures gather in result, which run()
 * clears at its start.
 */
#include "session/Replay.h"

#include <algorithm>
#include <cstring>

#include "session/GigFormat.h"
#include "session/SessionLoop.h"

namespace lumiro
{
namespace
{
using Kind = GigEvent::Kind;

// Lines after which the processor may read something else, so a block ends
// before them. Presses land inside a block; an xrun changed nothing the
// processor got.
bool endsBlock(Kind kind)
{
    // A load line is not among the exceptions, so a new block starts at its sample.
    return kind != Kind::press && kind != Kind::xrun && kind != Kind::sync && kind != Kind::late;
}

bool sameBits(const float* a, const float* b, int n)
{
    // Compares bits, not values: 0.0 and -0.0 count as different, and two identical NaN patterns
    // as the same.
    return std::memcmp(a, b, sizeof(float) * (size_t)n) == 0;
}
} // namespace

juce::Optional<juce::AudioPlayHead::PositionInfo> Replay::PlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm(bpm);
    info.setTimeSignature(TimeSignature{numerator, denominator});
    info.setTimeInSamples(sample);
    info.setTimeInSeconds((double)sample / sampleRate);
    info.setIsPlaying(true);
    return info;
}

Replay::Replay(GigSession& s, LumiroLooperProcessor& p) : session(s), processor(p) {}

void Replay::plan(const ReplayOptions& options)
{
    // Presses are kept apart from the other events because they land inside a block. The sort is
    // stable, so at the same sample a press of the timeline comes before one from the options.
    presses.clear();
    for (const auto& e : session.getEvents())
        if (e.kind == Kind::press)
            presses.push_back({e.sample, e.command});
        else if (e.kind == Kind::load)
            presses.push_back({e.sample, LoopCommand::load, e.count});
    presses.insert(presses.end(), options.presses.begin(), options.presses.end());
    std::stable_sort(presses.begin(), presses.end(),
                     [](const auto& a, const auto& b) { return a.sample < b.sample; });

    changes = options.changes;
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.sample < b.sample; });

    // Holds the sample from which the options, not the timeline, decide a parameter. changes is
    // sorted, so the first entry for a name is its earliest: with a change at 1000, a param line
    // at 999 still applies and one at 1000 does not. A setting takes over from -1, before any
    // timeline sample, so no param line reaches that parameter.
    takenFrom.clear();
    for (const auto& c : changes)
        if (!takenFrom.count(c.assignment.id))
            takenFrom[c.assignment.id] = c.sample;
    for (const auto& s : options.settings)
        takenFrom[s.id] = -1;

    // Zero means that the recorded block sizes are followed; applyEvent() and start() test for it.
    fixedBlockSize = options.blockSize;
    nextEvent = nextPress = nextChange = 0;
    started = false;
    inputOn = true;
}

Replay::Result Replay::run(const ReplayOptions& options, const BlockSink& sink)
{
    result = {};
    result.problems = session.getProblems();
    if (!session.canReplay())
        return result;

    plan(options);
    auto end = session.getLength();
    // An end beyond the session is pulled back to its length, and a negative one to 0, which runs
    // no block.
    if (options.endSample)
        end = std::clamp<juce::int64>(*options.endSample, 0, end);

    processor.setNonRealtime(true);
    processor.setPlayHead(&playHead);
    for (const auto& s : options.settings)
        s.apply(processor.apvts);
    // The first entry, so that states.back() is valid wherever a later change of state is looked
    // for.
    result.states.push_back({0, processor.looperPort().getLoopState()});
    result.compared = session.getOutput() != nullptr;

    juce::int64 position = 0;
    // The order matters: once everything due at position is applied, the next event and the next
    // change lie beyond it, so blockLength() returns at least 1 and the loop moves on.
    while (position < end && applyEventsAt(position))
    {
        applyChangesAt(position);
        const int length = blockLength(position, end);
        if (!processBlock(position, length, sink))
            break;
        position += length;
    }
    result.samples = position;
    collectXruns();
    // The processor belongs to the caller and may outlive playHead, so it must not keep the
    // pointer.
    processor.setPlayHead(nullptr);
    return result;
}

// Carries out the timeline up to `position`; false when nothing can be
// processed from there (the audio never started, or stopped for good).
bool Replay::applyEventsAt(juce::int64 position)
{
    const auto& events = session.getEvents();
    bool stopped = false;
    for (; nextEvent < events.size() && events[nextEvent].sample <= position; ++nextEvent)
    {
        const auto& e = events[nextEvent];
        // The last stop, start or join up to position decides: a stop and then a start, both at
        // 48000, leave stopped false.
        stopped =
            (stopped || e.kind == Kind::stop) && e.kind != Kind::start && e.kind != Kind::join;
        applyEvent(e);
    }
    // Looks only at events not yet applied. While a start or join still lies ahead, a stop does
    // not end the replay.
    const bool startsAgain = std::any_of(events.begin() + (std::ptrdiff_t)nextEvent, events.end(),
                                         [](const GigEvent& e)
                                         { return e.kind == Kind::start || e.kind == Kind::join; });
    if (!started || (stopped && !startsAgain))
    {
        result.problems.add("the audio " + juce::String(started ? "stops" : "does not start") +
                            " at " + session.timeText(position) +
                            " and does not start again: " + "the replay ends there");
        return false;
    }
    return true;
}

void Replay::applyEvent(const GigEvent& e)
{
    switch (e.kind)
    {
    case Kind::start:
    case Kind::join:
        start(e);
        break;
    case Kind::loop:
        restoreLoop(e);
        break;
    case Kind::block:
        // The grid of block ends begins afresh at this line. With a fixed size from the options,
        // the recorded sizes are ignored.
        if (fixedBlockSize == 0)
        {
            gridOrigin = e.sample;
            gridSize = e.blockSize;
        }
        break;
    case Kind::param:
        // The very float the processor read live, not a round trip through
        // the parameter's normalised range.
        if (const auto taken = takenFrom.find(e.id);
            taken == takenFrom.end() || e.sample < taken->second)
            processor.apvts.getRawParameterValue(e.id)->store(e.value);
        break;
    case Kind::tempo:
        playHead.bpm = e.bpm;
        playHead.numerator = e.numerator;
        playHead.denominator = e.denominator;
        break;
    case Kind::input:
        inputOn = e.on;
        break;
    // Presses and loads went into presses in plan(), applyEventsAt() looks at stop, and
    // collectXruns() gathers xrun and late.
    case Kind::session:
    case Kind::press:
    case Kind::stop:
    case Kind::xrun:
    case Kind::sync:
    case Kind::late:
    case Kind::load:
    case Kind::end:
    case Kind::error:
    case Kind::count:
        break;
    }
}

// The device (re)starts: the same processor is prepared again, as live, so
// the loop carries over.
void Replay::start(const GigEvent& e)
{
    const int block = fixedBlockSize > 0 ? fixedBlockSize : e.blockSize;
    processor.setPlayConfigDetails(gig_format::channels, gig_format::channels, e.rate, block);
    processor.prepareToPlay(e.rate, block);
    playHead.sampleRate = e.rate;
    gridOrigin = e.sample;
    gridSize = block;
    started = true;
    // A restart closes an open take or overdub pass.
    if (const auto state = processor.looperPort().getLoopState();
        state != result.states.back().state)
        result.states.push_back({e.sample, state});
}

// The loop the recording began with, from the layers kept beside it.
void Replay::restoreLoop(const GigEvent& e)
{
    std::vector<juce::AudioBuffer<float>> layers;
    const auto folder = session.getFolder().getChildFile(gig_format::loopAtStartFolder);
    juce::String problem;
    if (!readLayers(folder, e.layers, e.length, layers, problem) ||
        !processor.looperPort().restoreLoop(layers, e.length, session.getSampleRate(), e.position,
                                            e.playing ? LoopState::playing : LoopState::stopped))
    {
        result.problems.add("the loop the recording began with is missing (" +
                            (problem.isNotEmpty() ? problem : juce::String("it does not fit")) +
                            "): the replay begins without it");
        return;
    }
    if (const auto state = processor.looperPort().getLoopState();
        state != result.states.back().state)
        result.states.push_back({e.sample, state});
}

// A loop loaded from a file lands at the start of a block, as it did live.
void Replay::loadLoop(const ReplayOptions::Press& press)
{
    const auto folder = session.getFolder().getChildFile(gig_format::loadsFolder);
    const auto file = folder.getChildFile("load-" + juce::String(press.load) + ".wav");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    juce::AudioBuffer<float> loop;
    if (reader != nullptr && reader->lengthInSamples > 0)
    {
        loop.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read(&loop, 0, loop.getNumSamples(), 0, true, true);
    }
    if (reader == nullptr || !processor.looperPort().loadLoop(loop))
        result.problems.add("the loop loaded at " + session.timeText(press.sample) +
                            " is missing or does not fit (" + file.getFileName() +
                            "): the replay differs from there");
}

void Replay::applyChangesAt(juce::int64 position)
{
    for (; nextChange < changes.size() && changes[nextChange].sample <= position; ++nextChange)
        changes[nextChange].assignment.apply(processor.apvts);
}

int Replay::blockLength(juce::int64 position, juce::int64 end) const
{
    // The next grid line strictly after position, counted from gridOrigin. With origin 1000 and
    // size 512, position 1600 gives 1000 + (600 / 512 + 1) * 512 = 2024, a block of 424 samples.
    // Position 1512, itself on the grid, also gives 2024, a full block.
    auto next = std::min(end, gridOrigin + ((position - gridOrigin) / gridSize + 1) * gridSize);
    const auto& events = session.getEvents();
    for (auto i = nextEvent; i < events.size() && events[i].sample < next; ++i)
        if (endsBlock(events[i].kind))
            next = events[i].sample;
    if (nextChange < changes.size())
        next = std::min(next, changes[nextChange].sample);
    return (int)(next - position);
}

void Replay::pressButtons(juce::int64 position, int length)
{
    // Offsets count from the block's start: a press at 1700 in a block from 1600 is posted with
    // 100. A load goes straight to the looper instead, before the block is processed.
    for (; nextPress < presses.size() && presses[nextPress].sample < position + length; ++nextPress)
    {
        const auto& press = presses[nextPress];
        if (press.command == LoopCommand::load)
            loadLoop(press);
        else if (!processor.looperPort().post(press.command, (int)(press.sample - position)))
            result.problems.add("the press at " + session.timeText(press.sample) +
                                " came with too many others and was dropped");
        // What the looper shows is its state once the posted commands are carried out.
        if (const auto state = processor.looperPort().getLoopState();
            state != result.states.back().state)
            result.states.push_back({press.sample, state});
    }
}

bool Replay::processBlock(juce::int64 position, int length, const BlockSink& sink)
{
    input.setSize(gig_format::channels, length, false, false, true);
    output.setSize(gig_format::channels, length, false, false, true);
    // With the input off the processor gets this silence, since the read below is then not tried.
    input.clear();
    if (inputOn && !session.getInput()->read(&input, 0, length, position, true, true))
    {
        result.problems.add(juce::String(gig_format::inputFile) + " cannot be read at " +
                            session.timeText(position) + ": the replay ends there");
        return false;
    }
    // processBlock() works in place, so it gets a copy and the input stays intact for the sink.
    for (int c = 0; c < gig_format::channels; ++c)
        output.copyFrom(c, 0, input, c, 0, length);

    // Posted before processBlock(), so that they land in this block.
    pressButtons(position, length);
    playHead.sample = position;
    juce::MidiBuffer midi;
    processor.processBlock(output, midi);

    compare(position, length);
    return !sink || sink(input, output, position);
}

void Replay::compare(juce::int64 position, int length)
{
    auto* reader = session.getOutput();
    // Only as much as the recorded output holds: with 1000 frames, position 900 and length 256
    // give n = 100, and from position 1000 on n is 0.
    const int n = (int)juce::jlimit<juce::int64>(0, length, session.getOutputSamples() - position);
    if (reader == nullptr || n == 0)
        return;
    recorded.setSize(gig_format::channels, n, false, false, true);
    // A failed read is compared as silence rather than with leftovers of an earlier block.
    if (!reader->read(&recorded, 0, n, position, true, true))
        recorded.clear();
    for (int i = 0; i < n; ++i)
    {
        // Counted in frames: two channels that differ at the same sample add 1, not 2.
        bool same = true;
        for (int c = 0; c < gig_format::channels; ++c)
            same = same && sameBits(output.getReadPointer(c, i), recorded.getReadPointer(c, i), 1);
        if (same)
            continue;
        ++result.differingSamples;
        if (result.firstDifference < 0)
            result.firstDifference = position + i;
        result.lastDifference = position + i;
    }
    result.comparedSamples += n;
}

void Replay::collectXruns()
{
    // Only the first late line within the replayed samples is told, since the replay may differ
    // from there on anyway.
    bool lateSaid = false;
    for (const auto& e : session.getEvents())
    {
        if (e.kind == Kind::xrun && e.sample <= result.samples)
            result.xruns.push_back({e.sample, e.count});
        // Live, the looper kept in time without what did not fit its staging
        // buffer; the replay waits for the memory and keeps it all.
        if (e.kind == Kind::late && e.sample <= result.samples && !lateSaid)
        {
            result.problems.add("live, the loop's memory came late at " +
                                session.timeText(e.sample) + " and " + juce::String(e.count) +
                                " samples could not be kept in the loop; the replay keeps them, "
                                "so it may differ from there");
            lateSaid = true;
        }
    }
}

} // namespace lumiro
