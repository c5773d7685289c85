/*
 * Runs an input source through the processor in blocks and hands each block, dry and processed, to
 * a sink. render() sorts the timed actions and splits them into parameter changes and presses;
 * then, for each block, it applies the changes that are due, picks a length, posts the presses,
 * reads, processes and calls the sink. The play head is shared state: process() moves it to the
 * block's first sample before the processor runs. setTiming() has to come before render(), which
 * attaches the play head only once.
 */
#include "Renderer.h"

#include <algorithm>

namespace lumiro
{
// An unset tempo or signature is left out of the answer, so the processor can tell "none" from a
// value.
juce::Optional<juce::AudioPlayHead::PositionInfo> Renderer::PlayHead::getPosition() const
{
    PositionInfo info;
    if (bpm)
        info.setBpm(*bpm);
    if (signature)
        info.setTimeSignature(TimeSignature{signature->first, signature->second});
    info.setTimeInSamples(sample);
    info.setTimeInSeconds((double)sample / sampleRate);
    info.setIsPlaying(true);
    return info;
}

Renderer::Renderer(LumiroLooperProcessor& p, double rate, int block, bool vary)
    : processor(p), sampleRate(rate), blockSize(block), varyBlocks(vary)
{
    playHead.sampleRate = rate;
}

void Renderer::setTiming(bool withPlayHead, std::optional<double> bpm,
                         std::optional<std::pair<int, int>> signature)
{
    hasPlayHead = withPlayHead;
    playHead.bpm = bpm;
    playHead.signature = signature;
}

void Renderer::changeParameter(const Action& action)
{
    action.assignment.apply(processor.apvts);
}

void Renderer::pressButtons(std::vector<Action>::const_iterator& next,
                            std::vector<Action>::const_iterator end, juce::int64 position,
                            int length)
{
    // `next` belongs to the caller and carries over between blocks. With position 512 and length
    // 256, a press at 600 gets offset 88; one at 768 waits for the next block, at offset 0.
    for (; next != end && next->sample < position + length; ++next)
    {
        if (!processor.looperPort().post(loopCommandFor(next->command),
                                         (int)(next->sample - position)))
            ++droppedPresses;
        // What the looper shows is its state once the posted commands are carried out.
        if (const auto state = processor.looperPort().getLoopState();
            state != timeline.back().state)
            timeline.push_back({next->sample, state});
    }
}

int Renderer::nextBlockLength(juce::int64 position, juce::int64 total, juce::int64 nextAction)
{
    // For a block size of 256, varied lengths run from 1 to 511. A change at 600 cuts a block
    // starting at 512 to 88 samples. Changes at or before `position` must already be applied, or
    // the length could reach 0 and the render would never advance.
    const int largestBlock = varyBlocks ? 2 * blockSize - 1 : blockSize;
    juce::int64 length = varyBlocks ? 1 + random.nextInt(largestBlock) : blockSize;
    return (int)std::min({length, total - position, nextAction - position});
}

void Renderer::process(juce::AudioBuffer<float>& block, juce::int64 position)
{
    juce::MidiBuffer midi;
    playHead.sample = position;
    const auto start = juce::Time::getHighResolutionTicks();
    processor.processBlock(block, midi);
    processingSeconds +=
        juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start);
}

bool Renderer::render(InputSource& source, juce::int64 total, std::vector<Action> actions,
                      const BlockSink& sink)
{
    // Stable, so actions on the same sample keep the order they were given in. The erase below
    // relies on the sorting.
    std::stable_sort(actions.begin(), actions.end(),
                     [](const Action& a, const Action& b) { return a.sample < b.sample; });
    actions.erase(std::find_if(actions.begin(), actions.end(),
                               [&](const Action& a) { return a.sample >= total; }),
                  actions.end());
    // Parameters are read once per block, so a block is cut where one
    // changes; button presses are events that land on their sample inside a
    // block.
    std::vector<Action> changes, presses;
    for (const auto& a : actions)
        (a.command == RenderOptions::Command::none ? changes : presses).push_back(a);

    const int channels = source.getNumChannels();
    const int largestBlock = varyBlocks ? 2 * blockSize - 1 : blockSize;
    processor.setPlayHead(hasPlayHead ? &playHead : nullptr);
    processor.setRateAndBufferSizeDetails(sampleRate, largestBlock);
    processor.prepareToPlay(sampleRate, largestBlock);
    // Nothing waits on a render: a press that finds the looper's memory not
    // yet made waits for it, so the render is the same whatever the machine's load.
    processor.looperPort().setNonRealtime(true);

    juce::AudioBuffer<float> input(channels, largestBlock), output(channels, largestBlock);
    auto nextChange = changes.cbegin();
    auto nextPress = presses.cbegin();
    juce::int64 position = 0;
    bool ok = true;
    // pressButtons() compares with the last entry, so the timeline must never be empty.
    timeline.assign(1, {0, processor.looperPort().getLoopState()});
    droppedPresses = 0;

    while (ok && position < total)
    {
        for (; nextChange != changes.cend() && nextChange->sample <= position; ++nextChange)
            changeParameter(*nextChange);

        const int length = nextBlockLength(
            position, total, nextChange != changes.cend() ? nextChange->sample : total);
        pressButtons(nextPress, presses.cend(), position, length);
        // Shrinks within the memory already allocated for the largest block.
        input.setSize(channels, length, false, false, true);
        output.setSize(channels, length, false, false, true);
        ok = source.read(input, position, length);
        // Processing is in place, so it works on a copy and the sink still gets the dry input.
        for (int c = 0; c < channels; ++c)
            output.copyFrom(c, 0, input, c, 0, length);
        process(output, position);
        ok = ok && sink(input, output, position);
        position += length;
    }

    // Also reached after a failed read or a stop by the sink. The play head is a member of this
    // object, so the processor must not keep its pointer.
    processor.releaseResources();
    processor.setPlayHead(nullptr);
    return ok;
}

} // namespace lumiro
