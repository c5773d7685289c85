/*
 * Drives a processor without a host, so tests can put it through many settings and looper states
 * and look for samples that are not finite. Configurations are lists of raw parameter values that
 * apply sends through the parameters, and loop scenarios are step strings that runSteps turns into
 * presses and audio blocks. runVoiceThroughLoop joins the two: it prepares a new processor,
 * applies a configuration and feeds it a synthetic voice, checking each output block.
 */
#include "support/ReliabilityRig.h"

#include "support/FakePlayHead.h"

#include <cmath>

namespace lumiro
{
namespace rig
{
namespace
{
// The id must name an existing parameter; a debug build stops at the jassert otherwise.
juce::RangedAudioParameter& parameter(LumiroLooperProcessor& p, const std::string& id)
{
    auto* param = p.apvts.getParameter(id);
    jassert(param != nullptr);
    return *param;
}

// Zeros go first and the point second: 0.500 becomes 0.5, and 10.000 becomes 10. and then 10,
// keeping the zero before the point.
std::string formatValue(float v)
{
    return juce::String(v, 3).trimCharactersAtEnd("0").trimCharactersAtEnd(".").toStdString();
}

bool isSwitch(const std::string& id)
{
    for (const auto& s : stageSwitches())
        if (s == id)
            return true;
    return false;
}

Settings allSwitches(float raw)
{
    Settings s;
    for (const auto& id : stageSwitches())
        s.push_back({id, raw});
    return s;
}

// Takes base by value, so the caller's list stays as it was. The extras go last, so for a repeated
// id their value is the one apply leaves standing.
Settings with(Settings base, const Settings& extra)
{
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

// 0 means the parameter is not a choice, and callers then use the ends of its range.
int numChoices(juce::RangedAudioParameter& param)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&param))
        return choice->choices.size();
    return 0;
}
} // namespace

const std::vector<std::string>& stageSwitches()
{
    static const std::vector<std::string> ids{"atOn", "vcOn", "octOn", "fzOn", "dlOn", "scOn"};
    return ids;
}

// Takes a value in the parameter's own units; the conversion to 0..1 is needed because that is
// what setValueNotifyingHost expects.
void set(LumiroLooperProcessor& p, const std::string& id, float raw)
{
    auto& param = parameter(p, id);
    param.setValueNotifyingHost(param.convertTo0to1(raw));
}

// Parameters not in the list keep their values, so the outcome depends on what was set before.
void apply(LumiroLooperProcessor& p, const Settings& settings)
{
    for (const auto& s : settings)
        set(p, s.id, s.raw);
}

void resetToDefaults(LumiroLooperProcessor& p)
{
    for (const auto* id : LumiroLooperProcessor::parameterIDs)
    {
        auto& param = parameter(p, id);
        // getDefaultValue is already normalised, so unlike in set there is no conversion.
        param.setValueNotifyingHost(param.getDefaultValue());
    }
}

// Stores straight into the atomic that the audio thread reads, past range conversion and
// listeners. A value outside the range, or NaN, thus arrives unchanged, while the parameter object
// keeps its own value.
void writeRaw(LumiroLooperProcessor& p, const std::string& id, float raw)
{
    p.apvts.getRawParameterValue(id)->store(raw);
}

