#include "session/RecoverLoop.h"

bool recoverLoop(const juce::File& sessionFolder, KeptLoop& loop, juce::MemoryBlock& parameters,
                 juce::String& problem)
{
    parameters.reset();
    return readKeptLoop(sessionFolder, loop, problem);
}
