#pragma once

#include <functional>
#include <optional>

#include "AudioFileSink.h"
#include "InputSource.h"
#include "LevelMeter.h"
#include "OutputFiles.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "WaveformPlot.h"

namespace lumiro
{
// One run of lumiro-render, from the command line to the files, in the order
// of its steps: read the options, open the input, set up the processor, plan
// the timed actions, check and open every output, render, finish the files,
// report. A step that fails stops the run with a message and an exit code;
// nothing is written before every check has passed.
class RenderJob
{
  public:
    // `stopRequested` is polled between blocks (an interrupt from the user);
    // `showProgress` draws a progress bar on long renders.
    RenderJob(std::function<bool()> stopRequested, bool showProgress);

    // Returns the process's exit code.
    int run(const juce::StringArray& args);

    static constexpr int exitFileError = 1;
    static constexpr int exitUsage = 2;
    static constexpr int exitInterrupted = 130;

  private:
    struct Failure
    {
        juce::String message;
        int exitCode;
    };
    using Step = std::optional<Failure>;

    Step parseOptions(const juce::StringArray& args);
    Step openInput();
    Step setUpProcessor();
    Step planActions();
    Step openOutputs();
    Step render();
    Step finishOutputs();
    void report() const;

    bool takeBlock(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                   juce::int64 position);
    void showProgress(juce::int64 done);

    std::function<bool()> stopRequested;
    bool progressBar;
    int lastPercent = -1;

    RenderOptions options;
    InputSource source;
    double sampleRate = 48000.0;
    juce::int64 totalSamples = 0;
    std::unique_ptr<LumiroLooperProcessor> processor;
    std::unique_ptr<Renderer> renderer;
    std::vector<Renderer::Action> actions;
    std::vector<std::pair<juce::int64, juce::String>> markers; // the actions that run
    OutputFiles outputs;
    AudioFileSink audioFile;
    std::unique_ptr<WaveformPlot> plot;
    LevelMeter inputLevels, outputLevels;
    bool writeFailed = false;
};

} // namespace lumiro
