/*
 * Carries foot functions to the looper and to the on/off parameters by two routes. Presses are
 * deferred: transport ones are posted with their sample offset, switch ones are counted until
 * applySwitchPresses(), which processBlock() calls once the looper has run. Clicks call the looper
 * or change the parameter at once.
 */
#include "plugin/PedalTarget.h"

namespace lumiro
{
namespace
{
LoopCommand commandFor(FootFunction f)
{
    // Anything not listed becomes record, so the caller checks isTransport() first.
    switch (f)
    {
    case FootFunction::stop:
        return LoopCommand::stop;
    case FootFunction::undo:
        return LoopCommand::undo;
    case FootFunction::clear:
        return LoopCommand::clear;
    default:
        return LoopCommand::record;
    }
}

float flipped(const juce::RangedAudioParameter& param)
{
    return param.getValue() > 0.5f ? 0.0f : 1.0f;
}
} // namespace

PedalTarget::PedalTarget(LooperPort& l, juce::AudioProcessorValueTreeState& parameters) : looper(l)
{
    // Functions without a parameter ID get no pointer here, which is why later uses test for null.
    for (const auto& info : footFunctions())
        if (info.parameterID != nullptr)
            switches[(size_t)info.function] = parameters.getParameter(info.parameterID);
}

void PedalTarget::pressTransport(FootFunction f, int sampleOffset) noexcept
{
    // A full queue (256 presses the audio thread has not carried out) drops
    // the press.
    if (isTransport(f))
        looper.post(commandFor(f), sampleOffset);
}

bool PedalTarget::pressSwitch(FootFunction f) noexcept
{
    ++presses[(size_t)f];
    return true;
}

void PedalTarget::applySwitchPresses() noexcept
{
    // Two presses in one block cancel out, as two clicks would.
    for (size_t f = 0; f < presses.size(); ++f)
    {
        // Only the parity counts: three presses flip the switch once.
        if (presses[f] % 2 != 0 && switches[f] != nullptr)
            switches[f]->setValueNotifyingHost(flipped(*switches[f]));
        presses[f] = 0;
    }
}

void PedalTarget::clickTransport(FootFunction f)
{
    switch (f)
    {
    case FootFunction::rec:
        looper.recordPressed();
        break;
    case FootFunction::stop:
        looper.stopPressed();
        break;
    case FootFunction::undo:
        looper.undo();
        break;
    case FootFunction::clear:
        looper.clear();
        break;
    default:
        break;
    }
}

void PedalTarget::toggleSwitch(FootFunction f)
{
    auto* param = switches[(size_t)f];
    if (param == nullptr)
        return;

    // The gesture pair marks the change for the host as one complete user edit, which automation
    // recording relies on.
    param->beginChangeGesture();
    param->setValueNotifyingHost(flipped(*param));
    param->endChangeGesture();
}

} // namespace lumiro
