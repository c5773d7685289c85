/*
 * Turns foot control presses into looper commands and parameter changes. Audio-thread presses are
 * posted to the looper with their sample offset, while clicks call the looper's own methods and
 * switches flip a parameter.
 */
#include "app/FootControlProcessorTarget.h"

#include "plugin/LumiroLooperProcessor.h"

namespace
{
// An effect switch would fall to the default and come out as record, so pressTransport() tests
// isTransport() before calling this.
LoopCommand commandFor(FootFunction f)
{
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
} // namespace

FootControlProcessorTarget::FootControlProcessorTarget(LumiroLooperProcessor& p) : processor(p) {}

void FootControlProcessorTarget::pressTransport(FootFunction f, int sampleOffset) noexcept
{
    // A full queue (256 presses the audio thread has not carried out) drops
    // the press.
    if (isTransport(f))
        processor.looper.post(commandFor(f), sampleOffset);
}

void FootControlProcessorTarget::clickTransport(FootFunction f)
{
    auto& looper = processor.looper;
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

void FootControlProcessorTarget::toggleSwitch(FootFunction f)
{
    // Transport functions carry a null parameterID and so end at the check below without touching
    // a parameter.
    const char* id = infoFor(f).parameterID;
    auto* param = id != nullptr ? processor.apvts.getParameter(id) : nullptr;
    if (param == nullptr)
        return;

    param->beginChangeGesture();
    // The value is normalised: above 0.5 counts as on and goes to 0, while exactly 0.5 goes to 1.
    param->setValueNotifyingHost(param->getValue() > 0.5f ? 0.0f : 1.0f);
    param->endChangeGesture();
}
