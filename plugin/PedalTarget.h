#pragma once

#include <array>

#include <juce_audio_processors/juce_audio_processors.h>

#include "footcontrol/FootControl.h"
#include "plugin/LooperPort.h"

namespace lumiro
{
// Connects the pedals to the processor. A transport press is posted to the
// looper with its sample offset, so the looper applies it at that sample of
// the block about to be processed; a key or button click goes through the
// looper's message-thread commands, which make the memory they need ready
// first and apply at the start of the next block.
//
// A switch press is counted on the audio thread, and after the block
// applySwitchPresses() flips each switch pressed an odd number of times
// through its parameter, as host automation would set it: the stage follows
// from the next block, on the same block wherever the host or the machine is,
// and the host is told of the change. toggleSwitch() flips one from the
// message thread with a change gesture, as a click would.
class PedalTarget : public FootControlTarget
{
  public:
    PedalTarget(LooperPort& looper, juce::AudioProcessorValueTreeState& parameters);

    void pressTransport(FootFunction f, int sampleOffset) noexcept override;
    bool pressSwitch(FootFunction f) noexcept override;
    void clickTransport(FootFunction f) override;
    void toggleSwitch(FootFunction f) override;

    // Audio thread, after the block the presses came in.
    void applySwitchPresses() noexcept;

  private:
    LooperPort& looper;
    std::array<juce::RangedAudioParameter*, numFootFunctions> switches{};
    std::array<int, numFootFunctions> presses{}; // audio thread
};

} // namespace lumiro
