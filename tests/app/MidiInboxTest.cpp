// MIDI on its way from the inputs' threads to the audio thread: every message
// arrives once, in order, inside the block after it came, and the audio
// thread's side neither waits nor touches the heap.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/AllocationCounter.h"
#include "app/MidiInbox.h"

namespace lumiro
{
namespace
{
std::vector<std::pair<int, int>> numbersAndPositions(const juce::MidiBuffer& midi)
{
    std::vector<std::pair<int, int>> out;
    for (const auto m : midi)
        out.emplace_back(m.getMessage().getControllerValue(), m.samplePosition);
    return out;
}
} // namespace

TEST(MidiInbox, EachMessageFromTwoThreadsArrivesOnceInOrderInTheNextBlock)
{
    MidiInbox inbox;
    inbox.reset(48000.0);
    juce::MidiBuffer midi;
    midi.ensureSize(16384);

    // Two inputs' threads at once, each numbering its own messages.
    constexpr int perInput = 300;
    auto send = [&](int channel)
    {
        for (int i = 0; i < perInput; ++i)
            inbox.handleIncomingMidiMessage(
                nullptr, juce::MidiMessage::controllerEvent(channel, 80, i % 128));
    };
    std::thread a(send, 1), b(send, 2);
    struct JoinBoth
    {
        std::thread& a;
        std::thread& b;
        ~JoinBoth()
        {
            a.join();
            b.join();
        }
    } joinBoth{a, b};
    std::vector<int> next(3, 0);
    int received = 0;
    while (received < 2 * perInput)
    {
        midi.clear();
        {
            const allocation_counter::Scope scope;
            inbox.takeBlock(midi, 256);
            if (allocation_counter::isAvailable())
            {
                ASSERT_EQ(scope.counts().allocations, 0u);
            }
        }
        int lastPosition = 0;
        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            const int channel = message.getChannel();
            ASSERT_EQ(message.getControllerValue(), next[(size_t)channel] % 128);
            ++next[(size_t)channel];
            ASSERT_GE(m.samplePosition, lastPosition);
            ASSERT_LT(m.samplePosition, 256);
            lastPosition = m.samplePosition;
            ++received;
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(next[1], perInput);
    EXPECT_EQ(next[2], perInput);
    midi.clear();
    inbox.takeBlock(midi, 256);
    EXPECT_TRUE(midi.isEmpty());
}

TEST(MidiInbox, AFullInboxDropsTheRestAndLongMessagesAreLetPass)
{
    MidiInbox inbox;
    inbox.reset(48000.0);
    for (int i = 0; i < 2000; ++i)
        inbox.handleIncomingMidiMessage(nullptr,
                                        juce::MidiMessage::controllerEvent(1, 80, i % 128));
    const juce::uint8 sysex[] = {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7};
    inbox.handleIncomingMidiMessage(nullptr, juce::MidiMessage(sysex, (int)sizeof(sysex)));

    juce::MidiBuffer midi;
    inbox.takeBlock(midi, 64);
    const auto got = numbersAndPositions(midi);
    ASSERT_GT(got.size(), 1000u); // the queue holds about a thousand
    ASSERT_LT(got.size(), 2000u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i].first, (int)(i % 128));

    // Room again once the audio thread has taken them.
    inbox.handleIncomingMidiMessage(nullptr, juce::MidiMessage::controllerEvent(1, 80, 5));
    midi.clear();
    inbox.takeBlock(midi, 64);
    ASSERT_EQ(numbersAndPositions(midi).size(), 1u);
}

} // namespace lumiro
