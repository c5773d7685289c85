/*
 * Carries one render from the command line to its finished files as a chain of steps, each
 * returning either nothing or a Failure with a message and an exit code. run() stops at the first
 * failure, discards the temporary files and returns that code. While rendering, takeBlock()
 * receives the blocks and passes them to the meters, the plot and the audio file. The outputs get
 * their real names in the last step, and report() runs after that.
 */
#include "RenderJob.h"

#include "JobOutputs.h"
#include "ReplayJob.h"

#include <cmath>
#include <iostream>

namespace lumiro
{
namespace
{
void warn(const juce::String& message)
{
    std::cerr << "lumiro-render: " << message << std::endl;
}

juce::String rateRange()
{
    return juce::String(RenderOptions::minSampleRate, 0) + " to " +
           juce::String(RenderOptions::maxSampleRate, 0) + " Hz";
}
} // namespace

// `stop` is asked after a block is written and again when render() looks for the cause of a
// failure. It must go on returning true once a stop was requested, or the interruption would be
// reported as an unreadable input.
RenderJob::RenderJob(std::function<bool()> stop, bool showProgressBar)
    : stopRequested(std::move(stop)), progressBar(showProgressBar)
{
}

int RenderJob::run(const juce::StringArray& args)
{
    using StepFunction = Step (RenderJob::*)();
    // The order matters: planActions() needs the length from openInput() and the parameters from
    // setUpProcessor(), and openOutputs() puts the markers from planActions() on the plot. Opening
    // the outputs before render() lets a bad path fail before the long work.
    const StepFunction steps[] = {&RenderJob::openInput,   &RenderJob::setUpProcessor,
                                  &RenderJob::planActions, &RenderJob::openOutputs,
                                  &RenderJob::render,      &RenderJob::finishOutputs};

    auto failure = parseOptions(args);
    if (!failure && options.showHelp)
    {
        // A processor made just to list its parameters in the help text.
        LumiroLooperProcessor forParameters;
        std::cout << RenderOptions::usage(ParameterAssignment::describeAll(forParameters.apvts));
        return 0;
    }
    // A replay takes over the run here with its own exit code; none of the steps below are used
    // for it.
    if (!failure && options.replay != juce::File())
        return ReplayJob(stopRequested, options).run();
    for (const auto step : steps)
        if (!failure)
            failure = (this->*step)();
    if (failure)
    {
        // Also fine for a failure before openOutputs(), when the list is still empty.
        outputs.discard();
        warn(failure->message);
        return failure->exitCode;
    }
    report();
    return 0;
}

RenderJob::Step RenderJob::parseOptions(const juce::StringArray& args)
{
    if (const auto error = options.parse(args); error.isNotEmpty())
        return Failure{error, exitUsage};
    // Help has to work without an output name, which checkFormat() would refuse.
    if (options.showHelp)
        return {};
    if (const auto error = AudioFileSink::checkFormat(options.output, options.floatOutput);
        error.isNotEmpty())
        return Failure{error, exitUsage};
    return {};
}

RenderJob::Step RenderJob::openInput()
{
    const bool fromFile = options.input != juce::File();
    if (fromFile)
        if (const auto error = source.openFile(options.input); error.isNotEmpty())
            return Failure{error, exitFileError};

    // Without a given rate this is the file's own, or for the demo the 48000 Hz that an unopened
    // InputSource reports.
    sampleRate = options.sampleRate > 0.0 ? options.sampleRate : source.getSampleRate();
    if (sampleRate < RenderOptions::minSampleRate || sampleRate > RenderOptions::maxSampleRate)
        return Failure{options.input.getFullPathName() + " is at " + juce::String(sampleRate) +
                           " Hz, outside " + rateRange() + "; give a host rate with --rate",
                       exitFileError};
    // The demo is generated at the host rate, so it can be opened only once that rate is known and
    // within range.
    if (!fromFile)
        source.openDemo(sampleRate, options.demoSeconds);
    // At 48000 Hz, a 10 s demo with a 2 s tail gives 480000 + 96000 = 576000 samples.
    totalSamples = source.getLength() + std::llround(options.tailSeconds * sampleRate);
    return {};
}

RenderJob::Step RenderJob::setUpProcessor()
{
    processor = std::make_unique<LumiroLooperProcessor>();
    // A mono source asks for one channel in and out, since the audio file and the plot take their
    // channel count from the source. Stereo keeps the processor's default layout.
    if (source.getNumChannels() == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add(juce::AudioChannelSet::mono());
        mono.outputBuses.add(juce::AudioChannelSet::mono());
        processor->setBusesLayout(mono);
    }

    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock blob;
        if (!options.stateIn.loadFileAsData(blob))
            return Failure{"cannot read state " + options.stateIn.getFullPathName(), exitFileError};
        processor->setStateInformation(blob.getData(), (int)blob.getSize());
    }

