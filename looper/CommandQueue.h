#pragma once

#include <atomic>
#include <cstdint>

#include "looper/LoopTransport.h"
#include "rt/TicketRing.h"

namespace lumiro
{
// Transport commands on their way to the audio thread: many threads post, the
// audio thread takes them in the order they were posted. Posting never locks
// and never allocates.
//
// The queue also keeps the state and layer count the loop will have once every
// posted command is carried out. Both live in one atomic word together with
// the ticket that orders the commands, so a post decides its step from the
// state the commands before it leave, and the state shown to the editor always
// matches the order in which the audio thread will carry the commands out.
class CommandQueue
{
  public:
    static constexpr std::uint32_t capacity = 256;

    struct Event
    {
        LoopCommand command = LoopCommand::record;
        std::int64_t dueSample = 0; // on the looper's sample clock
    };

    CommandQueue() { reset(); }

    // Empties the queue and shows the loop as given (by default idle). Not
    // while anyone posts or takes.
    void reset(LoopState state = LoopState::idle, int layers = 0) noexcept
    {
        ring.reset();
        word.store(pack(0, state, layers), std::memory_order_release);
    }

    // Any thread. Sets `step` to what the command will do; returns false when
    // the queue is full and the command is dropped. A command that changes
    // nothing is not queued.
    bool post(LoopCommand command, std::int64_t dueSample, LoopStep& step) noexcept
    {
        auto current = word.load(std::memory_order_acquire);
        for (;;)
        {
            const auto ticket = static_cast<std::uint32_t>(current >> 32);
            step = loopStepFor(stateOf(current), layersOf(current), command);
            if (step.action == LoopStep::Action::none)
                return true;

            const auto seat = ring.seatFor(ticket);
            if (seat == Ring::Seat::full)
                return false; // the audio thread has not taken the oldest yet
            if (seat == Ring::Seat::gone)
            {
                current = word.load(std::memory_order_acquire);
                continue;
            }

            const auto next = pack(ticket + 1, step.state, step.layers);
            if (word.compare_exchange_weak(current, next, std::memory_order_acq_rel,
                                           std::memory_order_acquire))
            {
                ring.fill(ticket, {command, dueSample});
                return true;
            }
        }
    }

    // Audio thread: the oldest command, if its poster has finished writing it.
    bool peek(Event& event) const noexcept
    {
        const Event* oldest = ring.front();
        if (oldest == nullptr)
            return false;
        event = *oldest;
        return true;
    }

    // Audio thread: frees the slot peek() read.
    void pop() noexcept { ring.pop(); }

    LoopState shownState() const noexcept { return stateOf(word.load(std::memory_order_acquire)); }
    int shownLayers() const noexcept { return layersOf(word.load(std::memory_order_acquire)); }

  private:
    using Ring = rt::TicketRing<Event, capacity>;

    static std::uint64_t pack(std::uint32_t ticket, LoopState state, int layers) noexcept
    {
        return (static_cast<std::uint64_t>(ticket) << 32) |
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(layers)) << 8) |
               static_cast<std::uint64_t>(state);
    }
    static LoopState stateOf(std::uint64_t w) noexcept { return static_cast<LoopState>(w & 0xff); }
    static int layersOf(std::uint64_t w) noexcept { return static_cast<int>((w >> 8) & 0xffffff); }

    Ring ring;
    std::atomic<std::uint64_t> word{0};
};

} // namespace lumiro
