#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "rt/SpscRing.h"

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
