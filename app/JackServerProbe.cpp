/*
 * Polls for a JACK server by opening and closing a throwaway client, with about a second between
 * looks, on a worker thread. The worker and the JackServerProbe share one Looks through
 * shared_ptr, so either side may let go of it first. The run of successful opens is an atomic that
 * serverRuns() reads without the mutex; quit and finished are guarded by it.
 */
#include "app/JackServerProbe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>

#include <jack/jack.h>

namespace lumiro
{
struct JackServerProbe::Looks
{
    std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    bool finished = false;
    std::atomic<int> answeredInARow{0};
    std::thread thread;
};

namespace
{
using OpenFn = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
using CloseFn = int (*)(jack_client_t*);

constexpr auto lookEvery = std::chrono::seconds(1);
// How long stop() waits for a look inside libjack before leaving it.
constexpr auto lookLimit = std::chrono::seconds(2);

bool serverAnswers(void* library)
{
    auto open = reinterpret_cast<OpenFn>(dlsym(library, "jack_client_open"));
    auto close = reinterpret_cast<CloseFn>(dlsym(library, "jack_client_close"));
    if (open == nullptr || close == nullptr)
        return false;
    jack_status_t status{};
    jack_client_t* client = open("lumiro-station-probe", JackNoStartServer, &status);
    if (client == nullptr)
        return false;
    close(client);
    return true;
}

} // namespace

void JackServerProbe::look(const std::shared_ptr<Looks>& looks)
{
    // Never closed: a look left running may still be inside it at exit.
    void* library = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    std::unique_lock<std::mutex> lock(looks->mutex);
    while (!looks->quit && library != nullptr)
    {
        // Unlocked around the call into libjack, so stop() can take the mutex and time its wait
        // even while the open blocks.
        lock.unlock();
        const bool answered = serverAnswers(library);
        lock.lock();
        if (answered)
            ++looks->answeredInARow;
        else
            looks->answeredInARow = 0;
        // The predicate also catches a quit set during the look, when nobody was waiting for the
        // notification.
        looks->changed.wait_for(lock, lookEvery, [&] { return looks->quit; });
    }
    // Reached at once when the library did not load, so stop() can still join.
    looks->finished = true;
    looks->changed.notify_all();
}
JackServerProbe::~JackServerProbe()
{
    stop();
}

void JackServerProbe::start()
{
    if (looks != nullptr)
        return;
    looks = std::make_shared<Looks>();
    looks->thread = std::thread([shared = looks] { look(shared); });
}

void JackServerProbe::stop()
{
    if (looks == nullptr)
        return;
    std::unique_lock<std::mutex> lock(looks->mutex);
    looks->quit = true;
    looks->changed.notify_all();
    const bool finished = looks->changed.wait_for(lock, lookLimit, [&] { return looks->finished; });
    // Must come before looks.reset(), which may destroy the mutex.
    lock.unlock();
    if (finished)
        looks->thread.join();
    else
        looks->thread.detach(); // it holds the shared state it still needs
    looks.reset();
}

bool JackServerProbe::serverRuns() const
{
    return looks != nullptr && looks->answeredInARow.load() >= 2;
}

} // namespace lumiro
