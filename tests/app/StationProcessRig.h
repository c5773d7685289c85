#pragma once

// lumiro-station as a process, against a JACK server of the test's own on the
// dummy backend (paced like a sound card, no hardware): the server, a sine
// source, a JACK MIDI pedal, and helpers that read what the app printed and
// exported.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "support/AudioFiles.h"

namespace lumiro
{
namespace station_process
{
constexpr double rate = 48000.0;
constexpr int period = 1024;
// The app's JACK client, with its audio ports and its MIDI input port.
inline const juce::String appClient = "lumiro-station";
inline const juce::String appMidiPort = "lumiro-station:midi_in";

inline juce::File tempDir()
{
    auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("lumiro-station-jack-" + juce::Uuid().toDashedString());
    dir.createDirectory();
    return dir;
}

// Reads a child's output as it comes, so a chatty child never blocks on a
// full pipe, until it exits or the time is up.
inline juce::String drain(juce::ChildProcess& child, double seconds)
{
    juce::String text;
    char buffer[4096];
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const int n = child.readProcessOutput(buffer, sizeof(buffer));
        if (n > 0)
            text += juce::String::fromUTF8(buffer, n);
        else if (!child.isRunning())
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return text;
}

// Through timeout(1): a JACK tool now and then hangs in jack_client_close()
// after it has printed everything, and reading its output would wait for
// it for ever.
inline juce::String run(const juce::StringArray& command, double seconds = 10.0)
{
    juce::StringArray limited{"timeout", "-k", "1", juce::String(seconds)};
    limited.addArray(command);
    juce::ChildProcess child;
    if (!child.start(limited))
        return "cannot start " + command[0];
    return drain(child, seconds);
}

inline bool waitForPort(const juce::String& port, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (run({"jack_lsp"}).contains(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A program started through a shell that notes its process id, so that it
// can be asked to stop with SIGTERM: a JACK server killed outright keeps its
// slot in JACK's registry, and after a few of those no server starts at all.
struct Program
{
    juce::ChildProcess child;
    juce::File pidFile = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("lumiro-jack-pid-" + juce::Uuid().toDashedString());

    bool start(const juce::String& commandLine)
    {
        return child.start(
            juce::StringArray{"sh", "-c",
                              "echo $$ > '" + pidFile.getFullPathName() + "'; exec " + commandLine},
            0);
    }

    void stop()
    {
        if (!child.isRunning())
            return;
        const int pid = pidFile.loadFileAsString().trim().getIntValue();
        if (pid > 0)
            ::kill(pid, SIGTERM);
        if (!child.waitForProcessToFinish(5000))
            child.kill();
        pidFile.deleteFile();
    }

    ~Program() { stop(); }
};

// A JACK server of our own, named after this process so runs never meet,
// with jack_simple_client's sine pair (period 200 samples left, 200/3 right,
// amplitude 0.2) as the source.
struct JackRig
{
    juce::String name = "lumiro-test-" + juce::String((int)getpid());
    Program server, source;

    // Without `startNow`, the server waits for startServer().
    explicit JackRig(bool startNow = true)
    {
        setenv("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        if (startNow)
            startServer();
    }

    bool startSource()
    {
        return source.start("jack_simple_client") &&
               waitForPort("jack_simple_client:output1", 10.0);
    }

    void connectSourceToApp()
    {
        run({"jack_connect", "jack_simple_client:output1", appClient + ":in_1"});
        run({"jack_connect", "jack_simple_client:output2", appClient + ":in_2"});
    }

    void stopServer()
    {
        source.stop();
        server.stop();
    }

    void startServer()
    {
        server.start("jackd -r -n " + name + " -d dummy -r " + juce::String((int)rate) + " -p " +
                     juce::String(period));
        run({"jack_wait", "-w", "-t", "10"});
    }

    ~JackRig() { stopServer(); }
};

// A JACK MIDI client of the test's own, a foot controller on JACK: it sends
// each scheduled message on its JACK frame, and counts the server's xruns.
class JackPedal
{
  public:
    struct Message
    {
        jack_nframes_t frame;
        juce::uint8 bytes[3];
    };

    JackPedal()
    {
        client = jack_client_open("lumiro-test-pedal", JackNoStartServer, nullptr);
        if (client == nullptr)
            return;
        port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, &JackPedal::process, this);
        jack_set_xrun_callback(
            client,
            [](void* self)
            {
                ++static_cast<JackPedal*>(self)->xruns;
                return 0;
            },
            this);
        jack_activate(client);
    }

    ~JackPedal()
    {
        if (client != nullptr)
            jack_client_close(client);
    }

    bool connectTo(const juce::String& destination)
    {
        return client != nullptr && port != nullptr &&
               jack_connect(client, jack_port_name(port), destination.toRawUTF8()) == 0;
    }

    jack_nframes_t now() const { return jack_frame_time(client); }

    // Before any message is due; the process thread reads them from then on.
    void schedule(std::vector<Message> all)
    {
        messages = std::move(all);
        scheduled.store(true);
    }

    int sent() const { return numSent.load(); }
    int xrunCount() const { return xruns.load(); }

  private:
    static int process(jack_nframes_t numFrames, void* arg)
    {
        auto& self = *static_cast<JackPedal*>(arg);
        void* buffer = jack_port_get_buffer(self.port, numFrames);
        jack_midi_clear_buffer(buffer);
        if (!self.scheduled.load())
            return 0;
        const jack_nframes_t start = jack_last_frame_time(self.client);
        for (const auto& m : self.messages)
        {
            const auto offset = m.frame - start;
            if (offset < numFrames && jack_midi_event_write(buffer, offset, m.bytes, 3) == 0)
                ++self.numSent;
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<Message> messages;
    std::atomic<bool> scheduled{false};
    std::atomic<int> numSent{0};
    std::atomic<int> xruns{0};
};

// Waits until the pedal has sent `count` messages and the app has had a
// moment to play the last one.
inline bool waitForPresses(const JackPedal& pedal, int count)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (pedal.sent() < count && juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return pedal.sent() >= count;
}

inline juce::StringArray appCommand(const juce::File& dir)
{
    return {LUMIRO_STATION, "--settings", dir.getChildFile("settings.xml").getFullPathName(),
            "--device-type", "JACK"};
}

inline juce::AudioBuffer<float> readWav(const juce::File& file, double& fileRate)
{
    auto wav = audio_files::read(file);
    if (wav.rate > 0.0)
        fileRate = wav.rate;
    return std::move(wav.audio);
}

// How many samples of a channel differ by more than 1e-5 from
// 0.2 sin(2 pi (step n + k) / 200), for the phase k that fits the start best.
inline int samplesOffSine(const float* x, int length, int step)
{
    auto expected = [step](int n, int k) {
        return 0.2 *
               std::sin(2.0 * juce::MathConstants<double>::pi * ((step * n + k) % 200) / 200.0);
    };
    int bestK = 0;
    double bestError = 1e9;
    for (int k = 0; k < 200; ++k)
    {
        double error = 0.0;
        for (int n = 0; n < 400; ++n)
            error = std::max(error, std::abs(x[n] - expected(n, k)));
        if (error < bestError)
            bestError = error, bestK = k;
    }
    int off = 0;
    for (int n = 0; n < length; ++n)
        off += std::abs(x[n] - expected(n, bestK)) > 1e-5;
    return off;
}

inline std::vector<juce::String> statesOf(const juce::String& log)
{
    std::vector<juce::String> states;
    for (const auto& line : juce::StringArray::fromLines(log))
        if (line.startsWith("state "))
            states.push_back(line.fromFirstOccurrenceOf("state ", false, false)
                                 .upToFirstOccurrenceOf(" loop", false, false));
    return states;
}

inline int loopLengthIn(const juce::String& log)
{
    for (const auto& line : juce::StringArray::fromLines(log))
        if (line.startsWith("state Playing"))
            return line.fromFirstOccurrenceOf(" loop ", false, false).getIntValue();
    return 0;
}
} // namespace station_process

} // namespace lumiro
