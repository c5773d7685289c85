#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/LumiroLooperProcessor.h"
#include "support/ProcessorRig.h"
#include "support/StateBlobs.h"

namespace lumiro
{
// The tests' hand-built states stand for the processor's own only while the
// builder writes what the processor writes: each edition's saved state is
// rebuilt here from nothing but its texts, byte for byte.
namespace
{
// Where the parameters' frame of a saved state ends: after its header, its
// text and the terminating zero.
size_t parametersEnd(const juce::MemoryBlock& state)
{
    return 8 + (size_t)juce::ByteOrder::littleEndianInt(state.begin() + 4) + 1;
}
} // namespace

TEST(StateBlobs, TheStationsStateIsItsParametersFrame)
{
    LumiroLooperProcessor station;
    const auto saved = processor_rig::savedState(station);
    ASSERT_EQ(parametersEnd(saved), saved.getSize());
    const auto text = juce::String::fromUTF8(saved.begin() + 8, (int)saved.getSize() - 9);
    EXPECT_EQ(state_blobs::parameters(text), saved);
}

TEST(StateBlobs, TheMidiEditionsStateAddsItsPedalsFrame)
{
    LumiroLooperProcessor midi(Edition::midi);
    const auto saved = processor_rig::savedState(midi);
    const auto end = parametersEnd(saved);
    ASSERT_LT(end + 8, saved.getSize());
    const juce::MemoryBlock parameters(saved.begin(), end);
    const std::string pedals(saved.begin() + end + 8, saved.end());
    EXPECT_EQ(state_blobs::withPedals(parameters, pedals), saved);
}

// A lying header is written as asked, the rest as a true one.
TEST(StateBlobs, ADamagedHeaderSaysWhatItIsTold)
{
    const auto truthful = state_blobs::parameters("<P/>");
    const auto lying = state_blobs::parameters("<P/>", {0x01020304, -1});
    ASSERT_EQ(lying.getSize(), truthful.getSize());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(lying.begin()), 0x01020304u);
    EXPECT_EQ((juce::int32)juce::ByteOrder::littleEndianInt(lying.begin() + 4), -1);
    EXPECT_EQ(std::memcmp(lying.begin() + 8, truthful.begin() + 8, truthful.getSize() - 8), 0);
}

} // namespace lumiro
