#pragma once

#include <array>
#include <atomic>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "app/FootControl.h"

class LumiroLooperProcessor;

// Connects FootControl to the station's processor: transport presses go to
// the looper, switch toggles to the stage's on/off parameter (with a change
// gesture, as a click would).
//
// Transport presses are queued lock-free and applied on the message thread
// by this object's timer for now, at the start of a later block; once the
// looper takes commands posted with a sample offset they go there directly.
class FootControlProcessorTarget : public FootControlTarget, private juce::Timer
{
  public:
    explicit FootControlProcessorTarget(LumiroLooperProcessor& processor);
    ~FootControlProcessorTarget() override;

    void pressTransport(FootFunction f, int sampleOffset) noexcept override;
    void clickTransport(FootFunction f) override;
    void toggleSwitch(FootFunction f) override;

    // Runs the queued transport presses now (the timer does it every 10 ms).
    void dispatchPending();

  private:
    void timerCallback() override;
    void run(FootFunction f);

    LumiroLooperProcessor& processor;
    juce::AbstractFifo fifo{64};
    std::array<FootFunction, 64> queue{};
};
