#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include "OutputFiles.h"

namespace lumiro
{
// What a render or a replay writes after its audio, each into the temporary
// file its target was given in `outputs`. Each returns an empty string on
// success, else a message for the user that names the file.
juce::String writeState(OutputFiles& outputs, const juce::File& target,
                        juce::AudioProcessor& processor);
juce::String writePlot(OutputFiles& outputs, const juce::File& target, const juce::Image& picture);

} // namespace lumiro
