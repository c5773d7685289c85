#pragma once

#include <juce_core/juce_core.h>

namespace lumiro
{
// How many whole frames of a WAV file's data chunk are really in the file. A
// header says how long its data is; after a crash, or a copy that stopped
// half way, the file can hold less than that, and a reader would make up the
// rest as silence. Returns -1 when the file is not a WAV file this can walk.
juce::int64 wavFramesOnDisk(const juce::File& file, int bytesPerFrame);

} // namespace lumiro
