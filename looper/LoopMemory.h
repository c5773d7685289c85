#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "looper/LoopLayer.h"
#include "rt/SpscRing.h"

namespace lumiro
{
// Owning pointers to buffers between the memory thread and the audio thread,
// one ring for each direction.
using LayerRing = rt::SpscRing<LoopLayer*>;

// The looper's memory: zeroed takes and overdub passes made ready ahead of
// time, and buffers the loop no longer needs freed, all on a thread of its own
// that the audio thread never waits for. The audio thread takes what is ready
// and hands back what it drops through lock-free rings, and says what it wants
// kept ready: a take only while one is recording without memory, a pass of the
// loop's length while a loop exists. So an instance that has not recorded holds
// no loop memory. The memory thread looks every few milliseconds, or at once
// when woken.
class LoopMemory
{
  public:
    LoopMemory();
    ~LoopMemory();

    // Frees every buffer made ready or handed back; takes from now on hold
    // numChannels x takeSamples. Not while the audio thread runs.
    void reset(int numChannels, int takeSamples);

    // Audio thread. A zeroed take, or null if none is ready.
    LoopLayer* readyTake() noexcept { return oldestOut(takes); }
    // Audio thread. A zeroed pass of at least `length` samples, or null.
    LoopLayer* readyPass(int length) noexcept;
    // Audio thread. Hands back the ready passes at the front that are too
    // short for a loop of `length` samples.
    void dropPassesShorterThan(int length) noexcept;
    // Audio thread. Hands back every ready pass: the loop they were made for is gone.
    void dropAllPasses() noexcept;
    // Audio thread. The buffer is freed on the memory thread, or, with
    // samplesToZero set, zeroed and made ready as a take again.
    void release(LoopLayer* layer) noexcept;
    // Audio thread: what to keep ready. A take, or none; passes of this
    // length while a loop exists (0: none).
    void want(bool take, int passLength) noexcept;

    // Wakes the memory thread now rather than at its next look.
    void wake() noexcept;

    // Any thread but the audio thread: while at least one hold lasts, buffers
    // the audio thread hands back are kept rather than freed or reused, so a
    // reader may go on reading layers that the loop drops meanwhile.
    void holdFrees();
    void allowFrees();

    class FreesHeld
    {
      public:
        explicit FreesHeld(LoopMemory& m) : memory(m) { memory.holdFrees(); }
        ~FreesHeld() { memory.allowFrees(); }
        FreesHeld(const FreesHeld&) = delete;
        FreesHeld& operator=(const FreesHeld&) = delete;

      private:
        LoopMemory& memory;
    };

    // Offline only, never on a device's audio thread: the consumer's side
    // waits, blocking, until the memory thread has made a take (or a pass)
    // ready, and takes it as readyTake() (readyPass()) would. Tell the memory
    // thread what is wanted (want()) first. Null when the memory thread could
    // not get the memory meanwhile.
    LoopLayer* waitForTake();
    LoopLayer* waitForPass(int length);

  private:
    // The reader's side: the oldest buffer, out of the ring; null when none.
    static LoopLayer* oldestOut(LayerRing& ring) noexcept
    {
        LoopLayer* layer = nullptr;
        ring.pop(layer);
        return layer;
    }

    void run();
    bool serveOne(std::unique_lock<std::mutex>& lock);
    bool offer(LayerRing& ring, LoopLayer* buffer, int madeFor);
    bool offerPass(LoopLayer* pass, int madeFor);
    void drainAll();
    bool waitForReady(LayerRing& ring);

    std::mutex mutex; // guards everything below but the rings and atomics
    std::condition_variable wakeUp;
    std::condition_variable madeReady; // a buffer was offered, or getting one failed
    bool quit = false;
    int failures = 0;   // counts the times getting memory failed
    int generation = 0; // counts resets, so a buffer made before one is not offered

    int numChannels = 0;
    int takeSamples = 0;
    int freeHolds = 0;
    std::vector<LoopLayer*> heldBack; // handed back during a hold, freed when it ends

    LayerRing takes;     // memory thread -> audio thread, pushed under the mutex
    LayerRing passes;    // memory thread -> audio thread, pushed under the mutex
    LayerRing graveyard; // audio thread -> memory thread, popped under the mutex

    std::atomic<bool> takeWanted{false};
    std::atomic<int> wantedPassLength{0};

    std::thread thread;
};

} // namespace lumiro
