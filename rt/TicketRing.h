#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace lumiro
{
namespace rt
{
// Items from several writer threads to one reader thread, read in the order of
// the tickets the writers hold, without locks or allocation. The tickets are
// not handed out here: whoever owns the ring gives them out, 0, 1, 2, ..., one
// to each item, in an atomic step of its own, so it can fold state of its own
// into the same atomic word as the ticket and keep that state in the order the
// reader will meet the items (see MpscRing for the plain case, CommandQueue
// for one with state).
//
// A writer asks whether its ticket's seat is free before it takes the ticket,
// and fills the slot as soon as it holds it: the reader stops at the first
// slot whose writer has not finished, so a ticket taken and never filled
// would hold every later item back for good.
//
// Threads: reset() while nobody writes or reads. seatFor() belongs to the
// writer threads, fill() to the one writer thread that holds the ticket;
// front() and pop() belong to the reader thread, one thread at a time. Neither
// side ever waits for the other.
template <typename T, std::uint32_t capacity> class TicketRing
{
    static_assert(capacity > 0 && (capacity & (capacity - 1)) == 0,
                  "the tickets wrap cleanly only for a power-of-two capacity");

  public:
    TicketRing() noexcept { reset(); }

    void reset() noexcept
    {
        for (std::uint32_t i = 0; i < capacity; ++i)
            slots[i].sequence.store(i, std::memory_order_relaxed);
        head = 0;
    }

    enum class Seat
    {
        free, // ready for the ticket
        gone, // another writer took the ticket meanwhile: look at the tickets again
        full, // the reader has not yet taken the item `capacity` tickets before it
    };

    // Writer thread, before it takes `ticket`.
    Seat seatFor(std::uint32_t ticket) const noexcept
    {
        const auto ahead = static_cast<std::int32_t>(
            slotFor(ticket).sequence.load(std::memory_order_acquire) - ticket);
        return ahead == 0 ? Seat::free : ahead > 0 ? Seat::gone : Seat::full;
    }

    // The writer thread that holds `ticket`, once.
    void fill(std::uint32_t ticket, const T& item) noexcept
    {
        Slot& slot = slotFor(ticket);
        slot.item = item;
        slot.sequence.store(ticket + 1, std::memory_order_release);
    }

    // Reader thread: the oldest item, once its writer has filled it; else null.
    const T* front() const noexcept
    {
        const Slot& slot = slotFor(head);
        return slot.sequence.load(std::memory_order_acquire) == head + 1 ? &slot.item : nullptr;
    }

    // Reader thread: frees the slot front() showed, for the ticket `capacity` on.
    void pop() noexcept
    {
        slotFor(head).sequence.store(head + capacity, std::memory_order_release);
        ++head;
    }

  private:
    struct Slot
    {
        // The ticket it waits for, or that ticket + 1 once filled.
        std::atomic<std::uint32_t> sequence{0};
        T item{};
    };

    Slot& slotFor(std::uint32_t ticket) noexcept { return slots[ticket % capacity]; }
    const Slot& slotFor(std::uint32_t ticket) const noexcept { return slots[ticket % capacity]; }

    std::array<Slot, capacity> slots;
    std::uint32_t head = 0; // the reader's next ticket
};
} // namespace rt

} // namespace lumiro
