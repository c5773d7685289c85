// JACK MIDI on its way from the port's process thread to the audio thread:
// each message lands on its own frame of the block it falls in, in order,
// across the wrap of JACK's frame counter, and the audio thread's side neither
// waits nor touches the heap.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "support/AllocationCounter.h"
#include "app/JackMidiQueue.h"

namespace lumiro
{
namespace
{
struct Placed
{
    int value;
    int position;
    bool operator==(const Placed& o) const { return value == o.value && position == o.position; }
};

std::vector<Placed> placed(const juce::MidiBuffer& midi)
{
    std::vector<Placed> out;
    for (const auto m : midi)
        out.push_back({m.getMessage().getControllerValue(), m.samplePosition});
    return out;
}

void pushCc(JackMidiQueue& queue, std::uint32_t frame, int value)
{
    const juce::uint8 bytes[] = {0xb0, 80, (juce::uint8)value};
    ASSERT_TRUE(queue.push(frame, bytes, 3));
}
} // namespace

TEST(JackMidiQueue, EachMessageLandsOnItsFrameInTheBlockItFallsIn)
{
    struct Case
    {
        const char* what;
        std::uint32_t firstBlock;
        std::vector<std::uint32_t> frames;       // values 1, 2, ... in this order
        std::vector<std::vector<Placed>> blocks; // 64-sample blocks from firstBlock
    };
    const std::uint32_t wrap = 0xffffffc0u; // one block before the counter wraps
    const std::vector<Case> cases = {
        {"spread over blocks",
         1000,
         {1000, 1063, 1064, 1190},
         {{{1, 0}, {2, 63}}, {{3, 0}}, {{4, 62}}}},
        {"same frame keeps order", 0, {10, 10, 10}, {{{1, 10}, {2, 10}, {3, 10}}}},
        {"late ones on the first sample", 5000, {4000, 4999, 5001}, {{{1, 0}, {2, 0}, {3, 1}}}},
        {"across the counter's wrap",
         wrap,
         {wrap + 63, wrap + 64, 5},
         {{{1, 63}}, {{2, 0}, {3, 5}}}},
        {"from a clock that restarted", 10, {10 + (1u << 20), 20}, {{{1, 0}, {2, 10}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        JackMidiQueue queue;
        for (size_t i = 0; i < c.frames.size(); ++i)
            pushCc(queue, c.frames[i], (int)i + 1);
        juce::MidiBuffer midi;
        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            midi.clear();
            queue.takeBlock(midi, c.firstBlock + (std::uint32_t)(64 * b), 64);
            EXPECT_EQ(placed(midi), c.blocks[b]) << "block " << b;
        }
        midi.clear();
        queue.takeBlock(midi, c.firstBlock + (std::uint32_t)(64 * c.blocks.size()), 1 << 14);
        EXPECT_TRUE(midi.isEmpty()) << "left over";
    }
}

TEST(JackMidiQueue, AFullQueueDropsTheRestAndClearForgetsWhatWaits)
{
    JackMidiQueue queue;
    const juce::uint8 cc[] = {0xb0, 80, 1};
    int accepted = 0;
    for (int i = 0; i < 2 * JackMidiQueue::capacity; ++i)
        accepted += queue.push(100, cc, 3);
    EXPECT_EQ(accepted, JackMidiQueue::capacity);
    const juce::uint8 sysex[] = {0xf0, 0x7e, 0x7f, 0xf7};
    EXPECT_FALSE(queue.push(100, sysex, 4));

    juce::MidiBuffer midi;
    queue.takeBlock(midi, 0, 128);
    EXPECT_EQ(midi.getNumEvents(), JackMidiQueue::capacity);
    EXPECT_TRUE(queue.push(200, cc, 3)); // room again

    queue.clear();
    midi.clear();
    queue.takeBlock(midi, 128, 1024);
    EXPECT_TRUE(midi.isEmpty());
}

TEST(JackMidiQueue, AWriterAndAReaderOnTheirOwnThreadsLoseNothingAndTheReaderNeverAllocates)
{
    // The writer stamps message i with frame 37 i; the reader walks 256-sample
    // blocks behind it, as the audio thread walks JACK's cycles.
    constexpr int total = 16000;
    constexpr int block = 256;
    JackMidiQueue queue;
    std::atomic<std::uint32_t> writerFrame{0};
    std::atomic<bool> writerDone{false};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < total; ++i)
            {
                const juce::uint8 bytes[] = {0xb0, (juce::uint8)(i / 128 % 128),
                                             (juce::uint8)(i % 128)};
                while (!queue.push((std::uint32_t)(37 * i), bytes, 3))
                    std::this_thread::yield();
                writerFrame.store((std::uint32_t)(37 * i));
            }
            writerDone.store(true);
        });
    struct Join
    {
        std::thread& t;
        ~Join() { t.join(); }
    } join{writer};

    juce::MidiBuffer midi;
    midi.ensureSize(16384);
    int next = 0;
    std::uint32_t blockStart = 0;
    bool allocated = false;
    while (next < total)
    {
        // Only blocks the writer has passed, so nothing can come late.
        if (writerFrame.load() < blockStart + block && !writerDone.load())
        {
            std::this_thread::yield();
            continue;
        }
        midi.clear();
        {
            const allocation_counter::Scope scope;
            queue.takeBlock(midi, blockStart, block);
            allocated = allocated || scope.counts().allocations > 0;
        }
        for (const auto m : midi)
        {
            const int number = m.data[1] * 128 + m.data[2];
            ASSERT_EQ(number, next);
            ASSERT_EQ((std::uint32_t)m.samplePosition + blockStart, (std::uint32_t)(37 * next));
            ++next;
        }
        blockStart += block;
    }
    if (allocation_counter::isAvailable())
    {
        EXPECT_FALSE(allocated);
    }
}

} // namespace lumiro
