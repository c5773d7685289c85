#include "looper/LoopMemory.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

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

bool LoopMemory::reset(int channels, int samples)
{
    const std::lock_guard<std::mutex> lock(mutex);
    ++generation;
    drainAll();
    numChannels = channels;
    takeSamples = samples;
    takeBudget.store(0);
    passBudget.store(0);
    takeWanted.store(false);
    wantedPassLength.store(0);
    try
    {
        auto take = std::make_unique<LoopLayer>(numChannels, takeSamples);
        if (!takes.push(take.get()))
            return false;
        take.release();
        takeBudget.store(1);
        return true;
    }
    catch (const std::exception&)
    {
        takeSamples = 0;
        return false;
    }
}

LoopLayer* LoopMemory::readyPass(int length) noexcept
{
    while (LoopLayer* pass = passes.pop())
    {
        if (pass->numSamples() >= length)
            return pass;
        passBudget.fetch_sub(1);
        release(pass); // made for an earlier, shorter loop
    }
    return nullptr;
}

void LoopMemory::dropPassesShorterThan(int length) noexcept
{
    while (const LoopLayer* pass = passes.front())
    {
        if (pass->numSamples() >= length)
            break;
        passBudget.fetch_sub(1);
        release(passes.pop());
    }
}

void LoopMemory::dropAllPasses() noexcept
{
    while (LoopLayer* pass = passes.pop())
    {
        passBudget.fetch_sub(1);
        release(pass);
    }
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

bool LoopMemory::reserve(int readyTakes, int allTakes, int readyPasses, int allPasses,
                         int passLength)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Passes still to be zeroed that are too short for this loop are not needed.
    for (auto it = unzeroedPasses.begin(); it != unzeroedPasses.end();)
    {
        if ((*it)->numSamples() >= passLength)
        {
            ++it;
            continue;
        }
        delete *it;
        it = unzeroedPasses.erase(it);
        passBudget.fetch_sub(1);
    }

    auto getUnzeroed = [&](int samples, std::vector<LoopLayer*>& unzeroed)
    {
        auto buffer = std::make_unique<LoopLayer>(numChannels, samples, false);
        unzeroed.push_back(buffer.get());
        buffer.release();
    };

    try
    {
        // A budget driven below zero by claims that found nothing to use
        // counts as none, so a reserve never makes more than it asks for.
        auto have = [](const std::atomic<int>& budget) { return std::max(0, budget.load()); };
        if (takeSamples > 0)
        {
            for (int n = readyTakes - (have(takeBudget) - onTheirWay(unzeroedTakes)); n > 0; --n)
                makeReadyHere(unzeroedTakes, takes, takeSamples, takeBudget);
            for (int n = allTakes - have(takeBudget); n > 0; --n, takeBudget.fetch_add(1))
                getUnzeroed(takeSamples, unzeroedTakes);
        }
        if (passLength > 0)
        {
            for (int n = readyPasses - (have(passBudget) - onTheirWay(unzeroedPasses)); n > 0; --n)
                makeReadyHere(unzeroedPasses, passes, passLength, passBudget);
            for (int n = allPasses - have(passBudget); n > 0; --n, passBudget.fetch_add(1))
                getUnzeroed(passLength, unzeroedPasses);
        }
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// Zeroes here a buffer still waiting for the memory thread, or makes a new
// one, and hands it to the audio thread. Throws std::bad_alloc.
void LoopMemory::makeReadyHere(std::vector<LoopLayer*>& unzeroed, LayerRing& ring, int samples,
                               std::atomic<int>& budget)
{
    std::unique_ptr<LoopLayer> buffer;
    if (!unzeroed.empty() && unzeroed.back()->numSamples() == samples)
    {
        buffer.reset(unzeroed.back());
        unzeroed.pop_back();
        buffer->makeSilent();
    }
    else
    {
        buffer = std::make_unique<LoopLayer>(numChannels, samples);
        budget.fetch_add(1);
    }
    if (!ring.push(buffer.get()))
        throw std::bad_alloc(); // the audio thread has stopped taking
    buffer.release();
    madeReady.notify_all();
}

int LoopMemory::onTheirWay(const std::vector<LoopLayer*>& unzeroed) const
{
    return static_cast<int>(unzeroed.size()) + (zeroing == &unzeroed ? 1 : 0);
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
        holding && heldBack.size() == heldBack.capacity() ? nullptr : graveyard.pop();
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
                           unzeroedTakes.empty() && dropped->numSamples() == takeSamples &&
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
        {
            owned.release();
            takeBudget.fetch_add(1);
        }
        return true;
    }

    for (auto* list : {&unzeroedTakes, &unzeroedPasses})
    {
        if (list->empty())
            continue;
        std::unique_ptr<LoopLayer> buffer(list->back());
        list->pop_back();
        zeroing = list;
        lock.unlock();
        buffer->makeSilent();
        lock.lock();
        zeroing = nullptr;
        const bool isTake = list == &unzeroedTakes;
        if (isTake ? offer(takes, buffer.get(), madeFor) : offerPass(buffer.get(), madeFor))
            buffer.release();
        else if (!isTake)
            passBudget.fetch_sub(1);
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
    {
        buffer.release();
        (needTake ? takeBudget : passBudget).fetch_add(1);
    }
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
    return waitForReady(takes) ? takes.pop() : nullptr;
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

// A pass is offered only while it fits the loop, or, with no loop yet, when
// it fits any loop (the message thread reserves those before a length is known).
bool LoopMemory::offerPass(LoopLayer* pass, int madeFor)
{
    const int wanted = wantedPassLength.load();
    const bool fits = wanted > 0 ? pass->numSamples() >= wanted : pass->numSamples() >= takeSamples;
    return fits && offer(passes, pass, madeFor);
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
        while (LoopLayer* layer = ring->pop())
            delete layer;
    for (auto* list : {&unzeroedTakes, &unzeroedPasses})
    {
        for (LoopLayer* layer : *list)
            delete layer;
        list->clear();
    }
}
