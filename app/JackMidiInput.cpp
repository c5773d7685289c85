/*
 * Brings JACK MIDI into the station through one input port, which sits either on the audio
 * device's client (attach) or on a client of its own (open). Messages get an absolute frame stamp
 * in push() and wait in the queue until takeBlock() hands them to the block they fall in. Client
 * and port are plain fields shared with the audio thread, so the message thread calls
 * stopReading() before it changes a client in use and sets `usable` last.
 */
#include "app/JackMidiInput.h"

#include <dlfcn.h>
#include <memory>
#include <thread>
#include <type_traits>

#include <jack/jack.h>
#include <jack/midiport.h>

namespace juce
{
// The JACK client under a JACK device, from the framework (our patch to it);
// weak, so that a framework without it links and the fallback client serves.
void* getJackClientOf(AudioIODevice* device) __attribute__((weak));
} // namespace juce

namespace lumiro
{
// The few libjack functions the port needs, looked up once.
struct JackMidiInput::Jack
{
    decltype(&jack_client_open) clientOpen = nullptr;
    decltype(&jack_client_close) clientClose = nullptr;
    decltype(&jack_port_register) portRegister = nullptr;
    decltype(&jack_port_by_name) portByName = nullptr;
    decltype(&jack_port_is_mine) portIsMine = nullptr;
    decltype(&jack_port_name) portNameOf = nullptr;
    decltype(&jack_port_get_connections) connectionsOf = nullptr;
    decltype(&jack_connect) connect = nullptr;
    decltype(&jack_free) free = nullptr;
    decltype(&jack_get_client_name) clientNameOf = nullptr;
    decltype(&jack_port_get_buffer) portBuffer = nullptr;
    decltype(&jack_set_process_callback) setProcess = nullptr;
    decltype(&jack_on_shutdown) onShutdown = nullptr;
    decltype(&jack_activate) activate = nullptr;
    decltype(&jack_last_frame_time) lastFrameTime = nullptr;
    decltype(&jack_midi_get_event_count) eventCount = nullptr;
    decltype(&jack_midi_event_get) eventGet = nullptr;

