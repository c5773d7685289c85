/*
 * Ends an open take or pass by posting record, then processing one silent sample so the command is
 * carried out.
 */
#include "plugin/LooperPort.h"

namespace lumiro
{
void LooperPort::closeOpenTake()
{
    const auto state = looper.getLoopState();
    if (state != LoopState::recording && state != LoopState::overdubbing)
        return;
    looper.post(LoopCommand::record);
    juce::AudioBuffer<float> silence(looper.getNumChannels(), 1);
    silence.clear();
    looper.process(silence);
}

} // namespace lumiro
