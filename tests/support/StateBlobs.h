#pragma once

#include <optional>
#include <string>

#include "plugin/StateFrames.h"

namespace lumiro
{
// Saved states built byte by byte, whole or deliberately damaged, in the
// layout plugin/StateFrames.h describes and with its magic numbers, so that
// no test carries a copy of them. StateBlobsTest holds the whole frames
// against the framework's and the processor's own encoders.
namespace state_blobs
{
// What a frame's header says. A damaged frame names another magic number or
// a length that is not its text's; by default the header tells the truth.
struct Header
{
    juce::uint32 magic;
    std::optional<juce::int64> length = std::nullopt;
};

// Appends magic, length and `size` bytes of text to `blob`, and a zero after
// them when the frame ends its text with one.
inline void appendFrame(juce::MemoryBlock& blob, const Header& header, const char* text,
                        size_t size, bool terminatingZero)
{
    juce::MemoryOutputStream out(blob, true);
    out.writeInt((int)header.magic);
    out.writeInt((int)header.length.value_or((juce::int64)size));
    out.write(text, size);
    if (terminatingZero)
        out.writeByte(0);
}

// A state of only the parameters' frame around `text`: its UTF-8 bytes and
// the terminating zero the framework writes after them, which the length
// does not count.
inline juce::MemoryBlock parameters(const juce::String& text,
                                    Header header = {state_frames::parametersMagic})
{
    juce::MemoryBlock blob;
    appendFrame(blob, header, text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
    return blob;
}

// `state` followed by a pedals frame around the raw `bytes` (which need not
// be text): no terminating zero, as the processor writes it.
inline juce::MemoryBlock withPedals(juce::MemoryBlock state, const std::string& bytes,
                                    Header header = {state_frames::pedalsMagic})
{
    appendFrame(state, header, bytes.data(), bytes.size(), false);
    return state;
}
} // namespace state_blobs

} // namespace lumiro
