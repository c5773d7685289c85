/*
 * Counts heap traffic per thread by replacing the C allocation functions and the global operator
 * new and delete, where glibc allows it. Each replacement notes the call in thread-local totals
 * and forwards to glibc's own entry point. A Scope turns the counting on, remembers the totals at
 * its start and reports the difference. The totals are never reset, which is what lets scopes
 * nest.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMIRO_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
// Clang announces its sanitizers through __has_feature. The query sits in a nested #if because a
// preprocessor without that macro could not parse it, even behind a defined() test on the same
// line.
#define LUMIRO_COUNT_ALLOCATIONS 0
#endif
#endif

#if !defined(LUMIRO_COUNT_ALLOCATIONS) && defined(__GLIBC__)
// The replacements forward to __libc_ functions, which only glibc is sure to have; other C
// libraries fall through to 0.
#define LUMIRO_COUNT_ALLOCATIONS 1
#endif

#ifndef LUMIRO_COUNT_ALLOCATIONS
#define LUMIRO_COUNT_ALLOCATIONS 0
#endif

namespace
{
// Plain thread-locals with constant initialisation: reading them allocates nothing.
thread_local bool counting = false;
// Running totals for this thread; only differences between two readings mean anything.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

#if LUMIRO_COUNT_ALLOCATIONS
// Runs inside malloc itself, so it must not allocate or it would call itself without end.
inline void noteAllocation()
{
    if (counting)
        ++allocationCount;
}

// Freeing null releases nothing, so it is not counted.
inline void noteFree(const void* p)
{
    if (counting && p != nullptr)
        ++freeCount;
}
#endif
} // namespace

namespace lumiro
{
namespace allocation_counter
{
// When this is false the counts stay 0, so a test that expects no allocations proves nothing and
// should ask here first.
bool isAvailable()
{
    return LUMIRO_COUNT_ALLOCATIONS != 0;
}

// Saves the flag and the totals before turning counting on, so an inner scope knows what to
// restore.
Scope::Scope() : wasCounting(counting), before{allocationCount, freeCount}
{
    counting = true;
}

// Restores the earlier flag instead of clearing it, so closing an inner scope does not stop the
// outer one.
Scope::~Scope()
{
    counting = wasCounting;
}

// With 5 allocations at the start and 8 now, the result is 3. Traffic of an inner scope is
// included. The totals are thread-local, so call this on the thread that opened the scope.
Counts Scope::counts() const
{
    return {allocationCount - before.allocations, freeCount - before.frees};
}
} // namespace allocation_counter
} // namespace lumiro

#if LUMIRO_COUNT_ALLOCATIONS

// glibc's own entry points; the replacements below forward to them, so every
// block still comes from and returns to the same allocator. The framework's
// audio buffers allocate through malloc/calloc/realloc, the standard library
// through operator new, so both families are counted.
extern "C"
{
    // Declared by hand, since glibc's public headers do not offer these names.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    // Counts as one allocation and no free, even if the block moves: malloc, realloc and free
    // together give 2 allocations and 1 free.
    void* realloc(void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc(p, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    // Errors are returned and *result is then left untouched. The mask test finds powers of two:
    // 16 & 15 is 0 and passes, 24 & 23 is 16 and gives EINVAL.
    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void free(void* p)
    {
        noteFree(p);
        __libc_free(p);
    }
}

namespace
{
// operator new must return a non-null pointer even for size 0, hence the one byte. Calling
// __libc_malloc directly, not malloc above, keeps the request from being counted twice.
void* allocateOrThrow(std::size_t size)
{
    noteAllocation();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    if (void* p = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// glibc frees plain and aligned blocks alike, so every form of delete below can end here and
// ignore size and alignment.
void release(void* p) noexcept
{
    noteFree(p);
    __libc_free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
// Does not use allocateOrThrow: an exception leaving a noexcept function would terminate the
// program, while this form reports failure as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
// The language calls this form when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}

#endif
