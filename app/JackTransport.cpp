/*
 * Reads the tempo of JACK's transport through a client opened on demand, with the libjack
 * functions looked up by name. query() drives it: it drops a client whose server has gone,
 * connects if there is none, then reads one position. The shutdown callback only sets the atomic
 * serverGone; the client pointer itself changes in connect() and disconnect() alone.
 */
#include "app/JackTransport.h"

#include <cmath>
#include <dlfcn.h>

#include <jack/jack.h>
#include <jack/transport.h>

namespace lumiro
{
namespace
{
using OpenFn = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
using CloseFn = int (*)(jack_client_t*);
using QueryFn = jack_transport_state_t (*)(const jack_client_t*, jack_position_t*);
using OnShutdownFn = void (*)(jack_client_t*, JackShutdownCallback, void*);

template <typename Fn> Fn symbol(void* library, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}
} // namespace

JackTransport::JackTransport() = default;

JackTransport::~JackTransport()
{
    // Before dlclose(), since closing the client runs code inside the library.
    disconnect();
    if (library != nullptr)
        dlclose(library);
}

bool JackTransport::connect()
{
    if (library == nullptr)
        library = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    // The pointer stays null after a failed load, so the next query() tries again.
    if (library == nullptr)
        return false;
    auto open = symbol<OpenFn>(library, "jack_client_open");
    if (open == nullptr)
        return false;
    jack_status_t status{};
    client = open("Lumiro Station transport", JackNoStartServer, &status);
    if (client == nullptr)
        return false;
    // Cleared before the callback is registered; afterwards it could wipe out a shutdown just
    // reported.
    serverGone.store(false);
    if (auto onShutdown = symbol<OnShutdownFn>(library, "jack_on_shutdown"))
        onShutdown(
            static_cast<jack_client_t*>(client),
            [](void* self) { static_cast<JackTransport*>(self)->serverGone.store(true); }, this);
    return true;
}

void JackTransport::disconnect()
{
    // A client whose server went away is only forgotten, not closed.
    if (client != nullptr && !serverGone.load())
        if (auto close = symbol<CloseFn>(library, "jack_client_close"))
            close(static_cast<jack_client_t*>(client));
    client = nullptr;
}

std::optional<JackTransport::Tempo> JackTransport::query()
{
    if (serverGone.load())
        disconnect();
    if (client == nullptr && !connect())
        return std::nullopt;

    auto transportQuery = symbol<QueryFn>(library, "jack_transport_query");
    if (transportQuery == nullptr)
        return std::nullopt;

    jack_position_t position{};
    // The returned transport state is not looked at, so a stopped transport gives its tempo too.
    transportQuery(static_cast<jack_client_t*>(client), &position);
    // Without the BBT bit the tempo fields are not filled in. The lower limit on beats_per_bar
    // keeps the numerator at 1 or more.
    if ((position.valid & JackPositionBBT) == 0 || !std::isfinite(position.beats_per_minute) ||
        position.beats_per_minute <= 0.0 || position.beats_per_bar < 1.0f ||
        position.beat_type <= 0.0f)
        return std::nullopt;

    Tempo tempo;
    tempo.bpm = position.beats_per_minute;
    tempo.numerator = (int)std::lround(position.beats_per_bar);
    // Some masters (jack_transport among them) give the note value as a
    // fraction of a whole note: 0.25 for a quarter.
    const float noteValue =
        position.beat_type >= 1.0f ? position.beat_type : 1.0f / position.beat_type;
    // 0.125 was turned into 8 above, while 8 stayed 8; lround absorbs the float error of the
    // division.
    tempo.denominator = (int)std::lround(noteValue);
    return tempo;
}

} // namespace lumiro
