#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "plugin/LumiroLooperProcessor.h"
#include "plugin/ParameterAssignment.h"
#include "session/GigSession.h"

namespace lumiro
{
// What a replay changes of the recorded performance. Without any of it the
// replay is the performance as it ran live.
struct ReplayOptions
{
    struct Change
    {
        juce::int64 sample = 0;
        ParameterAssignment assignment;
    };
    struct Press
    {
        juce::int64 sample = 0;
        LoopCommand command = LoopCommand::record;
        int load = 0; // for LoopCommand::load: the session's loads/load-N.wav
    };

    // Set before the first block; what the recording did to these parameters
    // is ignored.
    std::vector<ParameterAssignment> settings;
    // A change takes its parameter over from the recording at its sample.
    std::vector<Change> changes;
    // Pressed on top of the recorded presses.
    std::vector<Press> presses;
    // Blocks of this size instead of the recorded ones (still cut where a
    // recorded line falls); 0 keeps the recorded sizes.
    int blockSize = 0;
    // The replay stops before this sample.
    std::optional<juce::int64> endSample;

    // Whether the sound may differ from the recording's (endSample only
    // shortens it).
    bool changesSound() const
    {
        return !settings.empty() || !changes.empty() || !presses.empty() || blockSize > 0;
    }
};

// Plays a recorded session through a processor again, block for block as it
// ran live: the device's starts and block sizes, every parameter value as the
// processor read it, the tempo, the presses at their samples, the input from
// input.wav (silence while it was off). The looper waits for its memory, so
// the result does not depend on how busy the machine is. Against output.wav,
// when there is one, the replay is compared bit for bit as it goes.
//
// The processor is left as the replay leaves it, its loop included: a session
// cut by a crash, replayed, gives back the loop as it was.
class Replay
{
  public:
    // Gets each block before and after processing, and the position of its
    // first sample; returns false to stop the replay.
    using BlockSink =
        std::function<bool(const juce::AudioBuffer<float>& input,
                           const juce::AudioBuffer<float>& output, juce::int64 position)>;

    struct Xrun
    {
        juce::int64 sample;
        int count;
    };
    struct StateChange
    {
        juce::int64 sample;
        LoopState state;
    };

    struct Result
    {
        juce::int64 samples = 0;         // replayed
        std::vector<Xrun> xruns;         // cycles the device dropped live, within the replay
        std::vector<StateChange> states; // the loop's state from each press on
        juce::StringArray problems;      // the session's, then the replay's own

        // Against output.wav, over the samples it holds.
        bool compared = false;
        juce::int64 comparedSamples = 0;
        juce::int64 differingSamples = 0; // frames with any channel not bit for bit equal
        juce::int64 firstDifference = -1, lastDifference = -1;

        bool equalsRecording() const
        {
            return compared && comparedSamples > 0 && differingSamples == 0;
        }
    };

    Replay(GigSession& session, LumiroLooperProcessor& processor);

    Result run(const ReplayOptions& options = {}, const BlockSink& sink = {});

  private:
    class PlayHead : public juce::AudioPlayHead
    {
      public:
        juce::Optional<PositionInfo> getPosition() const override;

        double bpm = 120.0;
        int numerator = 4, denominator = 4;
        juce::int64 sample = 0;
        double sampleRate = 48000.0;
    };

    void plan(const ReplayOptions& options);
    bool applyEventsAt(juce::int64 position);
    void applyEvent(const GigEvent& e);
    void start(const GigEvent& e);
    void restoreLoop(const GigEvent& e);
    void loadLoop(const ReplayOptions::Press& press);
    void applyChangesAt(juce::int64 position);
    int blockLength(juce::int64 position, juce::int64 end) const;
    void pressButtons(juce::int64 position, int length);
    bool processBlock(juce::int64 position, int length, const BlockSink& sink);
    void compare(juce::int64 position, int length);
    void collectXruns();

    GigSession& session;
    LumiroLooperProcessor& processor;
    PlayHead playHead;

    std::vector<ReplayOptions::Press> presses;
    std::vector<ReplayOptions::Change> changes;
    std::map<juce::String, juce::int64> takenFrom; // parameters the options own, from a sample
    int fixedBlockSize = 0;
    size_t nextEvent = 0, nextPress = 0, nextChange = 0;
    juce::int64 gridOrigin = 0;
    int gridSize = 1;
    bool started = false, inputOn = true;

    juce::AudioBuffer<float> input, output, recorded;
    Result result;
};

} // namespace lumiro