// Uses p only to look up ranges and choices and leaves its values alone. The list begins with 8
// entries for the switches: all off, each of the six alone, and all on. Parameter sweeps and
// combinations follow.
std::vector<Configuration> stageConfigurations(LumiroLooperProcessor& p)
{
    std::vector<Configuration> configs;
    const Settings allOn = allSwitches(1.0f);

    configs.push_back({"all stages off", allSwitches(0.0f)});
    for (const auto& id : stageSwitches())
    {
        Settings s = allSwitches(0.0f);
        for (auto& setting : s)
            setting.raw = setting.id == id ? 1.0f : 0.0f;
        configs.push_back({id + " alone", s});
    }
    configs.push_back({"all stages on", allOn});

    Settings lowest = allOn;
    Settings highest = allOn;
    for (const auto* idText : LumiroLooperProcessor::parameterIDs)
    {
        const std::string id = idText;
        // The switches are covered above, and at their lowest they would turn off the very stages
        // the other parameters act on.
        if (isSwitch(id))
            continue;

        auto& param = parameter(p, id);
        const auto& range = param.getNormalisableRange();
        // A choice is tried at every index, for example 0, 1 and 2 for three choices; other
        // parameters only at both ends of their range.
        std::vector<float> values;
        if (const int n = numChoices(param); n > 0)
            for (int i = 0; i < n; ++i)
                values.push_back((float)i);
        else
            values = {range.start, range.end};

        for (float v : values)
            configs.push_back({"all on, " + id + "=" + formatValue(v), with(allOn, {{id, v}})});

        // These two grow by one entry per parameter and are added after the loop, when complete.
        lowest.push_back({id, range.start});
        highest.push_back({id, range.end});
    }

    // Each delay mode is paired with sync off and on, so n modes give 2n entries. The other stages
    // are off, leaving the delay alone with the input.
    const int delayModes = numChoices(parameter(p, "dlMode"));
    for (int mode = 0; mode < delayModes; ++mode)
        for (int sync = 0; sync < 2; ++sync)
            configs.push_back(
                {"delay alone, dlMode=" + std::to_string(mode) + " dlSync=" + std::to_string(sync),
                 {{"atOn", 0},
                  {"vcOn", 0},
                  {"octOn", 0},
                  {"fzOn", 0},
                  {"dlOn", 1},
                  {"scOn", 0},
                  {"dlMode", (float)mode},
                  {"dlSync", (float)sync}}});

    // The loop above varies mode and pattern one at a time; this covers every pair of them.
    const int scratchModes = numChoices(parameter(p, "scMode"));
    const int scratchPatterns = numChoices(parameter(p, "scPattern"));
    for (int mode = 0; mode < scratchModes; ++mode)
        for (int pattern = 0; pattern < scratchPatterns; ++pattern)
            configs.push_back(
                {"all on, scMode=" + std::to_string(mode) + " scPattern=" + std::to_string(pattern),
                 with(allOn, {{"scMode", (float)mode}, {"scPattern", (float)pattern}})});

    configs.push_back({"all on, every parameter at its lowest", lowest});
    configs.push_back({"all on, every parameter at its highest", highest});
    return configs;
}

const std::vector<LoopScenario>& loopScenarios()
{
    // Each row holds a name, the steps, and the state and layer count expected after them. In
    // "R...R.R..R.R.U." the take and the first overdub make 2 layers, a second overdub opens, and
    // the undo removes a finished layer while the overdub goes on, leaving 1. A take stopped
    // before it was closed leaves 0.
    static const std::vector<LoopScenario> scenarios{
        {"idle", "", LoopState::idle, 0},
        {"recording", "R..", LoopState::recording, 0},
        {"playing one layer", "R...R.", LoopState::playing, 1},
        {"overdubbing", "R...R.R.", LoopState::overdubbing, 1},
        {"playing two layers", "R...R.R..R.", LoopState::playing, 2},
        {"overdubbing after undo", "R...R.R..R.R.U.", LoopState::overdubbing, 1},
        {"stopped with a loop", "R...R.S.", LoopState::stopped, 1},
        {"stopped after overdub", "R...R.R..S.", LoopState::stopped, 2},
        {"resumed after stop", "R...R.S.R.", LoopState::playing, 1},
        {"stopped while recording", "R..S.", LoopState::stopped, 0},
        {"playing without a loop", "S.R.", LoopState::playing, 0},
        {"idle after undo", "R...R.U.", LoopState::idle, 0},
        {"idle after clear", "R...R.R.C.", LoopState::idle, 0},
    };
    return scenarios;
}

// Any character other than R, S, U and C runs one block, so "R...R." makes two presses and four
// blocks. Presses fall between blocks, on the calling thread.
void runSteps(LooperPort& looper, const char* steps, const std::function<void()>& block)
{
    for (const char* c = steps; *c != 0; ++c)
    {
        switch (*c)
        {
        case 'R':
            looper.recordPressed();
            break;
        case 'S':
            looper.stopPressed();
            break;
        case 'U':
            looper.undo();
            break;
        case 'C':
            looper.clear();
            break;
        default:
            block();
            break;
        }
    }
}

