#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace lumiro
{
namespace rt
{
// A ring of T from one writer thread to one reader thread, without locks or
// allocation once sized. The writer puts a run of items in whole or not at
// all, so a reader never sees half of what was written together.
//
// Threads: setCapacity() before either side runs (it allocates); then
// freeSpace() and push() belong to the writer thread, readable(), pop(),
// front() and drop() to the reader thread; each side is one thread at a time.
// empty() may be asked on either side.
template <typename T> class SpscRing
{
  public:
    void setCapacity(size_t items)
    {
        slots.assign(items + 1, T{});
        readIndex.store(0);
        writeIndex.store(0);
    }
    size_t capacity() const noexcept { return slots.empty() ? 0 : slots.size() - 1; }

    // Writer thread.
    size_t freeSpace() const noexcept
    {
        const size_t w = writeIndex.load(std::memory_order_relaxed);
        const size_t r = readIndex.load(std::memory_order_acquire);
        return capacity() - used(w, r);
    }

    // Writer thread: all `count` items, or none (false) when they do not fit.
    bool push(const T* items, size_t count) noexcept
    {
        if (count > freeSpace())
            return false;
        size_t w = writeIndex.load(std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i)
        {
            slots[w] = items[i];
            w = w + 1 == slots.size() ? 0 : w + 1;
        }
        writeIndex.store(w, std::memory_order_release);
        return true;
    }
    bool push(const T& item) noexcept { return push(&item, 1); }

    // Reader thread.
    size_t readable() const noexcept
    {
        return used(writeIndex.load(std::memory_order_acquire),
                    readIndex.load(std::memory_order_relaxed));
    }

    // Reader thread: up to `count` items into `out`; returns how many.
    size_t pop(T* out, size_t count) noexcept
    {
        count = std::min(count, readable());
        size_t r = readIndex.load(std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i)
        {
            out[i] = slots[r];
            r = r + 1 == slots.size() ? 0 : r + 1;
        }
        readIndex.store(r, std::memory_order_release);
        return count;
    }
    bool pop(T& out) noexcept { return pop(&out, 1) == 1; }

    // Reader thread: the oldest item, left in the ring and untouched by the
    // writer until dropped; null when there is none.
    const T* front() const noexcept
    {
        const size_t r = readIndex.load(std::memory_order_relaxed);
        return r == writeIndex.load(std::memory_order_acquire) ? nullptr : &slots[r];
    }

    // Reader thread: forgets up to `count` of the oldest items; returns how many.
    size_t drop(size_t count) noexcept
    {
        count = std::min(count, readable());
        const size_t r = readIndex.load(std::memory_order_relaxed) + count;
        readIndex.store(r >= slots.size() ? r - slots.size() : r, std::memory_order_release);
        return count;
    }

    // Either thread: nothing is queued. The other side may change that at once.
    bool empty() const noexcept
    {
        return readIndex.load(std::memory_order_acquire) ==
               writeIndex.load(std::memory_order_acquire);
    }

  private:
    size_t used(size_t w, size_t r) const noexcept { return w >= r ? w - r : w + slots.size() - r; }

    std::vector<T> slots;
    std::atomic<size_t> readIndex{0};  // written by the reader
    std::atomic<size_t> writeIndex{0}; // written by the writer
};
} // namespace rt

} // namespace lumiro
