#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "plugin/LooperPort.h"

namespace lumiro
{
// The loop as WAV files and a sound file as a loop, on the message thread.
// Each returns an empty string on success, otherwise a message for the user;
// a failure changes nothing.
namespace LoopFiles
{
// Writes `<base>-mix.wav` (all layers summed) and `<base>-layer-N.wav` (N from
// 1, oldest first) into `folder`, 32-bit float at the looper's rate.
juce::String exportLoop(LooperPort& looper, const juce::File& folder, const juce::String& base,
                        juce::Array<juce::File>& written);

// Reads a WAV, AIFF or FLAC file and makes it the loop's only layer, in Idle
// or Stopped. Mono is played on both channels; another sample rate is
// converted. Longer than the looper's longest loop is refused. With `loaded`,
// what was handed to the looper is copied there.
juce::String importLoop(LooperPort& looper, const juce::File& file,
                        juce::AudioBuffer<float>* loaded = nullptr);
} // namespace LoopFiles

} // namespace lumiro
