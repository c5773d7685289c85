#pragma once

#include "app/FootControl.h"

class LumiroLooperProcessor;

// Connects FootControl to the station's processor. A pedal's transport press
// is posted to the looper with its sample offset, so the looper applies it at
// that sample of the block about to be processed; a key press goes through
// the looper's message-thread commands, which make the memory they need
// ready first and apply at the start of the next block. A switch toggle flips
// the stage's on/off parameter with a change gesture, as a click would.
class FootControlProcessorTarget : public FootControlTarget
{
  public:
    explicit FootControlProcessorTarget(LumiroLooperProcessor& processor);

    void pressTransport(FootFunction f, int sampleOffset) noexcept override;
    void clickTransport(FootFunction f) override;
    void toggleSwitch(FootFunction f) override;

  private:
    LumiroLooperProcessor& processor;
};
