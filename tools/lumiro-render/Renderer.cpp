#include "Renderer.h"

#include <algorithm>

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

const char* Renderer::nameOf(LoopState s)
{
    switch (s)
    {
    case LoopState::Idle:
        return "Idle";
    case LoopState::Recording:
        return "Recording";
    case LoopState::Playing:
        return "Playing";
    case LoopState::Overdubbing:
        return "Overdubbing";
    case LoopState::Stopped:
        return "Stopped";
    }
    return "?";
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

void Renderer::runAction(const Action& action)
{
    auto& looper = processor.looper;
    switch (action.command)
    {
    case RenderOptions::Command::rec:
        looper.recordPressed();
        break;
    case RenderOptions::Command::stop:
        looper.stopPressed();
        break;
    case RenderOptions::Command::undo:
        looper.undo();
        break;
    case RenderOptions::Command::clear:
        looper.clear();
        break;
    case RenderOptions::Command::none:
        action.assignment.apply(processor.apvts);
        break;
    }
}

int Renderer::nextBlockLength(juce::int64 position, juce::int64 total, juce::int64 nextAction)
{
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
    std::stable_sort(actions.begin(), actions.end(),
                     [](const Action& a, const Action& b) { return a.sample < b.sample; });
    actions.erase(std::find_if(actions.begin(), actions.end(),
                               [&](const Action& a) { return a.sample >= total; }),
                  actions.end());

    const int channels = source.getNumChannels();
    const int largestBlock = varyBlocks ? 2 * blockSize - 1 : blockSize;
    processor.setPlayHead(hasPlayHead ? &playHead : nullptr);
    processor.setRateAndBufferSizeDetails(sampleRate, largestBlock);
    processor.prepareToPlay(sampleRate, largestBlock);

    juce::AudioBuffer<float> input(channels, largestBlock), output(channels, largestBlock);
    size_t nextAction = 0;
    juce::int64 position = 0;
    bool ok = true;
    timeline.assign(1, {0, processor.looper.getLoopState()});

    while (ok && position < total)
    {
        while (nextAction < actions.size() && actions[nextAction].sample <= position)
            runAction(actions[nextAction++]);
        if (const auto state = processor.looper.getLoopState(); state != timeline.back().state)
            timeline.push_back({position, state});

        const int length = nextBlockLength(
            position, total, nextAction < actions.size() ? actions[nextAction].sample : total);
        input.setSize(channels, length, false, false, true);
        output.setSize(channels, length, false, false, true);
        ok = source.read(input, position, length);
        for (int c = 0; c < channels; ++c)
            output.copyFrom(c, 0, input, c, 0, length);
        process(output, position);
        ok = ok && sink(input, output, position);
        position += length;
    }

    processor.releaseResources();
    processor.setPlayHead(nullptr);
    return ok;
}