    // Looks up every name even after one has failed, and returns false if a single one is missing,
    // so a table that is kept has no null entries.
    bool load(void* library)
    {
        bool ok = true;
        auto find = [&](auto& fn, const char* name)
        {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
            ok = ok && fn != nullptr;
        };
        find(clientOpen, "jack_client_open");
        find(clientClose, "jack_client_close");
        find(portRegister, "jack_port_register");
        find(portByName, "jack_port_by_name");
        find(portIsMine, "jack_port_is_mine");
        find(portNameOf, "jack_port_name");
        find(connectionsOf, "jack_port_get_connections");
        find(connect, "jack_connect");
        find(free, "jack_free");
        find(clientNameOf, "jack_get_client_name");
        find(portBuffer, "jack_port_get_buffer");
        find(setProcess, "jack_set_process_callback");
        find(onShutdown, "jack_on_shutdown");
        find(activate, "jack_activate");
        find(lastFrameTime, "jack_last_frame_time");
        find(eventCount, "jack_midi_get_event_count");
        find(eventGet, "jack_midi_event_get");
        return ok;
    }
};

JackMidiInput::~JackMidiInput()
{
    // The device has stopped by now (detach() ran); a client of its own closes.
    stopReading();
    close();
    // close() needs these pointers and they point into the library, so the order is close, delete,
    // dlclose.
    delete jack;
    if (library != nullptr)
        dlclose(library);
}

bool JackMidiInput::load()
{
    if (jack != nullptr)
        return true;
    if (library == nullptr)
        library = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    // The table is kept only when complete. After a failed look-up the library stays open, and the
    // next call tries the names again.
    auto loaded = std::make_unique<Jack>();
    if (!loaded->load(library))
        return false;
    jack = loaded.release();
    return true;
}

bool JackMidiInput::attach(juce::AudioIODevice* newDevice)
{
    // A weak symbol that was not linked has a null address, so this test has to come before the
    // call below.
    if (juce::getJackClientOf == nullptr || !load())
        return false;
    auto* c = static_cast<jack_client_t*>(juce::getJackClientOf(newDevice));
    if (c == nullptr)
        return false;
    stopReading();
    close(); // the fallback client, if it was open

    // A device restarted on the same client still has the port.
    const juce::String name = juce::String(jack->clientNameOf(c)) + ":" + portName;
    // Full JACK names have the form client:port. The client is asked for its name because JACK may
    // have altered it to keep names unique.
    auto* p = jack->portByName(c, name.toRawUTF8());
    if (p == nullptr || !jack->portIsMine(c, p))
        p = jack->portRegister(c, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (p == nullptr)
        return false;

    client = c;
    port = p;
    ownClient = false;
    device = newDevice;
    fullPortName = juce::String(jack->portNameOf(p));
    // The result is ignored, so a source that no longer exists does not stop the others from being
    // reconnected.
    for (const auto& source : connections)
        jack->connect(c, source.toRawUTF8(), fullPortName.toRawUTF8());
    // Stamps queued under the previous client are dropped while `usable` is still false, when
    // takeBlock() leaves the queue alone.
    queue.clear();
    usable.store(true);
    return true;
}

void JackMidiInput::detach()
{
    // Past this check attach() has succeeded, so getJackClientOf is known to be linked and may be
    // called.
    if (ownClient || port == nullptr)
        return;
    stopReading();
    // Only while the client still runs: once its server has gone, every
    // libjack call on it is unsafe.
    if (juce::getJackClientOf(device) == client)
    {
        connections.clear();
        // A null result means no connections, and the list then stays empty. If the client is
        // already gone, this block is skipped and the list saved earlier is kept for the next
        // attach().
        if (const char** sources = jack->connectionsOf(static_cast<jack_port_t*>(port)))
        {
            for (auto** s = sources; *s != nullptr; ++s)
                connections.add(*s);
            jack->free(sources);
        }
    }
    client = nullptr;
    port = nullptr;
    device = nullptr;
}

juce::String JackMidiInput::open()
{
    if (port != nullptr || !load())
        return {};

    jack_status_t status{};
    auto* c = jack->clientOpen(ownClientName, JackNoStartServer, &status);
    if (c == nullptr)
        return {};
    auto* p = jack->portRegister(c, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    serverGone.store(false);
    if (p == nullptr || jack->setProcess(c, &JackMidiInput::process, this) != 0)
    {
        jack->clientClose(c);
        return {};
    }
    jack->onShutdown(
        c, [](void* self) { static_cast<JackMidiInput*>(self)->serverGone.store(true); }, this);

    // process() reads client and port and may run as soon as the client is activated, so both are
    // set, and the queue emptied, before that. With ownClient set as well, close() can undo
    // everything if activation fails.
    client = c;
    port = p;
    ownClient = true;
    queue.clear();
    if (jack->activate(c) != 0)
    {
        close();
        return {};
    }
    usable.store(true);
    fullPortName = juce::String(jack->portNameOf(p));
    return fullPortName;
}

void JackMidiInput::close()
{
    // The device's client belongs to the framework, so it is not closed here; detach() lets go of
    // that one.
    if (!ownClient || client == nullptr)
        return;
    stopReading();
    // A client whose server went away is only forgotten, not closed.
    if (!serverGone.load())
        jack->clientClose(static_cast<jack_client_t*>(client));
    client = nullptr;
    port = nullptr;
    ownClient = false;
}

void JackMidiInput::stopReading()
{
    // Both flags use sequentially consistent access, so either the audio thread sees `usable`
    // false and keeps off the client, or this loop sees `inUse` true and waits. The waiting is
    // done on this side alone.
    usable.store(false);
    while (inUse.load())
        std::this_thread::yield();
}

void JackMidiInput::push(void* buffer, std::uint32_t dueFrom) noexcept
{
    const auto count = jack->eventCount(buffer);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        // An event's time is its offset within the cycle: with dueFrom 48000 and time 10 the stamp
        // is 48010. Messages that cannot be read or that the queue refuses are dropped.
        if (jack->eventGet(&event, buffer, i) == 0)
            queue.push(dueFrom + event.time, event.buffer, (int)event.size);
    }
}

int JackMidiInput::process(std::uint32_t numFrames, void* arg)
{
    // The client of its own: a message is taken one period later.
    auto& self = *static_cast<JackMidiInput*>(arg);
    auto* c = static_cast<jack_client_t*>(self.client);
    void* buffer = self.jack->portBuffer(static_cast<jack_port_t*>(self.port), numFrames);
    // With 256 frames and a cycle starting at 1000, an event at time 10 is stamped 1266. The next
    // cycle starts at 1256, so it lands on offset 10 there.
    self.push(buffer, self.jack->lastFrameTime(c) + numFrames);
    return 0;
}

void JackMidiInput::readCycle(int numFrames) noexcept
{
    inUse.store(true);
    // With a client of its own, process() fills the queue, so the port is not read here as well.
    // ownClient is looked at after `usable`, because the message thread may be changing it while
    // that is false.
    if (usable.load() && !ownClient)
    {
        auto* c = static_cast<jack_client_t*>(client);
        void* buffer = jack->portBuffer(static_cast<jack_port_t*>(port), (jack_nframes_t)numFrames);
        push(buffer, jack->lastFrameTime(c));
    }
    inUse.store(false);
}

void JackMidiInput::takeBlock(juce::MidiBuffer& out, int offset, int numSamples) noexcept
{
    // Announce first, then check: stopReading() clears `usable` first, then checks.
    inUse.store(true);
    if (usable.load())
    {
        // A cycle may be split into several blocks. With the cycle at 1000 and offset 128 the
        // block starts at 1128, so a message stamped 1150 goes to sample 22.
        const auto cycleStart = jack->lastFrameTime(static_cast<jack_client_t*>(client));
        queue.takeBlock(out, cycleStart + (std::uint32_t)offset, numSamples);
    }
    inUse.store(false);
}

} // namespace lumiro
