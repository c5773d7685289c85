/*
 * Walks a saved state by offsets, since only the length of the first frame tells where the second
 * begins. Reading the pedals therefore goes through parametersFrame() first, then checks the
 * second header and hands its text to the parser. The Text found points into the caller's data and
 * must not outlive it.
 */
#include "plugin/StateFrames.h"

#include "plugin/SavedState.h"

namespace lumiro
{
namespace state_frames
{
namespace
{
// Bindings nest three levels: the root, a function, a binding.
constexpr int pedalsDepth = 3;

// Where the frame after the parameters' frame starts, or -1.
int endOfParameters(const void* data, int size)
{
    const auto frame = parametersFrame(data, size);
    if (!frame)
        return -1;
    const auto* bytes = static_cast<const char*>(data);
    int end = (int)(frame->text - bytes) + frame->length;
    // The zero may be absent, so it is skipped only when seen: with size 29 and length 20, end is
    // 28, then 29.
    if (end < size && bytes[end] == 0)
        ++end;
    return end;
}
} // namespace

std::optional<Text> parametersFrame(const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return std::nullopt;

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != parametersMagic)
        return std::nullopt;

    const auto length = (juce::int32)juce::ByteOrder::littleEndianInt(bytes + 4);
    if (length < 1)
        return std::nullopt;

    // A length beyond the data is cut to what is there, which leaves no room for a pedals frame.
    return Text{bytes + 8, juce::jmin((int)length, size - 8)};
}

void appendPedals(juce::MemoryBlock& state, const juce::ValueTree& bindings)
{
    const auto xml =
        bindings.toXmlString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto length = xml.getNumBytesAsUTF8();
    // True appends; false would overwrite the parameters' frame.
    juce::MemoryOutputStream out(state, true);
    out.writeInt((int)pedalsMagic);
    out.writeInt((int)length);
    out.write(xml.toRawUTF8(), length);
}

std::optional<juce::ValueTree> readPedals(const void* data, int size)
{
    const int start = endOfParameters(data, size);
    if (start < 0 || size - start < 8)
        return std::nullopt;

    const auto* frame = static_cast<const char*>(data) + start;
    if (juce::ByteOrder::littleEndianInt(frame) != pedalsMagic)
        return std::nullopt;

    // Widened from unsigned, so 0xffffffff stays 4294967295 and fails the upper bound instead of
    // turning negative.
    const auto length = (juce::int64)juce::ByteOrder::littleEndianInt(frame + 4);
    if (length < 1 || length > size - start - 8)
        return std::nullopt;

    const auto xml = saved_state::parseSafely(frame + 8, (int)length, pedalsDepth);
    if (xml == nullptr)
        return std::nullopt;
    return juce::ValueTree::fromXml(*xml);
}
} // namespace state_frames

} // namespace lumiro
