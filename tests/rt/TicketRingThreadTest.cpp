#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "rt/TicketRing.h"

namespace lumiro
{
namespace
{
struct Item
{
    std::uint32_t writer = 0;
    std::uint32_t number = 0;   // per writer, from 0
    std::uint32_t sumAfter = 0; // the word's sum once this item was counted in
};

using Ring = rt::TicketRing<Item, 64>;

// The word the writers share, as the looper's command queue keeps its loop
// state: the ticket above, a sum of every claimed item's value below.
std::uint64_t pack(std::uint32_t ticket, std::uint32_t sum)
{
    return (std::uint64_t)ticket << 32 | sum;
}
std::uint32_t valueOf(std::uint32_t writer, std::uint32_t number)
{
    return writer * 1000003u + number * 7u + 1u;
}
} // namespace

// Several writers claim tickets through one atomic word that also folds in
// what they claim, while the reader takes items as they are filled: the
// reader meets every item once, in the order the word folded them in, so the
// sum it keeps itself matches the one each item carries.
TEST(TicketRingThread, TheReaderMeetsTheItemsInTheOrderTheirTicketsWereTaken)
{
    constexpr std::uint32_t writers = 3, perWriter = 60000;
    Ring ring;
    std::atomic<std::uint64_t> word{pack(0, 0)};

    std::atomic<std::uint32_t> done{0};
    auto write = [&](std::uint32_t writer)
    {
        for (std::uint32_t number = 0; number < perWriter;)
        {
            auto current = word.load(std::memory_order_acquire);
            const auto ticket = (std::uint32_t)(current >> 32);
            const auto sum = (std::uint32_t)current + valueOf(writer, number);
            const auto seat = ring.seatFor(ticket);
            if (seat == Ring::Seat::full)
                std::this_thread::yield();
            else if (seat == Ring::Seat::free &&
                     word.compare_exchange_strong(current, pack(ticket + 1, sum),
                                                  std::memory_order_acq_rel))
                ring.fill(ticket, {writer, number++, sum});
        }
        ++done;
    };
    std::vector<std::thread> threads;
    for (std::uint32_t w = 0; w < writers; ++w)
        threads.emplace_back(write, w);

    std::vector<std::uint32_t> next(writers, 0);
    std::uint32_t sum = 0, faults = 0;
    for (bool more = true; more;)
    {
        const bool last = done.load() == writers; // then nothing comes after these
        while (const Item* item = ring.front())
        {
            sum += valueOf(item->writer, item->number);
            faults += item->writer >= writers || item->number != next[item->writer]++ ||
                      item->sumAfter != sum;
            ring.pop();
        }
        std::this_thread::yield();
        more = !last;
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(faults, 0u);
    for (auto n : next)
        EXPECT_EQ(n, perWriter);
}

// What a writer learns of a ticket's seat as the ring fills and empties.
TEST(TicketRing, ASeatIsFreeOnlyForItsTicketOnceTheReaderHasLeftIt)
{
    rt::TicketRing<int, 4> ring;
    using Seat = rt::TicketRing<int, 4>::Seat;
    for (std::uint32_t t = 0; t < 4; ++t)
        ring.fill(t, (int)t + 10);
    struct Case
    {
        std::uint32_t ticket;
        Seat seat;
    };
    const Case full[] = {{0, Seat::gone}, {3, Seat::gone}, {4, Seat::full}, {7, Seat::full}};
    for (const auto& c : full)
        EXPECT_EQ(ring.seatFor(c.ticket), c.seat) << "ticket " << c.ticket;

    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(*ring.front(), 10);
    ring.pop();
    const Case oneTaken[] = {{4, Seat::free}, {5, Seat::full}, {0, Seat::gone}};
    for (const auto& c : oneTaken)
        EXPECT_EQ(ring.seatFor(c.ticket), c.seat) << "ticket " << c.ticket;

    // A ticket taken but not yet filled holds back the ones behind it.
    ring.pop();
    ring.pop();
    ring.pop();
    ring.fill(5, 15);
    EXPECT_EQ(ring.front(), nullptr);
    ring.fill(4, 14);
    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(*ring.front(), 14);
}

} // namespace lumiro
