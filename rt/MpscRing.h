#pragma once

#include <atomic>
#include <cstdint>

#include "rt/TicketRing.h"

namespace lumiro
{
namespace rt
{
// Items from several writer threads at once to one reader thread, without
// locks or allocation. Each push takes the next place in one atomic step;
// the reader takes the items in that order, so one writer's items keep the
// order it pushed them in. No side ever waits: a writer that loses a race for
// a place tries the next one, and the reader stops at an item whose writer is
// still filling it, leaving that one and those after it for its next look.
//
// Threads: reset() while nobody pushes or pops. push() from any number of
// writer threads at once; pop() from the reader thread, one thread at a time.
template <typename T, std::uint32_t capacity> class MpscRing
{
  public:
    void reset() noexcept
    {
        ring.reset();
        nextTicket.store(0, std::memory_order_relaxed);
    }

    // Any writer thread. False when the ring is full: the item is dropped.
    bool push(const T& item) noexcept
    {
        // The slot's own sequence carries the item to the reader, so the
        // ticket only needs to go to one writer.
        auto ticket = nextTicket.load(std::memory_order_relaxed);
        for (;;)
        {
            const auto seat = ring.seatFor(ticket);
            if (seat == TicketRing<T, capacity>::Seat::full)
                return false;
            if (seat == TicketRing<T, capacity>::Seat::gone)
                ticket = nextTicket.load(std::memory_order_relaxed);
            else if (nextTicket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed,
                                                      std::memory_order_relaxed))
            {
                ring.fill(ticket, item);
                return true;
            }
        }
    }

    // Reader thread: the oldest item into `out`; false when none is ready.
    bool pop(T& out) noexcept
    {
        const T* item = ring.front();
        if (item == nullptr)
            return false;
        out = *item;
        ring.pop();
        return true;
    }

  private:
    TicketRing<T, capacity> ring;
    std::atomic<std::uint32_t> nextTicket{0};
};
} // namespace rt

} // namespace lumiro
