#include "looper/LoopLayer.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <vector>

namespace lumiro
{
namespace
{
// Channels start on cache lines of their own, and not all at the same place
// in a page: the layers are read side by side, and streams that all start
// on a page boundary compete for the same few cache sets.
constexpr int samplesPerLine = 16;
constexpr int startingPlaces = 64; // cache lines in a page

int channelStride(int numSamples)
{
    const int lines = (numSamples + samplesPerLine - 1) / samplesPerLine + startingPlaces;
    return lines * samplesPerLine;
}

std::atomic<unsigned> buffersMade{0};
} // namespace

LoopLayer::LoopLayer(int numChannels, int numSamples, bool zero)
{
    if (numChannels < 0 || numSamples < 0)
        throw std::bad_alloc();
    const int stride = channelStride(numSamples);
    bytes =
        static_cast<std::size_t>(numChannels) * static_cast<std::size_t>(stride) * sizeof(float);

    // At least one entry, so that even a buffer of no channels refers to an array.
    std::vector<float*> channels(static_cast<std::size_t>(std::max(1, numChannels)), nullptr);
    if (bytes > 0)
    {
        const int flags = MAP_PRIVATE | MAP_ANONYMOUS;
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (memory == MAP_FAILED)
        {
            memory = nullptr;
            throw std::bad_alloc();
        }
        held.fetch_add(bytes, std::memory_order_relaxed);
        neverWritten = !zero;
        if (zero)
            bringPagesIn();
        const unsigned first = buffersMade.fetch_add(1, std::memory_order_relaxed) *
                               static_cast<unsigned>(numChannels);
        for (int c = 0; c < numChannels; ++c)
        {
            const std::size_t place = (first + static_cast<unsigned>(c)) % startingPlaces;
            channels[static_cast<std::size_t>(c)] = static_cast<float*>(memory) +
                                                    static_cast<std::size_t>(c) * stride +
                                                    place * samplesPerLine;
        }
    }
    try
    {
        audio.setDataToReferTo(channels.data(), numChannels, numSamples);
    }
    catch (...)
    {
        if (memory != nullptr)
        {
            munmap(memory, bytes);
            held.fetch_sub(bytes, std::memory_order_relaxed);
        }
        throw;
    }
}

LoopLayer::~LoopLayer()
{
    if (memory != nullptr)
    {
        munmap(memory, bytes);
        held.fetch_sub(bytes, std::memory_order_relaxed);
    }
}

void LoopLayer::makeSilent()
{
    if (memory == nullptr)
        return;
    if (!neverWritten)
    {
        audio.clear();
        return;
    }
    neverWritten = false;
    bringPagesIn();
}

void LoopLayer::bringPagesIn() noexcept
{
    // The system brings the pages in all at once, far cheaper than a fault
    // for each of them. Then one write per page from here as well (the pages
    // are zero already): under a hypervisor that maps guest pages lazily, a
    // page first met by the audio thread would cost it microseconds.
#ifdef MADV_POPULATE_WRITE
    madvise(memory, bytes, MADV_POPULATE_WRITE);
#endif
    const std::size_t page = 4096;
    auto* bytesIn = static_cast<volatile unsigned char*>(memory);
    for (std::size_t b = 0; b < bytes; b += page)
        bytesIn[b] = 0;
}

} // namespace lumiro
