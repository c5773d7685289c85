#include "plugin/LumiroLooperProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "dsp/Headroom.h"
#include "plugin/ChoiceChecks.h"
#include "plugin/SavedState.h"
#include "plugin/StageChain.h"
#include "plugin/StateFrames.h"

namespace lumiro
{
namespace
{
// The looper's values; the effects' come through their bindings.
constexpr int loopSync = parameterIndex("loopSync");
constexpr int loopBars = parameterIndex("loopBars");

bool isOn(float raw)
{
    return raw > 0.5f;
}
int choiceIndex(float raw)
{
    return (int)raw;
}

// The framework's object for one line of the table: version hint 1, no label,
// the framework's own value texts.
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterEntry& entry)
{
    const juce::ParameterID id{entry.id, 1};
    switch (entry.kind)
    {
    case ParameterKind::toggle:
        return std::make_unique<juce::AudioParameterBool>(id, entry.name,
                                                          entry.defaultValue > 0.5f);
    case ParameterKind::choice:
        return std::make_unique<juce::AudioParameterChoice>(
            id, entry.name, juce::StringArray::fromTokens(entry.choices, "|", ""),
            (int)entry.defaultValue);
    case ParameterKind::number:
        break;
    }
    return std::make_unique<juce::AudioParameterFloat>(
        id, entry.name,
        juce::NormalisableRange<float>(entry.start, entry.end, entry.step, entry.skew),
        entry.defaultValue);
}

// Where each effect's switch sits in the table, in chain order.
constexpr std::array<int, numEffects> onSwitches = []
{
    std::array<int, numEffects> index{};
    for (int effect = 0; effect < numEffects; ++effect)
        index[(size_t)effect] = parameterIndex(effectChain[effect].onSwitch);
    return index;
}();

bool isEffectOn(const float* v, int effect)
{
    return isOn(v[onSwitches[(size_t)effect]]);
}

bool anyEffectOn(const float* v)
{
    for (int effect = 0; effect < numEffects; ++effect)
        if (isEffectOn(v, effect))
            return true;
    return false;
}

// NaN or infinity from the host would stay in the delay line, the scratch
// rings, the filter states and the loop for good: such samples become silence
// before the chain. Finite samples beyond +-limit are clipped to it; samples
// inside it are not written at all.
void guardInput(juce::AudioBuffer<float>& buffer, int numChannels, float limit)
{
    const int numSamples = buffer.getNumSamples();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = buffer.getReadPointer(ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = in[i];
            if (!(x >= -limit && x <= limit))
                buffer.setSample(ch, i, !std::isfinite(x) ? 0.0f : x > 0.0f ? limit : -limit);
        }
    }
}
} // namespace

LumiroLooperProcessor::LumiroLooperProcessor(Edition edition)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "PARAMS", createLayout())
{
    for (size_t i = 0; i < parameterIDs.size(); ++i)
    {
        raw[i] = apvts.getRawParameterValue(parameterIDs[i]);
        const auto* param = apvts.getParameter(parameterIDs[i]);
        defaults[i] = param->convertFrom0to1(param->getDefaultValue());
    }

    if (edition == Edition::midi)
    {
        pedalTarget = std::make_unique<PedalTarget>(port, apvts);
        pedals = std::make_unique<FootControl>(*pedalTarget);
    }
}

struct LumiroLooperProcessor::FreshStages
{
    double sampleRate = 0.0;
    EffectStages stages;
};

LumiroLooperProcessor::~LumiroLooperProcessor() = default;

void LumiroLooperProcessor::prepareFreshStages()
{
    const double rate = getSampleRate();
    const int channels = juce::jmax(1, getTotalNumOutputChannels());
    if (freshStages != nullptr && freshStages->sampleRate == rate &&
        freshStages->stages.numChannels() == channels)
        return;
    auto fresh = std::make_unique<FreshStages>();
    fresh->sampleRate = rate;
    fresh->stages.prepare(rate, channels);
    freshStages = std::move(fresh);
}

bool LumiroLooperProcessor::startStagesAfresh() noexcept
{
    const auto* fresh = freshStages.get();
    if (fresh == nullptr || fresh->sampleRate != getSampleRate() ||
        fresh->stages.numChannels() != stages.numChannels())
        return false;
    stages = fresh->stages;
    return true;
}

