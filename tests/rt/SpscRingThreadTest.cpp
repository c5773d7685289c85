#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "rt/SpscRing.h"

namespace lumiro
{
// One writer pushing runs of every length while one reader pops in chunks of
// its own, as the audio thread feeds the gig recorder's writer: nothing is
// lost, doubled or reordered, and a run that does not fit is refused whole.
TEST(SpscRingThread, TheReaderGetsEveryItemOnceInOrder)
{
    rt::SpscRing<std::uint64_t> ring;
    ring.setCapacity(1000);
    constexpr std::uint64_t last = 2000000;

    std::thread writer(
        [&]
        {
            std::vector<std::uint64_t> run(333);
            std::uint64_t next = 0;
            size_t length = 1;
            while (next < last)
            {
                length = length % run.size() + 1;
                const size_t n = (size_t)std::min<std::uint64_t>(length, last - next);
                for (size_t i = 0; i < n; ++i)
                    run[i] = next + i;
                if (ring.push(run.data(), n))
                    next += n;
                else
                    std::this_thread::yield();
            }
        });

    std::vector<std::uint64_t> chunk(77);
    std::uint64_t expected = 0;
    bool inOrder = true;
    while (expected < last && inOrder)
    {
        const size_t n = ring.pop(chunk.data(), chunk.size());
        for (size_t i = 0; i < n; ++i)
            inOrder = inOrder && chunk[i] == expected++;
        if (n == 0)
            std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(inOrder) << "wrong item before " << expected;
    EXPECT_EQ(ring.readable(), 0u);
}

// The reader looking at the oldest item before it lets it go, and letting
// several go unread, as the audio thread takes JACK MIDI up to its block's end
// and the looper drops passes too short for its loop; the writer now and then
// waits until everything was read, as the memory thread does before it makes
// a take ready.
TEST(SpscRingThread, TheReaderPeeksAndDropsWithoutLosingItsPlace)
{
    rt::SpscRing<std::uint64_t> ring;
    ring.setCapacity(100);
    constexpr std::uint64_t last = 300000;

    std::thread writer(
        [&]
        {
            for (std::uint64_t next = 0; next < last;)
            {
                if (next % 1000 == 999)
                    while (!ring.empty())
                        std::this_thread::yield();
                if (ring.push(next))
                    ++next;
                else
                    std::this_thread::yield();
            }
        });

    std::uint64_t expected = 0;
    bool inOrder = true;
    while (expected < last)
    {
        const std::uint64_t* oldest = ring.front();
        if (oldest == nullptr)
        {
            std::this_thread::yield();
            continue;
        }
        inOrder = inOrder && *oldest == expected;
        const size_t readable = ring.readable();
        const size_t asked = 1 + (size_t)(*oldest % 3);
        const size_t dropped = ring.drop(asked);
        // The writer may have added more meanwhile, never taken any away.
        inOrder = inOrder && dropped <= asked && dropped >= std::min(asked, readable);
        expected += dropped;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, last);
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.front(), nullptr);
}

TEST(SpscRing, ARunThatDoesNotFitIsRefusedWhole)
{
    rt::SpscRing<int> ring;
    ring.setCapacity(4);
    const int items[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(ring.push(items, 5));
    EXPECT_EQ(ring.readable(), 0u);
    EXPECT_TRUE(ring.push(items, 3));
    EXPECT_FALSE(ring.push(items, 2));
    EXPECT_EQ(ring.freeSpace(), 1u);
    int out[4] = {};
    EXPECT_EQ(ring.pop(out, 4), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_TRUE(ring.push(items, 4)); // across the end of the storage
    EXPECT_EQ(ring.pop(out, 4), 4u);
    EXPECT_EQ(out[3], 4);
}

} // namespace lumiro