// t is the running sample position and is advanced here, so successive calls join into one
// unbroken signal.
void fillVoice(juce::AudioBuffer<float>& buffer, double sampleRate, std::int64_t& t)
{
    const int n = buffer.getNumSamples();
    for (int i = 0; i < n; ++i, ++t)
    {
        const double seconds = (double)t / sampleRate;
        // 275 Hz swinging by 165 Hz at 0.25 Hz, phase-continuous.
        const double w = 2.0 * juce::MathConstants<double>::pi * 0.25;
        // The phase is the integral of the frequency 275 + 165 sin(w t), which moves between 110
        // and 440 Hz every 4 seconds. Multiplying the momentary frequency by the time instead
        // would give wrong pitches.
        const double phase = 2.0 * juce::MathConstants<double>::pi *
                             (275.0 * seconds - 165.0 / w * std::cos(w * seconds));
        float x = 0.0f;
        for (int h = 1; h <= 5; ++h)
            x += (float)(std::sin(phase * h) / h);
        // Deterministic noise from a small integer hash.
        const std::uint32_t hash = (std::uint32_t)t * 2654435761u;
        // The upper 24 bits fit a float exactly; divided by 2^24 they lie in 0..1, and the shift
        // and scale bring them to about ±0.01. The same t gives the same noise, so runs can be
        // repeated.
        const float noise = ((float)(hash >> 8) / 16777216.0f - 0.5f) * 0.02f;
        // The five harmonics sum to at most about 2.28, so the sample stays below 0.7 in size.
        const float sample = 0.3f * x + noise;
        // Odd channels are inverted and quieter, so the two sides of a stereo buffer differ.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample(ch, i, ch % 2 == 0 ? sample : -0.8f * sample);
    }
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    return allFinite(buffer, buffer.getNumChannels());
}

bool allFinite(const juce::AudioBuffer<float>& buffer, int numChannels)
{
    // Asking for more channels than the buffer has is allowed; with no channels or samples the
    // answer is true.
    for (int ch = 0; ch < juce::jmin(numChannels, buffer.getNumChannels()); ++ch)
    {
        const float* d = buffer.getReadPointer(ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(d[i]))
                return false;
    }
    return true;
}

void process(LumiroLooperProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}

void setLayout(LumiroLooperProcessor& p, int channels)
{
    const auto set =
        channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    p.setBusesLayout(layout);
}

// spoil receives each block after it is filled and before it is processed, so a test can plant bad
// input there. The result keeps the index of the first output block with a non-finite sample;
// later ones do not replace it.
FiniteRun runVoiceThroughLoop(const Configuration& config, const char* steps,
                              const std::function<void(juce::AudioBuffer<float>&, int)>& spoil)
{
    LumiroLooperProcessor p;
    play_head::Fake playHead;
    playHead.position = play_head::playing(120.0, 4, 4);
    p.setPlayHead(&playHead);
    p.setNonRealtime(true); // a render, faster than real time
    p.prepareToPlay(44100.0, 256);
    apply(p, config.settings);

    juce::AudioBuffer<float> buffer(2, 256);
    std::int64_t t = 0;
    int blockIndex = 0;
    FiniteRun run;
    runSteps(p.looperPort(), steps,
             [&]
             {
                 // The buffer still holds the last output, so it is refilled each time and bad
                 // samples cannot return as input.
                 fillVoice(buffer, 44100.0, t);
                 spoil(buffer, blockIndex);
                 process(p, buffer);
                 if (run.firstBadBlock < 0 && !allFinite(buffer))
                     run.firstBadBlock = blockIndex;
                 ++blockIndex;
             });
    run.layers = p.looperPort().getNumLayers();
    // playHead is declared after p and destroyed before it, so the pointer is withdrawn first.
    p.setPlayHead(nullptr);
    return run;
}
} // namespace rig

} // namespace lumiro
