#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "InputSource.h"
#include "plugin/ParameterAssignment.h"
#include "RenderOptions.h"
#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
// Drives a processor through a whole signal the way a host does: prepare,
// then block after block with a play head. Every timed action takes effect
// at its exact sample: a parameter change between blocks (a block is cut
// where one falls), a looper button press as an event at its offset inside
// its block, as a foot switch's would be. Only one block of audio is held at
// a time.
class Renderer
{
  public:
    struct Action
    {
        juce::int64 sample = 0;
        RenderOptions::Command command = RenderOptions::Command::none;
        ParameterAssignment assignment; // used when command is none
    };

    struct StateChange
    {
        juce::int64 sample;
        LoopState state;
    };

    // Gets each block before and after processing, and the position of its
    // first sample; returns false to stop the render.
    using BlockSink =
        std::function<bool(const juce::AudioBuffer<float>& input,
                           const juce::AudioBuffer<float>& output, juce::int64 position)>;

    Renderer(LumiroLooperProcessor& processor, double sampleRate, int blockSize, bool varyBlocks);

    void setTiming(bool hasPlayHead, std::optional<double> bpm,
                   std::optional<std::pair<int, int>> signature);

    // Runs `totalSamples` samples of `source` through the processor. Actions
    // at or after the end never run. Returns false when the source could not
    // be read or the sink stopped the render.
    bool render(InputSource& source, juce::int64 totalSamples, std::vector<Action> actions,
                const BlockSink& sink);

    const std::vector<StateChange>& getStateTimeline() const { return timeline; }
    double getProcessingSeconds() const { return processingSeconds; }

    // Presses the looper could not take (more than its queue holds at once).
    int getDroppedPresses() const { return droppedPresses; }

  private:
    class PlayHead : public juce::AudioPlayHead
    {
      public:
        juce::Optional<PositionInfo> getPosition() const override;

        std::optional<double> bpm;
        std::optional<std::pair<int, int>> signature;
        juce::int64 sample = 0;
        double sampleRate = 48000.0;
    };

    void prepare(int numChannels);
    void changeParameter(const Action& action);
    void pressButtons(std::vector<Action>::const_iterator& next,
                      std::vector<Action>::const_iterator end, juce::int64 position, int length);
    int nextBlockLength(juce::int64 position, juce::int64 total, juce::int64 nextAction);
    void process(juce::AudioBuffer<float>& block, juce::int64 position);

    LumiroLooperProcessor& processor;
    PlayHead playHead;
    bool hasPlayHead = true;
    double sampleRate;
    int blockSize;
    bool varyBlocks;
    juce::Random random{1};
    std::vector<StateChange> timeline;
    double processingSeconds = 0.0;
    int droppedPresses = 0;
};

} // namespace lumiro
