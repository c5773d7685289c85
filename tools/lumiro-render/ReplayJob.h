#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "AudioFileSink.h"
#include "LevelMeter.h"
#include "OutputFiles.h"
#include "RenderOptions.h"
#include "WaveformPlot.h"
#include "session/GigSession.h"
#include "session/Replay.h"

namespace lumiro
{
// lumiro-render --replay: a recorded gig session rendered again, in the
// order of its steps: read the session, set up the processor and what the
// command line changes, check and open every output, replay, finish the
// files, report. A session too damaged to replay at all stops the run; one
// that is only damaged is replayed as far as it goes, with its problems told.
class ReplayJob
{
  public:
    ReplayJob(std::function<bool()> stopRequested, const RenderOptions& options);

    // Returns the process's exit code.
    int run();

    static constexpr int exitDiffers = 3;

  private:
    struct Failure
    {
        juce::String message;
        int exitCode;
    };
    using Step = std::optional<Failure>;

    Step openSession();
    Step setUpProcessor();
    Step planActions();
    Step openOutputs();
    Step replay();
    Step finishOutputs();
    int report() const;

    void markTimeline();
    juce::String changeText(const GigEvent& e) const;
    bool takeBlock(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                   juce::int64 position);

    std::function<bool()> stopRequested;
    const RenderOptions& options;
    std::unique_ptr<GigSession> session;
    std::unique_ptr<LumiroLooperProcessor> processor;
    ReplayOptions replayOptions;
    std::vector<std::pair<juce::int64, juce::String>> markers; // the --at actions that run
    OutputFiles outputs;
    AudioFileSink audioFile;
    std::unique_ptr<WaveformPlot> plot;
    LevelMeter outputLevels;
    Replay::Result result;
    bool writeFailed = false;
};

} // namespace lumiro
