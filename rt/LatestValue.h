#pragma once

#include <array>
#include <atomic>

namespace lumiro
{
namespace rt
{
// The latest value of a T, handed from one writer thread to one reader thread
// without locks or allocation (a triple buffer). The writer fills a spare slot
// and swaps it into the middle; the reader swaps the middle out when it is
// newer. The reader always holds a whole value: never half of an old one and
// half of a new one. Values the reader did not fetch in time are skipped.
//
// Threads: publish() belongs to the writer thread, fetch() and current() to
// the reader thread; each side is one thread at a time.
template <typename T> class LatestValue
{
  public:
    LatestValue() = default;
    explicit LatestValue(const T& initial) { slots.fill(initial); }

    // Writer thread.
    void publish(const T& value) noexcept
    {
        slots[(size_t)back] = value;
        back = middle.exchange(back | fresh, std::memory_order_acq_rel) & ~fresh;
    }

    // Reader thread. True when a newer value arrived since the last call;
    // current() then holds it.
    bool fetch() noexcept
    {
        if ((middle.load(std::memory_order_acquire) & fresh) == 0)
            return false;
        front = middle.exchange(front, std::memory_order_acq_rel) & ~fresh;
        return true;
    }

    // Reader thread.
    const T& current() const noexcept { return slots[(size_t)front]; }

  private:
    static constexpr int fresh = 4;
    std::array<T, 3> slots{};
    std::atomic<int> middle{1};
    int back = 0;  // writer's
    int front = 2; // reader's
};
} // namespace rt

} // namespace lumiro
