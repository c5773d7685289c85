#pragma once

#include "session/SessionLoop.h"

namespace lumiro
{
// The loop a session held when it stopped, for a station that was killed
// while recording: the layers (an open take or overdub pass closed where the
// recording ends, as REC would close it) and the parameters as they were
// then. False, with a reason, when the session holds no loop.
bool recoverLoop(const juce::File& sessionFolder, KeptLoop& loop, juce::MemoryBlock& parameters,
                 juce::String& problem);

} // namespace lumiro
