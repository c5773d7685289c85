#pragma once

#include <cstddef>

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumiro
{
// Reading a saved state that may come from anywhere: a project file edited by
// hand, damaged on disk or built to attack the host.
namespace saved_state
{
// A saved state nests two levels deep: the root and one element per parameter.
constexpr int maxDepth = 2;

// Whether the XML in `text` (`length` bytes) nests its elements no deeper than
// `limit`. Scans without recursion and errs towards "deeper", so the
// framework's recursive parser is only handed what cannot exhaust the stack.
bool nestsNoDeeperThan(const char* text, std::size_t length, int limit);

// Parses `length` bytes of XML text that may come from anywhere, nesting no
// deeper than `depthLimit`. Null when the text is not valid UTF-8, nests
// deeper, holds a processing instruction after the declaration or does not
// parse. Of an attribute given twice in the root or its children only the
// first is kept, and a "value" that is not a number is dropped.
std::unique_ptr<juce::XmlElement> parseSafely(const char* text, int length, int depthLimit);

// Restores the parameters from the XML text of a saved state (`length` bytes
// of UTF-8). Text that cannot be decoded or parsed safely, or that holds no
// element, is ignored. Otherwise every parameter takes the value its entry
// gives (the last entry with its id), or its default without one, and the
// tree is left as a fresh save writes it: one entry per parameter, in the same
// order and number format, each holding the value its parameter took. Unknown
// elements and attributes are dropped. What a host reads of every parameter
// matches that value afterwards, a switch the host had left between its two
// steps included.
void restore(juce::AudioProcessorValueTreeState& apvts, const char* text, int length);

// Presets: the parameter tree alone, as an XML document of its own in a file
// a player may keep, move between machines or open in an editor.
//
// Writes the tree as the processor holds it. False when the file cannot be
// written.
bool writePreset(juce::AudioProcessorValueTreeState& apvts, const juce::File& file);
// Restores the parameters from a preset file as restore() does from a saved
// state, the file read as safely. False, and nothing changed, when the file
// holds no preset of this tree: another root element, no XML, or text that
// cannot be read safely.
bool readPreset(juce::AudioProcessorValueTreeState& apvts, const juce::File& file);
} // namespace saved_state

} // namespace lumiro
