#pragma once

#include <memory>

namespace lumiro
{
// Tells whether a JACK server runs, looking from a thread of its own: opening
// a client while a server is still shutting down can block for seconds, and
// the message thread, which reopens the audio device, must never do that.
// libjack is loaded at run time, as for the audio. Message thread only.
class JackServerProbe
{
  public:
    JackServerProbe() = default;
    ~JackServerProbe();
    JackServerProbe(const JackServerProbe&) = delete;
    JackServerProbe& operator=(const JackServerProbe&) = delete;

    // Starts looking, once a second; does nothing while already looking.
    void start();
    // Stops looking. A look stuck inside libjack is left to finish on its own.
    void stop();
    // True once the server answered two looks in a row: up for a second, not
    // just still there on its way down.
    bool serverRuns() const;

  private:
    struct Looks;
    static void look(const std::shared_ptr<Looks>& looks);
    std::shared_ptr<Looks> looks;
};

} // namespace lumiro
