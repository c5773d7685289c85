#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "rt/LatestValue.h"

namespace lumiro
{
// One writer publishing while one reader fetches, as the message thread hands
// pedal bindings to the audio thread: the reader only ever holds whole values,
// never older than one it already had.
TEST(LatestValueThread, TheReaderSeesWholeValuesInTheOrderWritten)
{
    // A value whose parts must agree: every element is the sequence number.
    using Value = std::array<std::uint64_t, 64>;
    rt::LatestValue<Value> box;
    constexpr std::uint64_t last = 200000;
    std::atomic<bool> done{false};

    std::thread writer(
        [&]
        {
            Value v{};
            for (std::uint64_t n = 1; n <= last; ++n)
            {
                v.fill(n);
                box.publish(v);
            }
            done = true;
        });

    std::uint64_t seen = 0, fetches = 0, torn = 0, backwards = 0;
    while (!done || seen < last)
    {
        if (!box.fetch())
            continue;
        ++fetches;
        const auto& v = box.current();
        for (auto part : v)
            torn += part != v[0] ? 1 : 0;
        backwards += v[0] < seen ? 1 : 0;
        seen = v[0];
    }
    writer.join();

    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(seen, last); // the last value always arrives
    EXPECT_GT(fetches, 0u);
}

} // namespace lumiro