    // Applied after the state is restored, so that they override what it holds; of two for the
    // same parameter, the later one wins.
    for (const auto& text : options.assignments)
    {
        ParameterAssignment assignment;
        if (const auto error = ParameterAssignment::parse(processor->apvts, text, assignment);
            error.isNotEmpty())
            return Failure{error, exitUsage};
        assignment.apply(processor->apvts);
    }
    return {};
}

RenderJob::Step RenderJob::planActions()
{
    for (const auto& timed : options.actions)
    {
        Renderer::Action action;
        action.command = timed.command;
        // Command::none marks a timed parameter change. Its text is parsed now, so that a mistake
        // in it ends the run before any audio is rendered.
        if (timed.command == RenderOptions::Command::none)
            if (const auto error = ParameterAssignment::parse(processor->apvts, timed.assignment,
                                                              action.assignment);
                error.isNotEmpty())
                return Failure{error, exitUsage};

        // Compared as a double first: a time far past the end does not fit
        // a sample count.
        const double sample = std::round(timed.seconds * sampleRate);
        // Samples count from 0, so with 480000 in all at 48000 Hz an action at 10 s is already too
        // late and gets a warning, not an error.
        if (sample >= (double)totalSamples)
        {
            warn("--at " + juce::String(timed.seconds) + " " + timed.text +
                 " falls after the end (" + juce::String((double)totalSamples / sampleRate, 2) +
                 " s) and does not run");
            continue;
        }
        action.sample = (juce::int64)sample;
        actions.push_back(action);
        // Kept for openOutputs(), as the plot does not exist yet.
        markers.push_back({action.sample, timed.text});
    }
    return {};
}

RenderJob::Step RenderJob::openOutputs()
{
    // With the demo options.input is empty, but that cannot match here because addAll() skips
    // empty files before it asks.
    const auto clash = [&](const juce::File& file)
    { return file == options.input ? juce::String("it is the input") : juce::String(); };
    if (const auto error = outputs.addAll(
            {{options.output, "output"}, {options.stateOut, "state"}, {options.plot, "plot"}},
            clash);
        error.isNotEmpty())
        return Failure{error, exitFileError};

    // The audio stream is taken at once and filled during the render; those for state and plot
    // wait in `outputs` until finishOutputs().
    if (const auto error = audioFile.open(outputs.takeStream(options.output), options.output,
                                          sampleRate, source.getNumChannels(), options.floatOutput);
        error.isNotEmpty())
        return Failure{error, exitFileError};

    if (options.plot != juce::File())
    {
        plot = std::make_unique<WaveformPlot>(source.getNumChannels(), totalSamples, sampleRate);
        if (options.hasPlayHead)
            plot->setTempo(options.bpm, options.signature);
        for (const auto& [sample, text] : markers)
            plot->addMarker(sample, text);
    }
    return {};
}

// Handed to the renderer as its block callback. False asks for a stop, and writeFailed lets
// render() tell a failed write from an interruption.
bool RenderJob::takeBlock(const juce::AudioBuffer<float>& input,
                          const juce::AudioBuffer<float>& output, juce::int64 position)
{
    const int n = output.getNumSamples();
    // The input's levels are the file's (or the demo's), without the tail.
    inputLevels.add(input, (int)juce::jlimit<juce::int64>(0, n, source.getLength() - position));
    outputLevels.add(output, n);
    if (plot != nullptr)
        plot->add(input, output, position);
    if (!audioFile.write(output, n))
    {
        writeFailed = true;
        return false;
    }
    showProgress(position + n);
    return !stopRequested();
}

void RenderJob::showProgress(juce::int64 done)
{
    // Renders of less than 20 s of audio, 960000 samples at 48000 Hz, show no bar.
    if (!progressBar || (double)totalSamples < sampleRate * 20.0)
        return;
    const int percent = (int)(100 * done / std::max<juce::int64>(1, totalSamples));
    // Redrawn only when the whole percentage changes, not for every block.
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    // 37 percent gives 37 * 40 / 100 = 14 marks and 26 dots.
    const int width = 40, filled = percent * width / 100;
    std::cerr << "\r[" << std::string((size_t)filled, '#')
              << std::string((size_t)(width - filled), '.') << "] " << percent << "%"
              << (percent == 100 ? "\n" : "") << std::flush;
}

