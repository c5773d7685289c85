#include "looper/LoopLayer.h"

#include <sys/mman.h>

#include <new>
#include <vector>

namespace
{
// Channels start on cache lines of their own.
constexpr int samplesPerLine = 16;

int channelStride(int numSamples)
{
    return (numSamples + samplesPerLine - 1) / samplesPerLine * samplesPerLine;
}
} // namespace

LoopLayer::LoopLayer(int numChannels, int numSamples, bool zero)
{
    if (numChannels < 0 || numSamples < 0)
        throw std::bad_alloc();
    const int stride = channelStride(numSamples);
    bytes =
        static_cast<std::size_t>(numChannels) * static_cast<std::size_t>(stride) * sizeof(float);

    std::vector<float*> channels(static_cast<std::size_t>(numChannels), nullptr);
    if (bytes > 0)
    {
        // MAP_POPULATE brings every page in with the mapping, which is far
        // cheaper than meeting them one fault at a time.
        const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (zero ? MAP_POPULATE : 0);
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (memory == MAP_FAILED)
        {
            memory = nullptr;
            throw std::bad_alloc();
        }
        held.fetch_add(bytes, std::memory_order_relaxed);
        neverWritten = !zero;
        for (int c = 0; c < numChannels; ++c)
            channels[static_cast<std::size_t>(c)] =
                static_cast<float*>(memory) + static_cast<std::size_t>(c) * stride;
    }
    audio.setDataToReferTo(channels.data(), numChannels, numSamples);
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
#ifdef MADV_POPULATE_WRITE
    if (madvise(memory, bytes, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    // One write per page brings it in; the page is zero already.
    const std::size_t page = 4096;
    auto* bytesIn = static_cast<volatile unsigned char*>(memory);
    for (std::size_t b = 0; b < bytes; b += page)
        bytesIn[b] = 0;
}
