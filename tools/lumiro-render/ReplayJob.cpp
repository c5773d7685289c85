/*
 * Plays a recorded session through a freshly made processor, writes the resulting audio plus an
 * optional state file and plot, and tells how the result compares with the recorded output. Six
 * steps pass their work along in members: the session gives the rate and length that the planning,
 * the outputs and the plot rely on, and the processor's parameters are needed to read assignments.
 * The replay then feeds each block to the level meter, the plot and the audio file. Outputs are
 * committed only as the last act of the last step, so an earlier failure leads to a discard
 * instead.
 */
#include "ReplayJob.h"

#include <cmath>
#include <iostream>
#include <map>
#include <tuple>

#include "JobOutputs.h"
#include "RenderJob.h"
#include "session/GigFormat.h"

namespace lumiro
{
namespace
{
// Goes to stderr, which keeps the report on stdout free of warnings.
void warn(const juce::String& message)
{
    std::cerr << "lumiro-render: " << message << std::endl;
}

// Changes of one parameter closer together than this are one marker (a knob
// turned is a change every block).
constexpr double changeMergeSeconds = 0.5;
} // namespace

// Options are kept by reference, so the caller's object has to outlive this job.
ReplayJob::ReplayJob(std::function<bool()> stop, const RenderOptions& o)
    : stopRequested(std::move(stop)), options(o)
{
}

// An empty Step means success; the first Failure ends the run with its own exit code, and report()
// is reached only when all six steps have passed.
int ReplayJob::run()
{
    using StepFunction = Step (ReplayJob::*)();
    // The order matters: planActions() needs the session and the processor, openOutputs() draws
    // the markers that planActions() collected, and replay() writes to the file that openOutputs()
    // opened.
    const StepFunction steps[] = {&ReplayJob::openSession, &ReplayJob::setUpProcessor,
                                  &ReplayJob::planActions, &ReplayJob::openOutputs,
                                  &ReplayJob::replay,      &ReplayJob::finishOutputs};
    for (const auto step : steps)
        if (const auto failure = (this->*step)())
        {
            outputs.discard();
            warn(failure->message);
            return failure->exitCode;
        }
    return report();
}

ReplayJob::Step ReplayJob::openSession()
{
    // Checked apart from canReplay() so that a mistyped path gets a plainer message than a damaged
    // session.
    if (!options.replay.isDirectory())
        return Failure{"no session folder " + options.replay.getFullPathName(),
                       RenderJob::exitFileError};
    session = std::make_unique<GigSession>(options.replay);
    if (!session->canReplay())
        return Failure{"cannot replay " + options.replay.getFullPathName() + ": " +
                           session->getProblems().joinIntoString("; "),
                       RenderJob::exitFileError};
    return {};
}

// Makes the processor first because assignments are parsed against its parameter tree. The parsed
// settings are only stored here; replay() hands them on with the rest of replayOptions.
ReplayJob::Step ReplayJob::setUpProcessor()
{
    processor = std::make_unique<LumiroLooperProcessor>();
    for (const auto& text : options.assignments)
    {
        ParameterAssignment assignment;
        if (const auto error = ParameterAssignment::parse(processor->apvts, text, assignment);
            error.isNotEmpty())
            return Failure{error, RenderJob::exitUsage};
        replayOptions.settings.push_back(assignment);
    }
    // Without --block the block size in replayOptions keeps its own default; the value in options
    // is not used then.
    if (options.given.contains("--block"))
        replayOptions.blockSize = options.blockSize;
    return {};
}

// Turns the --at times into sample positions at the session's rate: 1.5 s at 48000 Hz becomes
// sample 72000. Each action ends up as either a press or a parameter change, and also as a marker
// for the plot.
ReplayJob::Step ReplayJob::planActions()
{
    const double rate = session->getSampleRate();
    const auto length = session->getLength();
    for (const auto& timed : options.actions)
    {
        const double sample = std::round(timed.seconds * rate);
        // Valid positions run from 0 to length - 1, so an action exactly at the end is dropped
        // too. Comparing as double, before the casts below, keeps a huge time from overflowing the
        // integer.
        if (sample >= (double)length)
        {
            warn("--at " + juce::String(timed.seconds) + " " + timed.text +
                 " falls after the end (" + session->timeText(length) + ") and does not run");
            continue;
        }
        if (timed.command != RenderOptions::Command::none)
            replayOptions.presses.push_back({(juce::int64)sample, loopCommandFor(timed.command)});
        else
        {
            // The position is set at once and parse() fills in the assignment; the change is
            // queued only if parsing succeeded.
            ReplayOptions::Change change{(juce::int64)sample, {}};
            if (const auto error = ParameterAssignment::parse(processor->apvts, timed.assignment,
                                                              change.assignment);
                error.isNotEmpty())
                return Failure{error, RenderJob::exitUsage};
            replayOptions.changes.push_back(change);
        }
        // Skipped actions never get here, so the plot shows no marker for something that did not
        // run.
        markers.push_back({(juce::int64)sample, timed.text});
    }
    return {};
}

ReplayJob::Step ReplayJob::openOutputs()
{
    // Gives the reason to refuse a path, or an empty string to accept it. Refusing everything
    // below the session folder keeps a replay from overwriting the recording it reads.
    const auto clash = [&](const juce::File& file)
    {
        return file.isAChildOf(options.replay) ? juce::String("it is inside the session")
                                               : juce::String();
    };
    if (const auto error = outputs.addAll(
            {{options.output, "output"}, {options.stateOut, "state"}, {options.plot, "plot"}},
            clash);
        error.isNotEmpty())
        return Failure{error, RenderJob::exitFileError};
    if (const auto error = audioFile.open(outputs.takeStream(options.output), options.output,
                                          session->getSampleRate(), 2, options.floatOutput);
        error.isNotEmpty())
        return Failure{error, RenderJob::exitFileError};

    if (options.plot != juce::File())
    {
        // Must exist before the replay, as takeBlock() adds to it block by block. Its length comes
        // from the session so that sample positions map onto the full width.
        plot = std::make_unique<WaveformPlot>(2, session->getLength(), session->getSampleRate());
        markTimeline();
    }
    return {};
}

// The recorded presses, parameter changes and device events, and the --at
// actions; bar lines only for a session that kept one tempo.
void ReplayJob::markTimeline()
{
    using Kind = GigEvent::Kind;
    using Mark = WaveformPlot::MarkerKind;
    // The second number is an index into marks, which stays valid because marks only grows.
    std::map<juce::String, std::pair<juce::int64, size_t>> lastChange; // id: sample, marker
    // Marks are gathered here before going to the plot because a later change may still rewrite
    // the text of an earlier one.
    std::vector<std::tuple<juce::int64, juce::String, Mark>> marks;
    int tempos = 0;
    std::optional<double> bpm;
    std::optional<std::pair<int, int>> signature;
    const double merge = changeMergeSeconds * session->getSampleRate();
    for (const auto& e : session->getEvents())
    {
        // Tempo events are counted even past the end, since a second one anywhere means that the
        // session did not keep one tempo.
        if (e.sample >= session->getLength() && e.kind != Kind::tempo)
            continue;
        if (e.kind == Kind::press)
            marks.emplace_back(e.sample, gig_format::pressNames[(int)e.command], Mark::press);
        else if (e.kind == Kind::stop || (e.kind == Kind::start && e.sample > 0))
            marks.emplace_back(e.sample, e.kind == Kind::stop ? "device stop" : "device start",
                               Mark::device);
        else if (e.kind == Kind::xrun)
            marks.emplace_back(e.sample, "xrun " + juce::String(e.count), Mark::device);
        else if (e.kind == Kind::tempo && ++tempos == 1)
        {
            bpm = e.bpm;
            signature = std::make_pair(e.numerator, e.denominator);
        }
        else if (e.kind == Kind::param && e.sample > 0)
        {
            // The window slides with each change while the marker stays at the first one and takes
            // the newest text. At 48000 Hz the window is 24000 samples, so changes at 1000, 20000
            // and 40000 become one marker at 1000 showing the value set at 40000.
            auto last = lastChange.find(e.id);
            if (last != lastChange.end() && e.sample - last->second.first < merge)
            {
                std::get<1>(marks[last->second.second]) = changeText(e);
                last->second.first = e.sample;
            }
            else
            {
                lastChange[e.id] = {e.sample, marks.size()};
                marks.emplace_back(e.sample, changeText(e), Mark::change);
            }
        }
    }
    for (const auto& [sample, text, kind] : marks)
        plot->addMarker(sample, text, kind);
    for (const auto& [sample, text] : markers)
        plot->addMarker(sample, text);
    if (tempos == 1)
        plot->setTempo(bpm, signature);
}

// The event holds the value in the parameter's own range, while getText() expects it normalised to
// 0..1, hence the conversion.
juce::String ReplayJob::changeText(const GigEvent& e) const
{
    auto* parameter = processor->apvts.getParameter(e.id);
    return e.id + "=" + parameter->getText(parameter->convertTo0to1(e.value), 16);
}

// Receives each block of the replay. False stands for either a failed write or a requested stop,
// so writeFailed records which it was for replay() to report.
bool ReplayJob::takeBlock(const juce::AudioBuffer<float>& input,
                          const juce::AudioBuffer<float>& output, juce::int64 position)
{
    outputLevels.add(output, output.getNumSamples());
    if (plot != nullptr)
        plot->add(input, output, position);
    if (!audioFile.write(output, output.getNumSamples()))
    {
        writeFailed = true;
        return false;
    }
    return !stopRequested();
}

ReplayJob::Step ReplayJob::replay()
{
    result = Replay(*session, *processor)
                 .run(replayOptions, [this](const auto& input, const auto& output, auto position)
                      { return takeBlock(input, output, position); });
    // Looked at before the stop request, so a write error is reported as such even if the user
    // also interrupted.
    if (writeFailed)
        return Failure{"cannot write " + options.output.getFullPathName(),
                       RenderJob::exitFileError};
    if (stopRequested())
        return Failure{"interrupted; nothing written", RenderJob::exitInterrupted};
    return {};
}

// Closes the audio first, then writes the state the processor has after the replay, then the plot,
// and commits last. A failure at any point returns to run(), which discards the outputs.
ReplayJob::Step ReplayJob::finishOutputs()
{
    if (!audioFile.close())
        return Failure{"cannot write " + options.output.getFullPathName(),
                       RenderJob::exitFileError};
    // A default-constructed File means that this output was not asked for.
    if (options.stateOut != juce::File())
        if (const auto error = writeState(outputs, options.stateOut, *processor);
            error.isNotEmpty())
            return Failure{error, RenderJob::exitFileError};
    if (plot != nullptr)
    {
        std::vector<Renderer::StateChange> states;
        for (const auto& s : result.states)
            states.push_back({s.sample, s.state});
        if (const auto error = writePlot(outputs, options.plot, plot->draw(states));
            error.isNotEmpty())
            return Failure{error, RenderJob::exitFileError};
    }
    if (const auto error = outputs.commit(); error.isNotEmpty())
        return Failure{error, RenderJob::exitFileError};
    return {};
}

int ReplayJob::report() const
{
    for (const auto& problem : result.problems)
        warn(problem);
    // Positions are given in seconds with three decimals: two dropped cycles at sample 72000 of a
    // 48000 Hz session read "2 at 1.500 s".
    if (!result.xruns.empty())
    {
        juce::StringArray where;
        for (const auto& x : result.xruns)
            where.add(juce::String(x.count) + " at " +
                      juce::String((double)x.sample / session->getSampleRate(), 3) + " s");
        warn("live, the device dropped cycles: " + where.joinIntoString(", ") +
             " (the recording is whole; only what was heard broke)");
    }

    const auto dB = LevelMeter::toDecibels;
    std::cout << "replay of " << options.replay.getFullPathName() << ": "
              << session->timeText(result.samples) << " at " << session->getSampleRate()
              << " Hz | out peak " << dB(outputLevels.getPeak()) << ", rms "
              << dB(outputLevels.getRms()) << " | loop "
              << loopStateName(processor->looperPort().getLoopState()) << ", "
              << processor->looperPort().getNumLayers() << " layers -> "
              << options.output.getFullPathName() << std::endl;

    // Decides both the wording and the exit code, because a difference is to be expected once the
    // command line alters the sound.
    const bool changed = replayOptions.changesSound();
    const juce::String against = juce::String(gig_format::outputFile);
    if (!result.compared)
        std::cout << "not compared: there is no readable " << against << std::endl;
    else if (result.differingSamples == 0)
        std::cout << (changed ? "with the changes it still equals " : "the replay equals ")
                  << against << " bit for bit (" << session->timeText(result.comparedSamples)
                  << " compared)" << std::endl;
    else
        std::cout << (changed ? "with the changes it differs from " : "the replay differs from ")
                  << against << " in " << result.differingSamples << " of "
                  << result.comparedSamples << " samples, from "
                  << session->timeText(result.firstDifference) << " to "
                  << session->timeText(result.lastDifference) << std::endl;
    // Only an unexplained difference gives exitDiffers: 12 differing samples return 3 without
    // changes but 0 with them. A replay that could not be compared also returns 0.
    return result.compared && result.differingSamples > 0 && !changed ? exitDiffers : 0;
}

} // namespace lumiro