juce::AudioProcessorValueTreeState::ParameterLayout LumiroLooperProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& entry : parameterTable)
        layout.add(makeParameter(entry));
    return layout;
}

const juce::String LumiroLooperProcessor::getName() const
{
    return pedals != nullptr ? midiEditionName : stationName;
}

bool LumiroLooperProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                   : layouts.outputBuses.getReference(0);
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    const auto in = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                 : layouts.inputBuses.getReference(0);
    return in == out;
}

void LumiroLooperProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    juce::ignoreUnused(samplesPerBlock);
    const int channels = juce::jmax(1, getTotalNumOutputChannels());

    stages.prepare(sampleRate, channels);
    looper.prepare(sampleRate, channels);
}

void LumiroLooperProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    looper.setNonRealtime(isNonRealtime);
}

HostTiming LumiroLooperProcessor::readHostTiming(juce::AudioPlayHead* playHead)
{
    HostTiming timing;
    if (playHead == nullptr)
        return timing;

    const auto position = playHead->getPosition();
    if (!position.hasValue())
        return timing;

    // A tempo that is not a positive number counts as no tempo.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite(*bpm) && *bpm > 0.0)
        timing.bpm = *bpm;

    // A signature without a usable note value counts as no signature.
    if (const auto sig = position->getTimeSignature(); sig.hasValue() && sig->denominator > 0)
    {
        timing.numerator = sig->numerator;
        timing.denominator = sig->denominator;
    }
    return timing;
}

void LumiroLooperProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Pedal presses of this block reach the looper at their own samples. The
    // plug-in sends no MIDI: what came in does not go out again.
    if (pedals != nullptr)
        pedals->handleMidi(midi, buffer.getNumSamples());
    midi.clear();

    // The framework passes a host's NaN through to the raw value; the stages
    // get the parameter's default instead.
    float v[numParameters];
    for (int i = 0; i < numParameters; ++i)
    {
        v[i] = value(i);
        if (!std::isfinite(v[i]))
            v[i] = defaults[(size_t)i];
    }

    const HostTiming timing = readHostTiming(getPlayHead());
    std::copy(std::begin(v), std::end(v), lastReading.values.begin());
    lastReading.timing = timing;

    stages.forEach([&](auto& stage, int) { stage_chain::update(stage, v, timing); });
    looper.updateParameters(timing, choiceIndex(v[loopBars]), isOn(v[loopSync]));

    // Every stage is prepared with the same channel count; channels beyond it
    // pass through untouched. The effect stages take input only up to their
    // headroom; with all of them off, every finite sample passes as it came
    // (the looper keeps what it stores in the same range itself).
    guardInput(buffer, juce::jmin(buffer.getNumChannels(), stages.numChannels()),
               anyEffectOn(v) ? maxStageInput : std::numeric_limits<float>::max());

    stages.forEach(
        [&](auto& stage, int effect)
        {
            if (isEffectOn(v, effect))
                stage.process(buffer);
        });

    // Transport commands posted since the last block land inside this one.
    looper.process(buffer);

    // Switches pressed in this block act from the next one.
    if (pedalTarget != nullptr)
        pedalTarget->applySwitchPresses();
}

void LumiroLooperProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
    if (pedals != nullptr && destData.getSize() > 0)
        state_frames::appendPedals(destData, pedals->saveBindings());
}

void LumiroLooperProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto parameters = state_frames::parametersFrame(data, sizeInBytes);
    if (!parameters)
        return;

    saved_state::restore(apvts, parameters->text, parameters->length);

    // A state without pedals (saved by the station, or damaged) leaves the
    // bindings as they are.
    if (pedals != nullptr)
        if (const auto bindings = state_frames::readPedals(data, sizeInBytes))
            pedals->loadBindings(*bindings);
}

bool LumiroLooperProcessor::isWholeState(const void* data, int sizeInBytes)
{
    const auto parameters = state_frames::parametersFrame(data, sizeInBytes);
    if (!parameters)
        return false;
    const auto declared = (int)juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4);
    return declared == parameters->length &&
           saved_state::parseSafely(parameters->text, parameters->length, saved_state::maxDepth) !=
               nullptr;
}

} // namespace lumiro
