#pragma once

#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumiro
{
// The layout of the plug-in's saved state. The first frame is the parameter
// tree as the framework writes XML into binary: a little-endian magic number,
// the text's length in bytes, the UTF-8 text and a terminating zero. The MIDI
// edition appends a second frame with its pedal bindings: its own magic
// number, the length, the UTF-8 text of the bindings' XML. A reader that
// knows only the first frame stops at its length, so both editions read each
// other's parameters.
namespace state_frames
{
constexpr juce::uint32 parametersMagic = 0x21324356;
constexpr juce::uint32 pedalsMagic = 0x4c504431; // "1DPL" in memory

// The parameters' frame of a whole state: its text and length, when the state
// starts with one.
struct Text
{
    const char* text = nullptr;
    int length = 0;
};
std::optional<Text> parametersFrame(const void* data, int size);

// Appends the pedals' frame for `bindings` to a state that holds the
// parameters' frame.
void appendPedals(juce::MemoryBlock& state, const juce::ValueTree& bindings);

// The bindings of a state's pedals frame, read as safely as the parameters:
// nothing when the state has no such frame or it cannot be read.
std::optional<juce::ValueTree> readPedals(const void* data, int size);
} // namespace state_frames

} // namespace lumiro
