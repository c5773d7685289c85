/*
 * Lets OSC messages over UDP work the looper and the parameters, and sends the station's state
 * back. Each message, alone or from a bundle, goes through receive() to handle(), which either
 * serves it or returns the reason for ignoring it; ignore() counts those and describes the first
 * few. listen() has to succeed first: it binds the one socket that receiver and sender share and
 * starts the timer. The timer compares the state with the last one pushed and tells the registered
 * clients when it differs.
 */
#include "app/OscRemote.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "plugin/ParameterAssignment.h"

namespace lumiro
{
namespace
{
const juce::String prefix = "/lumiro/";
const juce::String paramPrefix = "/lumiro/param/";
const juce::String defaultHost = "127.0.0.1";

// What a message may carry before it counts as oversized.
constexpr int maxArguments = 2;
// Text limits count UTF-8 bytes, so accented letters use up more than one each.
constexpr int maxStringBytes = 64;
constexpr int maxAddressBytes = 64;
constexpr int maxBundleElements = 32;
constexpr int maxBundleDepth = 2;
// How many ignored packets are described on stderr before it falls silent.
constexpr int describedIgnores = 3;
// How often clients' states are compared, per second.
constexpr int pushRateHz = 30;

bool isNumber(const juce::OSCArgument& a)
{
    return a.isInt32() || a.isFloat32();
}

double numberOf(const juce::OSCArgument& a)
{
    return a.isInt32() ? (double)a.getInt32() : (double)a.getFloat32();
}

// Returns the reason, or an empty string when the message is within the limits. handle() calls it
// before reading any argument, so later code can rely on at most two arguments and on short texts.
juce::String oversized(const juce::OSCMessage& message)
{
    if (message.getAddressPattern().toString().getNumBytesAsUTF8() > (size_t)maxAddressBytes)
        return "address too long";
    if (message.size() > maxArguments)
        return "too many arguments";
    for (const auto& a : message)
    {
        if (a.isBlob() || a.isColour())
            return "a blob or colour argument";
        if (a.isString() && a.getString().getNumBytesAsUTF8() > (size_t)maxStringBytes)
            return "string argument too long";
    }
    return {};
}
} // namespace

OscRemote::OscRemote(Station& s) : station(s)
{
    // Packets that do not parse as OSC never reach handle(); they are counted here, apart from the
    // ignored ones.
    receiver.registerFormatErrorHandler([this](const char*, int) { ++malformed; });
    receiver.addListener(this);
}

OscRemote::~OscRemote()
{
    // First, because a tick would still use the sender and the clients.
    stopTimer();
    receiver.removeListener(this);
    receiver.disconnect();
    sender.disconnect();
}

juce::String OscRemote::listen(const juce::String& address, int port)
{
    if (!socket.bindToPort(port, address))
        return "OSC: cannot listen on UDP " + address + ":" + juce::String(port) +
               " (in use, or not an address of this machine).";
    // Replies leave from the port the station listens on, as OSC peers expect.
    if (!receiver.connectToSocket(socket) || !sender.connectToSocket(socket, defaultHost, port))
        return "OSC: cannot use UDP " + address + ":" + juce::String(port) + ".";
    // Reached only when both directions work, so a failed listen() never pushes anything.
    startTimerHz(pushRateHz);
    return {};
}

void OscRemote::oscMessageReceived(const juce::OSCMessage& message)
{
    receive(message);
}

juce::String OscRemote::receive(const juce::OSCMessage& message)
{
    const auto why = handle(message);
    // The address is cut to 80 characters because one refused as too long also ends up in this
    // text.
    if (why.isNotEmpty())
        ignore(why + " (" + message.getAddressPattern().toString().substring(0, 80) + ")");
    return why;
}

void OscRemote::oscBundleReceived(const juce::OSCBundle& bundle)
{
    handleBundle(bundle, 1);
}

// The outermost bundle has depth 1, so one bundle inside another is taken and a third level is
// refused. The element limit holds for each bundle by itself: 32 bundles of 32 messages inside one
// are still 1024 messages. A refused inner bundle counts as one ignored packet, and its neighbours
// are handled as usual.
void OscRemote::handleBundle(const juce::OSCBundle& bundle, int depth)
{
    if (depth > maxBundleDepth || bundle.size() > maxBundleElements)
        return ignore("bundle too large or nested too deep");
    for (const auto& element : bundle)
    {
        if (element.isBundle())
            handleBundle(element.getBundle(), depth + 1);
        else
            oscMessageReceived(element.getMessage());
    }
}

void OscRemote::ignore(const juce::String& why)
{
    if (++ignored <= describedIgnores)
        std::cerr << "lumiro-station: OSC packet ignored: " << why << std::endl;
}

juce::String OscRemote::handle(const juce::OSCMessage& message)
{
    const auto& pattern = message.getAddressPattern();
    if (pattern.containsWildcards())
        return "wildcards are not taken";
    if (const auto why = oversized(message); why.isNotEmpty())
        return why;

    const auto address = pattern.toString();
    // Tested before the shorter prefix, which parameter addresses start with as well.
    if (address.startsWith(paramPrefix))
        return setParameter(address.substring(paramPrefix.length()), message);
    if (!address.startsWith(prefix))
        return "unknown address";
    const auto name = address.substring(prefix.length());

    if (name == "rec" || name == "stop" || name == "undo" || name == "clear")
        return press(name, message);

    Client client;
    // Without arguments, every registered client gets the state; with a port and perhaps a host,
    // only that address does, and it is not registered by asking.
    if (name == "state")
    {
        if (message.isEmpty())
        {
            for (const auto& c : clients)
                send(c, stateMessage());
            return {};
        }
        if (const auto why = clientFrom(message, client); why.isNotEmpty())
            return why;
        send(client, stateMessage());
        return {};
    }
    if (name == "register" || name == "unregister")
    {
        if (const auto why = clientFrom(message, client); why.isNotEmpty())
            return why;
        const auto known = std::find(clients.begin(), clients.end(), client);
        // Unregistering an unknown client counts as success, so repeating it does no harm.
        if (name == "unregister")
        {
            if (known != clients.end())
                clients.erase(known);
            return {};
        }
        // The limit applies to newcomers only: a known client may register again when the list is
        // full. It gets no second entry, just a fresh state.
        if (known == clients.end())
        {
            if ((int)clients.size() >= maxClients)
                return "already " + juce::String(maxClients) + " clients";
            clients.push_back(client);
        }
        send(client, stateMessage());
        return {};
    }
    return "unknown address";
}

// A controller that sends 1 on press and 0 on release acts once. A message without an argument is
// a press too, as is any number other than 0.
juce::String OscRemote::press(const juce::String& button, const juce::OSCMessage& message)
{
    if (message.size() > 1 || (message.size() == 1 && !isNumber(message[0])))
        return "a press takes nothing or one number";
    if (message.size() == 1 && numberOf(message[0]) == 0.0)
        return {}; // a button's release

    auto& looper = station.getProcessor().looperPort();
    if (button == "rec")
        looper.recordPressed();
    else if (button == "stop")
        looper.stopPressed();
    else if (button == "undo")
        looper.undo();
    else
        looper.clear();
    return {};
}

juce::String OscRemote::setParameter(const juce::String& id, const juce::OSCMessage& message)
{
    if (message.size() != 1)
        return "a parameter takes one value";
    const auto& a = message[0];
    // The value is turned into text so that numbers and texts go through the same parser: a float
    // 0.5 becomes "0.500000000". Infinity and NaN are turned away before that.
    juce::String value;
    if (a.isString())
        value = a.getString();
    else if (a.isInt32())
        value = juce::String(a.getInt32());
    else if (a.isFloat32() && std::isfinite(a.getFloat32()))
        value = juce::String((double)a.getFloat32(), 9);
    else
        return "a parameter takes a number or a text";

    auto& apvts = station.getProcessor().apvts;
    ParameterAssignment assignment;
    if (const auto error = ParameterAssignment::parse(apvts, id + "=" + value, assignment);
        error.isNotEmpty())
        return error;
    auto* parameter = apvts.getParameter(assignment.id);
    // The gesture marks the change as one complete edit for whoever listens to the parameter;
    // begin and end have to stay paired around apply().
    parameter->beginChangeGesture();
    assignment.apply(apvts);
    parameter->endChangeGesture();
    return {};
}

// Reads a port and an optional host. `client` is partly filled when a reason is returned, so
// callers must not use it then.
juce::String OscRemote::clientFrom(const juce::OSCMessage& message, Client& client) const
{
    if (message.isEmpty() || !message[0].isInt32() || message[0].getInt32() < 1 ||
        message[0].getInt32() > 65535)
        return "expected a UDP port (an int from 1 to 65535)";
    client.port = message[0].getInt32();
    client.host = defaultHost;
    if (message.size() == 2)
    {
        if (!message[1].isString())
            return "the host must be a text";
        const auto host = message[1].getString();
        if (juce::IPAddress(host).toString() != host)
            return "the host must be an IPv4 address";
        client.host = host;
    }
    return {};
}

// Clients read the arguments by position: state name, layers, loop length, play position, sample
// rate, ignored count. The values are fetched one after another, so a direct reply may catch a
// command half carried out; only the timer's pushes wait for agreement.
juce::OSCMessage OscRemote::stateMessage() const
{
    const auto& looper = station.getProcessor().looperPort();
    return juce::OSCMessage(
        juce::OSCAddressPattern("/lumiro/state"),
        juce::String(loopStateName(looper.getLoopState())), (juce::int32)looper.getNumLayers(),
        (juce::int32)looper.getLoopLength(), (juce::int32)looper.getPosition(),
        (float)station.getAudio().getSampleRate(), (juce::int32)getIgnoredCount());
}

void OscRemote::send(const Client& client, const juce::OSCMessage& message)
{
    // The address given here takes the place of the default target set in listen(), so one sender
    // serves all clients. The result is not looked at: a client that is gone stays registered
    // until it unregisters.
    sender.sendToIPAddress(client.host, client.port, message);
}

void OscRemote::timerCallback()
{
    if (clients.empty())
        return;
    const auto& looper = station.getProcessor().looperPort();
    // A press shows in the state as soon as it is posted, and in the layers
    // and the loop's length once it lands, a block later: a push waits for
    // a moment where all three agree.
    const auto state = looper.getLoopState();
    const int layers = looper.getNumLayers();
    const int length = looper.getLoopLength();
    const bool hasLoop = layers > 0 && length > 0;
    // Idle and recording go with no layers, every other state with a stored loop. After a clear,
    // the state may already be idle while a layer is still counted; that tick is skipped and a
    // later one, about 33 ms on, tries again.
    const bool agree =
        state == LoopState::idle || state == LoopState::recording ? layers == 0 : hasLoop;
    if (!agree)
        return;
    // The play position is left out on purpose of the comparison, as it moves all the time and
    // would cause a push on every tick. One text serves all clients, so a newcomer gets its first
    // state from handle() instead.
    const juce::String now = juce::String(loopStateName(state)) + " " + juce::String(layers) + " " +
                             juce::String(length);
    if (now == lastPushed)
        return;
    lastPushed = now;
    const auto message = stateMessage();
    for (const auto& c : clients)
        send(c, message);
}

} // namespace lumiro
