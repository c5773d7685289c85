/*
 * Outgoing packets are built as byte vectors by free functions, so a test can alter or cut them
 * before handing them to the client. Strings and numbers go through two shared encoders that keep
 * every field a multiple of four bytes long. The client sends and listens on one socket, and its
 * decoder walks a received packet with a single read position that each reader moves on.
 */
#pragma once

// A small OSC 1.0 client for tests, written from the format itself (not the
// framework's code under test): it encodes messages with int, float and
// string arguments, sends raw bytes, and decodes the replies it receives on
// a UDP port of its own.

#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

#include <juce_core/juce_core.h>

namespace lumiro
{
namespace osc_test
{
using Argument = std::variant<std::int32_t, float, std::string>;
using Bytes = std::vector<std::uint8_t>;

// The zeros both end the string and fill it to a multiple of four: 3 characters get 1 zero, 4
// characters get 4.
inline void appendPadded(Bytes& out, const std::string& text)
{
    for (const char c : text)
        out.push_back((std::uint8_t)c);
    const size_t zeros = 4 - text.size() % 4; // at least one terminator
    out.insert(out.end(), zeros, 0);
}

inline void appendBigEndian(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((std::uint8_t)(v >> shift));
}

// The type tags come from each variant's index, so the order of types in Argument matters here. An
// int and a string give ",is", padded to 4 bytes, before the values.
inline Bytes message(const std::string& address, const std::vector<Argument>& args = {})
{
    Bytes out;
    appendPadded(out, address);
    std::string tags = ",";
    for (const auto& a : args)
        tags += a.index() == 0 ? 'i' : a.index() == 1 ? 'f' : 's';
    appendPadded(out, tags);
    for (const auto& a : args)
    {
        if (const auto* i = std::get_if<std::int32_t>(&a))
            appendBigEndian(out, (std::uint32_t)*i);
        else if (const auto* f = std::get_if<float>(&a))
        {
            // The float's bits are copied unchanged: 1.0f is 0x3f800000 and goes out as 3f 80 00
            // 00.
            std::uint32_t bits;
            std::memcpy(&bits, f, 4);
            appendBigEndian(out, bits);
        }
        else
            appendPadded(out, std::get<std::string>(a));
    }
    return out;
}

// A bundle "#bundle", time tag "now", and its elements, each with its size.
inline Bytes bundle(const std::vector<Bytes>& elements)
{
    Bytes out;
    appendPadded(out, "#bundle");
    // The time tag is 64 bits wide, sent as two words, high word first; the value 1 means
    // "immediately".
    appendBigEndian(out, 0);
    appendBigEndian(out, 1);
    for (const auto& e : elements)
    {
        appendBigEndian(out, (std::uint32_t)e.size());
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

struct Reply
{
    std::string address;
    std::vector<Argument> args;
};

class Client
{
  public:
    // Listens for replies on a free port of 127.0.0.1.
    Client() { socket.bindToPort(0, "127.0.0.1"); }

    int port() const { return socket.getBoundPort(); }

    // True only if the whole datagram was written.
    bool send(const Bytes& bytes, int toPort)
    {
        return socket.write("127.0.0.1", toPort, bytes.data(), (int)bytes.size()) ==
               (int)bytes.size();
    }

    // The next reply within `ms`; an empty address if none came or it did not parse.
    Reply receive(int ms = 2000)
    {
        Reply reply;
        if (socket.waitUntilReady(true, ms) != 1)
            return reply;
        std::uint8_t buffer[2048];
        const int n = socket.read(buffer, sizeof(buffer), false);
        // A failed read gives a negative size, which the first readString rejects, leaving the
        // reply empty.
        parse(buffer, n, reply);
        return reply;
    }

    // Replies until one has the given state, within `ms`.
    Reply receiveState(const std::string& state, int ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        Reply last;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            // Short waits let the deadline be checked between replies; the last one can overrun it
            // by about 100 ms. Replies with another state are dropped.
            last = receive(100);
            if (!last.args.empty() && std::get_if<std::string>(&last.args[0]) != nullptr &&
                std::get<std::string>(last.args[0]) == state)
                return last;
        }
        return {};
    }

  private:
    static bool readString(const std::uint8_t* data, int size, int& pos, std::string& out)
    {
        const int start = pos;
        while (pos < size && data[pos] != 0)
            ++pos;
        if (pos >= size)
            return false;
        out.assign((const char*)data + start, (size_t)(pos - start));
        // Skips the terminator and its padding: a zero at index 3 moves on to 4, one at index 4 to
        // 8. This relies on pos starting at a multiple of four.
        pos = (pos / 4 + 1) * 4;
        return pos <= size;
    }

    static bool readWord(const std::uint8_t* data, int size, int& pos, std::uint32_t& out)
    {
        if (pos + 4 > size)
            return false;
        out = (std::uint32_t)data[pos] << 24 | (std::uint32_t)data[pos + 1] << 16 |
              (std::uint32_t)data[pos + 2] << 8 | data[pos + 3];
        pos += 4;
        return true;
    }

    // The address is set last, so it stays empty if an argument is cut short or has an unknown
    // tag, though the arguments decoded before that remain in args.
    static void parse(const std::uint8_t* data, int size, Reply& reply)
    {
        int pos = 0;
        std::string address, tags;
        if (!readString(data, size, pos, address) || !readString(data, size, pos, tags) ||
            tags.empty() || tags[0] != ',')
            return;
        for (size_t t = 1; t < tags.size(); ++t)
        {
            std::uint32_t word = 0;
            std::string text;
            if (tags[t] == 'i' && readWord(data, size, pos, word))
                reply.args.emplace_back((std::int32_t)word);
            else if (tags[t] == 'f' && readWord(data, size, pos, word))
            {
                float f;
                std::memcpy(&f, &word, 4);
                reply.args.emplace_back(f);
            }
            else if (tags[t] == 's' && readString(data, size, pos, text))
                reply.args.emplace_back(text);
            else
                return;
        }
        reply.address = address;
    }

    juce::DatagramSocket socket{false};
};

// With six arguments the first must be a string, or std::get throws; any other count gives an
// empty string.
inline std::string stateOf(const Reply& r)
{
    return r.args.size() == 6 ? std::get<std::string>(r.args[0]) : std::string();
}

// Gives -1 for a missing or non-integer argument, which looks the same as a real -1.
inline int intAt(const Reply& r, size_t i)
{
    return i < r.args.size() && r.args[i].index() == 0 ? std::get<std::int32_t>(r.args[i]) : -1;
}
} // namespace osc_test

} // namespace lumiro
