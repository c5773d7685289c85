#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "rt/VersionedSnapshot.h"

namespace lumiro
{
// One writer changing a value while readers copy it, as the audio thread
// changes the loop's layer list while a loop file is written: a copy is whole,
// its version says which change it is, and versions only go forward.
TEST(VersionedSnapshotThread, ReadersCopyWholeValuesOfTheVersionTheySay)
{
    // A value whose parts must agree: every element is the change's number.
    using Value = std::array<std::uint64_t, 40>;
    rt::VersionedSnapshot<Value> snapshot;
    constexpr std::uint64_t last = 300000;
    std::atomic<bool> done{false};
    std::atomic<int> readersReady{0};

    std::thread writer(
        [&]
        {
            // Changes start once both readers copy, so that they meet.
            while (readersReady.load() < 2)
                std::this_thread::yield();
            Value v{};
            for (std::uint64_t n = 1; n <= last; ++n)
            {
                snapshot.beginChange();
                v.fill(n);
                snapshot.publish(v);
            }
            done = true;
        });

    struct Seen
    {
        std::uint64_t copies = 0, torn = 0, mislabelled = 0, backwards = 0, latest = 0;
    };
    auto read = [&](Seen& seen)
    {
        std::uint32_t previous = 0;
        readersReady.fetch_add(1);
        while (!done.load())
        {
            Value v{};
            std::uint32_t version = 0;
            if (!snapshot.tryRead(v, version))
                continue;
            ++seen.copies;
            for (auto part : v)
                seen.torn += part != v[0] ? 1 : 0;
            // Change n ends at version 2n.
            seen.mislabelled += v[0] * 2 != version ? 1 : 0;
            seen.backwards += version < previous ? 1 : 0;
            previous = version;
            seen.latest = v[0];
        }
    };
    Seen first, second;
    std::thread other([&] { read(second); });
    read(first);
    writer.join();
    other.join();

    for (const Seen* seen : {&first, &second})
    {
        EXPECT_EQ(seen->torn, 0u);
        EXPECT_EQ(seen->mislabelled, 0u);
        EXPECT_EQ(seen->backwards, 0u);
    }

    // Once the writer is done, a copy always succeeds and is the last change.
    Value v{};
    std::uint32_t version = 0;
    ASSERT_TRUE(snapshot.tryRead(v, version));
    EXPECT_EQ(v[0], last);
    EXPECT_EQ(version, snapshot.version());
    EXPECT_EQ(version, 2 * last);
}

// The writer's side alone: odd while a change is under way, when no copy is
// to be had, and the value before it until the change is published.
TEST(VersionedSnapshot, NoCopyWhileAChangeIsUnderWay)
{
    rt::VersionedSnapshot<std::array<int, 3>> snapshot;
    std::array<int, 3> v{};
    std::uint32_t version = 99;
    ASSERT_TRUE(snapshot.tryRead(v, version));
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(v, (std::array<int, 3>{0, 0, 0}));

    snapshot.beginChange();
    EXPECT_EQ(snapshot.version(), 1u);
    v = {7, 7, 7};
    EXPECT_FALSE(snapshot.tryRead(v, version));
    EXPECT_EQ(v, (std::array<int, 3>{7, 7, 7})); // untouched
    EXPECT_EQ(version, 0u);

    snapshot.publish({1, 2, 3});
    ASSERT_TRUE(snapshot.tryRead(v, version));
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(v, (std::array<int, 3>{1, 2, 3}));
}

} // namespace lumiro
