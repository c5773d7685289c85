#include "app/FootControlProcessorTarget.h"

#include "plugin/LumiroLooperProcessor.h"

FootControlProcessorTarget::FootControlProcessorTarget(LumiroLooperProcessor& p) : processor(p)
{
    startTimer(10);
}

FootControlProcessorTarget::~FootControlProcessorTarget()
{
    stopTimer();
}

void FootControlProcessorTarget::pressTransport(FootFunction f, int sampleOffset) noexcept
{
    juce::ignoreUnused(sampleOffset);
    // A full queue drops the press: 64 presses between two timer ticks are
    // not a performer's.
    const auto scope = fifo.write(1);
    if (scope.blockSize1 > 0)
        queue[(size_t)scope.startIndex1] = f;
}

void FootControlProcessorTarget::clickTransport(FootFunction f)
{
    dispatchPending();
    run(f);
}

void FootControlProcessorTarget::dispatchPending()
{
    for (;;)
    {
        FootFunction f;
        {
            const auto scope = fifo.read(1);
            if (scope.blockSize1 == 0)
                return;
            f = queue[(size_t)scope.startIndex1];
        }
        run(f);
    }
}

void FootControlProcessorTarget::run(FootFunction f)
{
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
}

void FootControlProcessorTarget::toggleSwitch(FootFunction f)
{
    const char* id = infoFor(f).parameterID;
    auto* param = id != nullptr ? processor.apvts.getParameter(id) : nullptr;
    if (param == nullptr)
        return;

    param->beginChangeGesture();
    param->setValueNotifyingHost(param->getValue() > 0.5f ? 0.0f : 1.0f);
    param->endChangeGesture();
}

void FootControlProcessorTarget::timerCallback()
{
    dispatchPending();
}
