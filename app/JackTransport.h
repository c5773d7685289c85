#pragma once

#include <atomic>
#include <optional>

namespace lumiro
{
// Follows the tempo and time signature of JACK's transport while a timebase
// master (a DAW, a drum machine, jack_transport) publishes one. libjack is
// loaded at run time, so the app starts on a machine without JACK too.
// Message thread only.
class JackTransport
{
  public:
    JackTransport();
    ~JackTransport();

    struct Tempo
    {
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
    };

    // The transport's tempo; nothing without a server or a timebase master.
    // Connects to the server on first use and again after it went away.
    std::optional<Tempo> query();

  private:
    bool connect();
    void disconnect();

    void* library = nullptr;
    void* client = nullptr;
    std::atomic<bool> serverGone{false};
};

} // namespace lumiro
