#include "app/JackMidiInput.h"

#include <dlfcn.h>
#include <memory>
#include <thread>
#include <type_traits>

#include <jack/jack.h>
#include <jack/midiport.h>

// The few libjack functions the port needs, looked up once.
struct JackMidiInput::Jack
{
    decltype(&jack_client_open) clientOpen = nullptr;
    decltype(&jack_client_close) clientClose = nullptr;
    decltype(&jack_get_client_name) clientNameOf = nullptr;
    decltype(&jack_port_register) portRegister = nullptr;
    decltype(&jack_port_name) portNameOf = nullptr;
    decltype(&jack_port_get_buffer) portBuffer = nullptr;
    decltype(&jack_set_process_callback) setProcess = nullptr;
    decltype(&jack_on_shutdown) onShutdown = nullptr;
    decltype(&jack_activate) activate = nullptr;
    decltype(&jack_last_frame_time) lastFrameTime = nullptr;
    decltype(&jack_midi_get_event_count) eventCount = nullptr;
    decltype(&jack_midi_event_get) eventGet = nullptr;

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
        find(clientNameOf, "jack_get_client_name");
        find(portRegister, "jack_port_register");
        find(portNameOf, "jack_port_name");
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
    close();
    delete jack;
    if (library != nullptr)
        dlclose(library);
}

juce::String JackMidiInput::open()
{
    if (client != nullptr)
        return {};
    if (jack == nullptr)
    {
        if (library == nullptr)
            library = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return {};
        auto loaded = std::make_unique<Jack>();
        if (!loaded->load(library))
            return {};
        jack = loaded.release();
    }

    jack_status_t status{};
    auto* c = jack->clientOpen(clientName, JackNoStartServer, &status);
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

    client = c;
    port = p;
    queue.clear();
    if (jack->activate(c) != 0)
    {
        close();
        return {};
    }
    usable.store(true);
    return juce::String(jack->portNameOf(p));
}

void JackMidiInput::close()
{
    if (client == nullptr)
        return;
    usable.store(false);
    while (inUse.load())
        std::this_thread::yield();

    // A client whose server went away is only forgotten, not closed.
    if (!serverGone.load())
        jack->clientClose(static_cast<jack_client_t*>(client));
    client = nullptr;
    port = nullptr;
}

int JackMidiInput::process(std::uint32_t numFrames, void* arg)
{
    auto& self = *static_cast<JackMidiInput*>(arg);
    const Jack& jack = *self.jack;
    auto* c = static_cast<jack_client_t*>(self.client);
    void* buffer = jack.portBuffer(static_cast<jack_port_t*>(self.port), numFrames);
    const std::uint32_t dueFrom = jack.lastFrameTime(c) + numFrames;
    const auto count = jack.eventCount(buffer);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        if (jack.eventGet(&event, buffer, i) == 0)
            self.queue.push(dueFrom + event.time, event.buffer, (int)event.size);
    }
    return 0;
}

void JackMidiInput::takeBlock(juce::MidiBuffer& out, int offset, int numSamples) noexcept
{
    // Announce first, then check: close() clears `usable` first, then checks.
    inUse.store(true);
    if (usable.load())
    {
        const auto cycleStart = jack->lastFrameTime(static_cast<jack_client_t*>(client));
        queue.takeBlock(out, cycleStart + (std::uint32_t)offset, numSamples);
    }
    inUse.store(false);
}
