#include "looper/LoopMemory.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

namespace lumiro
{
namespace
{
// How often the memory thread looks for work when nobody wakes it. The audio
// thread keeps what a late buffer would have held (see Looper), so this only
// bounds how long that lasts.
constexpr auto lookEvery = std::chrono::milliseconds(5);

// Room for everything the audio thread can hand back between two looks: a
// cleared loop of full height, its take and pass, and many commands' worth.
constexpr std::size_t graveyardSize = 1024;
constexpr std::size_t readySize = 64;
} // namespace

LoopMemory::LoopMemory()
{
    takes.setCapacity(readySize);
    passes.setCapacity(readySize);
    graveyard.setCapacity(graveyardSize);
    heldBack.reserve(graveyardSize);
    thread = std::thread([this] { run(); });
}

LoopMemory::~LoopMemory()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wakeUp.notify_one();
    thread.join();
    drainAll();
}

void LoopMemory::reset(int channels, int samples)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ++generation;
    drainAll();
    numChannels = channels;
    takeSamples = samples;
    takeWanted.store(false);
    wantedPassLength.store(0);
}

LoopLayer* LoopMemory::readyPass(int length) noexcept
{
    while (LoopLayer* pass = oldestOut(passes))
    {
        if (pass->numSamples() >= length)
            return pass;
        release(pass); // made for an earlier, shorter loop
    }
    return nullptr;
}

void LoopMemory::dropPassesShorterThan(int length) noexcept
{
    while (LoopLayer* const* pass = passes.front())
    {
        if ((*pass)->numSamples() >= length)
            break;
        release(oldestOut(passes));
    }
}

void LoopMemory::dropAllPasses() noexcept
{
    while (LoopLayer* pass = oldestOut(passes))
        release(pass);
}

void LoopMemory::release(LoopLayer* layer) noexcept
{
    // With the graveyard full the buffer is kept rather than freed here.
    if (layer != nullptr)
        graveyard.push(layer);
}

void LoopMemory::want(bool take, int passLength) noexcept
{
    takeWanted.store(take, std::memory_order_relaxed);
    wantedPassLength.store(passLength, std::memory_order_relaxed);
}

void LoopMemory::wake() noexcept
{
    wakeUp.notify_one();
}

void LoopMemory::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!quit)
    {
        bool worked = false;
        try
        {
            worked = serveOne(lock);
        }
        catch (const std::exception&)
        {
            // No memory now: the next look tries again; whoever waits for it does not.
            if (!lock.owns_lock())
                lock.lock(); // it failed where the mutex was let go
            ++failures;
            madeReady.notify_all();
        }
        if (!worked)
            wakeUp.wait_for(lock, lookEvery);
    }
}

// Does one piece of work, the slow part of it with the mutex released.
// Returns false when there was nothing to do.
bool LoopMemory::serveOne(std::unique_lock<std::mutex>& lock)
{
    const int madeFor = generation;

    // During a hold, what is handed back stays in the graveyard once there is
    // no room left to keep it.
    const bool holding = freeHolds > 0;
    LoopLayer* dropped =
        holding && heldBack.size() == heldBack.capacity() ? nullptr : oldestOut(graveyard);
    if (dropped != nullptr && holding)
    {
        heldBack.push_back(dropped); // someone may still be reading it
        return true;
    }
    if (dropped != nullptr)
    {
        std::unique_ptr<LoopLayer> owned(dropped);
        const int written = std::min(dropped->samplesToZero, takeSamples);
        const bool reuse = written >= 0 && takeWanted.load() && takes.empty() &&
                           dropped->numSamples() == takeSamples &&
                           dropped->numChannels() == numChannels;
        lock.unlock();
        if (reuse)
        {
            dropped->audio.clear(0, written); // an abandoned take, made clean again
            dropped->samplesToZero = -1;
        }
        else
            owned.reset();
        lock.lock();
        if (reuse && offer(takes, owned.get(), madeFor))
            owned.release();
        return true;
    }

    const int passLength = wantedPassLength.load();
    const bool needTake = takeWanted.load() && takes.empty() && takeSamples > 0;
    const bool needPass = passLength > 0 && passes.empty();
    if (!needTake && !needPass)
        return false;

    const int channels = numChannels;
    const int samples = needTake ? takeSamples : passLength;
    lock.unlock();
    auto buffer = std::make_unique<LoopLayer>(channels, samples);
    lock.lock();
    if (needTake ? offer(takes, buffer.get(), madeFor) : offerPass(buffer.get(), madeFor))
        buffer.release();
    return true;
}

// Hands a buffer made for the current reset to the audio thread.
bool LoopMemory::offer(LayerRing& ring, LoopLayer* buffer, int madeFor)
{
    if (madeFor != generation || !ring.push(buffer))
        return false;
    madeReady.notify_all();
    return true;
}

LoopLayer* LoopMemory::waitForTake()
{
    return waitForReady(takes) ? oldestOut(takes) : nullptr;
}

LoopLayer* LoopMemory::waitForPass(int length)
{
    // Passes made for a shorter loop are handed back until one fits.
    for (;;)
    {
        if (LoopLayer* pass = readyPass(length))
            return pass;
        if (!waitForReady(passes))
            return nullptr;
    }
}

// Blocks until the ring holds a buffer; false when the memory thread failed
// to get one meanwhile.
bool LoopMemory::waitForReady(LayerRing& ring)
{
    std::unique_lock<std::mutex> lock(mutex);
    const int failedBefore = failures;
    wakeUp.notify_one();
    madeReady.wait(lock, [&] { return !ring.empty() || failures != failedBefore || quit; });
    return !ring.empty();
}

// A pass is offered only while it fits the loop.
bool LoopMemory::offerPass(LoopLayer* pass, int madeFor)
{
    const int wanted = wantedPassLength.load();
    return wanted > 0 && pass->numSamples() >= wanted && offer(passes, pass, madeFor);
}

void LoopMemory::holdFrees()
{
    const std::lock_guard<std::mutex> lock(mutex);
    ++freeHolds;
}

void LoopMemory::allowFrees()
{
    std::vector<LoopLayer*> dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (--freeHolds > 0)
            return;
        dropped.swap(heldBack);
        try
        {
            heldBack.reserve(graveyardSize);
        }
        catch (const std::exception&)
        {
            // Without room, a hold keeps what is handed back in the graveyard.
        }
    }
    for (LoopLayer* layer : dropped)
        delete layer;
}

void LoopMemory::drainAll()
{
    for (LoopLayer* layer : heldBack)
        delete layer;
    heldBack.clear();
    for (LayerRing* ring : {&takes, &passes, &graveyard})
        while (LoopLayer* layer = oldestOut(*ring))
            delete layer;
}

} // namespace lumiro
