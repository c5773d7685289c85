#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "rt/MpscRing.h"

namespace lumiro
{
namespace
{
struct Item
{
    std::uint32_t writer = 0;
    std::uint32_t number = 0; // per writer, from 0
};

constexpr std::uint32_t capacity = 256;
using Ring = rt::MpscRing<Item, capacity>;

// Reads what is ready, checking each writer's items come once and in order.
struct Reader
{
    explicit Reader(std::uint32_t writers) : next(writers, 0) {}

    std::uint32_t drain(Ring& ring)
    {
        std::uint32_t got = 0;
        Item item;
        while (ring.pop(item))
        {
            faults += item.writer >= next.size() || item.number != next[item.writer]++;
            ++got;
        }
        return got;
    }

    std::vector<std::uint32_t> next; // each writer's next number
    std::uint32_t faults = 0;
};

} // namespace

// Several MIDI inputs' threads sending at once to the audio thread: every
// item arrives once, each writer's in the order it pushed them, with the
// reader taking them meanwhile and the writers trying again when it is full.
TEST(MpscRingThread, EachWritersItemsArriveOnceInOrder)
{
    constexpr std::uint32_t writers = 3, perWriter = 60000;
    Ring ring;
    std::atomic<std::uint32_t> done{0};
    std::vector<std::thread> threads;
    for (std::uint32_t w = 0; w < writers; ++w)
        threads.emplace_back(
            [&, w]
            {
                for (std::uint32_t n = 0; n < perWriter;)
                    if (ring.push({w, n}))
                        ++n;
                    else
                        std::this_thread::yield();
                ++done;
            });

    Reader reader(writers);
    for (bool more = true; more;)
    {
        const bool last = done.load() == writers; // then nothing comes after this drain
        if (reader.drain(ring) == 0)
            std::this_thread::yield();
        more = !last;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(reader.faults, 0u);
    for (auto n : reader.next)
        EXPECT_EQ(n, perWriter);
}

// Every push finds room until the ring is full, then none does until the
// reader makes room again.
TEST(MpscRing, AFullRingRefusesUntilTheReaderMakesRoom)
{
    Ring ring;
    Reader reader(1);
    for (std::uint32_t round = 0; round < 3; ++round) // the tickets go past the end
    {
        std::uint32_t accepted = 0;
        for (std::uint32_t n = 0; n < capacity + 10; ++n)
            accepted += ring.push({0, round * capacity + accepted}) ? 1 : 0;
        EXPECT_EQ(accepted, capacity);
        EXPECT_EQ(reader.drain(ring), capacity);
    }
    EXPECT_TRUE(ring.push({0, 3 * capacity}));
    EXPECT_EQ(reader.drain(ring), 1u);
    EXPECT_EQ(reader.faults, 0u);
}

} // namespace lumiro
