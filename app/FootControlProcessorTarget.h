#pragma once

#include "plugin/LumiroLooperProcessor.h"
#include "plugin/PedalTarget.h"

namespace lumiro
{
// The stand-alone station's pedals on its processor: as in the plug-in,
// except that a switch press is left to the message thread, which flips the
// parameter with a change gesture as a click would.
class FootControlProcessorTarget : public PedalTarget
{
  public:
    explicit FootControlProcessorTarget(LumiroLooperProcessor& processor)
        : PedalTarget(processor.looperPort(), processor.apvts)
    {
    }

    bool pressSwitch(FootFunction) noexcept override { return false; }
};

} // namespace lumiro
