#pragma once

#include <atomic>
#include <vector>

#include <juce_osc/juce_osc.h>

#include "app/Station.h"

namespace lumiro
{
// Remote control over OSC (UDP), for a tablet, a footswitch box or a script.
// Every address the station answers, with its arguments:
//
//   /lumiro/rec, /lumiro/stop, /lumiro/undo, /lumiro/clear
//       [number]   press the button; a 0 (a button's release) does nothing
//   /lumiro/param/<id>  number|text
//       the real value in the parameter's range, a choice's index or text,
//       on/off (or 1/0) for a switch
//   /lumiro/state  [port [host]]
//       replies /lumiro/state to host:port (127.0.0.1 by default), or without
//       a port to every registered client
//   /lumiro/register    port [host]    push /lumiro/state on every change
//   /lumiro/unregister  port [host]
//
// The reply: /lumiro/state STATE LAYERS LENGTH POSITION RATE IGNORED, with
// STATE the loop's state ("Idle", "Recording", "Playing", "Overdubbing",
// "Stopped"), LENGTH and POSITION in samples at RATE Hz, and IGNORED the
// packets ignored so far.
//
// A press goes to the looper as a window button's does and lands at the start
// of the next audio block. Anything else is ignored and counted, never acted
// on: a packet that does not parse, an unknown address or wildcard, the wrong
// arguments, and anything oversized (more than a few arguments, a long
// string, a blob, a bundle of many elements or nested deep).
// Message thread, apart from the parser's own thread.
class OscRemote : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>,
                  private juce::Timer
{
  public:
    static constexpr int maxClients = 8;

    explicit OscRemote(Station& station);
    ~OscRemote() override;

    // Binds the UDP port on a local IPv4 address (127.0.0.1: this machine
    // only); returns an empty string or what went wrong.
    juce::String listen(const juce::String& address, int port);

    int getIgnoredCount() const { return ignored + malformed.load(); }

    // Acts on one message as if it had arrived; returns why it was ignored
    // (and counts it), or an empty string.
    juce::String receive(const juce::OSCMessage& message);

  private:
    struct Client
    {
        juce::String host;
        int port = 0;
        bool operator==(const Client& other) const
        {
            return host == other.host && port == other.port;
        }
    };

    void oscMessageReceived(const juce::OSCMessage& message) override;
    void oscBundleReceived(const juce::OSCBundle& bundle) override;
    void handleBundle(const juce::OSCBundle& bundle, int depth);
    juce::String handle(const juce::OSCMessage& message);
    juce::String press(const juce::String& button, const juce::OSCMessage& message);
    juce::String setParameter(const juce::String& id, const juce::OSCMessage& message);
    juce::String clientFrom(const juce::OSCMessage& message, Client& client) const;
    void ignore(const juce::String& why);

    juce::OSCMessage stateMessage() const;
    void send(const Client& client, const juce::OSCMessage& message);
    // Pushes the state to registered clients when it changed.
    void timerCallback() override;

    Station& station;
    juce::DatagramSocket socket{false};
    juce::OSCReceiver receiver;
    juce::OSCSender sender;
    std::vector<Client> clients;
    int ignored = 0;
    std::atomic<int> malformed{0}; // counted on the receiver's thread
    juce::String lastPushed;
};

} // namespace lumiro
