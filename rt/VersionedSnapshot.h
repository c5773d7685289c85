#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace lumiro
{
namespace rt
{
// A value one writer thread changes now and then and reader threads copy
// whole, without locks or allocation on the writer's side (a sequence lock).
// Its version counts the writer's changes: odd while one is under way, two up
// for each one done, so a reader can tell whether what it copied is still
// current without copying it again.
//
// Threads: beginChange() and publish() belong to the writer thread, one
// thread at a time, always in pairs; the rest to any reader thread. A reader
// never holds the writer up: it tries again when the writer got in its way.
template <typename T> class VersionedSnapshot
{
    static_assert(std::is_trivially_copyable_v<T>, "copied word by word");

  public:
    // Writer thread: readers copy nothing from here until publish().
    void beginChange() noexcept
    {
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    // Writer thread: the value readers copy from now on.
    void publish(const T& value) noexcept
    {
        Words words{};
        std::memcpy(words.data(), &value, sizeof(T));
        // Release keeps the odd version ahead of every word a reader may see.
        for (std::size_t i = 0; i < words.size(); ++i)
            stored[i].store(words[i], std::memory_order_release);
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Any thread.
    std::uint32_t version() const noexcept { return counter.load(std::memory_order_acquire); }

    // Reader thread: one attempt at a whole copy. False, and `out` untouched,
    // while a change is under way or when one came during the copy.
    bool tryRead(T& out, std::uint32_t& copiedVersion) const noexcept
    {
        const std::uint32_t before = counter.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            return false;
        Words words{};
        // Acquire keeps the second look at the version behind every word.
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = stored[i].load(std::memory_order_acquire);
        if (counter.load(std::memory_order_relaxed) != before)
            return false;
        std::memcpy(static_cast<void*>(&out), words.data(), sizeof(T));
        copiedVersion = before;
        return true;
    }

  private:
    using Word = std::uintptr_t;
    using Words = std::array<Word, (sizeof(T) + sizeof(Word) - 1) / sizeof(Word)>;

    std::atomic<std::uint32_t> counter{0};
    std::array<std::atomic<Word>, std::tuple_size_v<Words>> stored{};
};
} // namespace rt

} // namespace lumiro