RenderJob::Step RenderJob::render()
{
    // Kept as a member because finishOutputs() needs its state timeline and report() its
    // processing time.
    renderer =
        std::make_unique<Renderer>(*processor, sampleRate, options.blockSize, options.varyBlocks);
    renderer->setTiming(options.hasPlayHead, options.bpm, options.signature);
    const bool ok = renderer->render(source, totalSamples, actions,
                                     [this](const auto& input, const auto& output, auto position)
                                     { return takeBlock(input, output, position); });
    // Comes before the result is looked at, so dropped presses are mentioned for a failed render
    // too.
    if (const int dropped = renderer->getDroppedPresses(); dropped > 0)
        warn(juce::String(dropped) + " looper presses came too many at once and were dropped");
    if (ok)
        return {};
    // A failed write is checked first, so it is reported even if a stop was requested as well.
    // With both ruled out, the input is what remains.
    if (writeFailed)
        return Failure{"cannot write " + options.output.getFullPathName(), exitFileError};
    if (stopRequested())
        return Failure{"interrupted; nothing written", exitInterrupted};
    return Failure{"cannot read the audio of " + options.input.getFullPathName(), exitFileError};
}

RenderJob::Step RenderJob::finishOutputs()
{
    // Closing completes the audio file and lets go of its stream, which must happen before
    // commit() renames it.
    if (!audioFile.close())
        return Failure{"cannot write " + options.output.getFullPathName(), exitFileError};

    // Taken after the last block, so the state is the one the whole render has led to.
    if (options.stateOut != juce::File())
        if (const auto error = writeState(outputs, options.stateOut, *processor);
            error.isNotEmpty())
            return Failure{error, exitFileError};

    if (plot != nullptr)
        if (const auto error =
                writePlot(outputs, options.plot, plot->draw(renderer->getStateTimeline()));
            error.isNotEmpty())
            return Failure{error, exitFileError};

    // Comes last, so that a failure with the state or the plot leaves the audio under its
    // temporary name too, for run() to discard.
    if (const auto error = outputs.commit(); error.isNotEmpty())
        return Failure{error, exitFileError};
    return {};
}

void RenderJob::report() const
{
    const double seconds = (double)totalSamples / sampleRate;
    // Audio time over processing time gives the speed: 60 s processed in 1.5 s prints 40x. A time
    // of zero prints 0 instead of dividing by it.
    const double processing = renderer->getProcessingSeconds();
    const auto dB = LevelMeter::toDecibels;
    std::cout << juce::String(seconds, 2) << " s at " << sampleRate << " Hz, "
              << source.getNumChannels() << " ch"
              << " | in peak " << dB(inputLevels.getPeak()) << ", rms " << dB(inputLevels.getRms())
              << " | out peak " << dB(outputLevels.getPeak()) << ", rms "
              << dB(outputLevels.getRms()) << " | loop "
              << loopStateName(processor->looperPort().getLoopState()) << ", "
              << processor->looperPort().getNumLayers() << " layers"
              << " | " << juce::String(processing > 0.0 ? seconds / processing : 0.0, 0)
              << "x real time -> " << options.output.getFullPathName() << std::endl;

    const auto over = outputLevels.getSamplesOverFullScale();
    if (over == 0)
        return;
    // Both counts include every channel: 480 samples over in 10 s of stereo at 48000 Hz are 480 of
    // 960000, or 0.050 %. The early return means at least one sample was counted, so the divisor
    // is not zero.
    const auto share =
        juce::String(100.0 * (double)over / (double)outputLevels.getNumSamples(), 3) + " %";
    if (options.floatOutput)
        warn("the output goes over full scale (peak " + dB(outputLevels.getPeak()) + ", " +
             juce::String(over) + " samples, " + share +
             "); the 32-bit float file keeps every level");
    else
        warn(juce::String(over) + " samples (" + share +
             ") went over full scale and were clipped in the 24-bit output; the loudest reached " +
             dB(outputLevels.getPeak()) + ". --float writes 32-bit float, which never clips.");
}

} // namespace lumiro
