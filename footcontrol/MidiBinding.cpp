/*
 * Describes single MIDI messages as bindings: builds and checks them, compares them, matches them
 * with raw bytes and puts them into words. Channels are held as 1 to 16 with 0 for any, while the
 * status byte carries 0 to 15, so code crossing between the two adds one. isLearnable decides
 * which events count as a deliberate press, and bindingLearntFrom relies on it before building a
 * binding.
 */
#include "footcontrol/MidiBinding.h"

namespace lumiro
{
namespace
{
// Gives the status byte with its channel bits zero. An empty binding gives -1, which listensTo
// refuses.
int statusFor(MidiBinding::Kind kind)
{
    switch (kind)
    {
    case MidiBinding::Kind::note:
        return 0x90;
    case MidiBinding::Kind::controller:
        return 0xb0;
    case MidiBinding::Kind::program:
        return 0xc0;
    case MidiBinding::Kind::none:
        break;
    }
    return -1;
}
} // namespace

// Like the two builders below, this narrows without checking, so callers must pass numbers in
// range: 300 would be stored as 44.
MidiBinding MidiBinding::note(int number, int channel)
{
    MidiBinding b;
    b.kind = Kind::note;
    b.number = (std::uint8_t)number;
    b.channel = (std::uint8_t)channel;
    return b;
}

MidiBinding MidiBinding::controller(int number, int channel, CcMode mode, int threshold)
{
    MidiBinding b;
    b.kind = Kind::controller;
    b.number = (std::uint8_t)number;
    b.channel = (std::uint8_t)channel;
    b.mode = mode;
    b.threshold = (std::uint8_t)threshold;
    return b;
}

MidiBinding MidiBinding::program(int number, int channel)
{
    MidiBinding b;
    b.kind = Kind::program;
    b.number = (std::uint8_t)number;
    b.channel = (std::uint8_t)channel;
    return b;
}

bool MidiBinding::isValid() const
{
    return kind != Kind::none && number <= 127 && channel <= 16 && threshold >= 1 &&
           threshold <= 127;
}

// Asks whether one event could trigger both, so channel 0 overlaps every channel, while channels 1
// and 2 stay distinct. An empty slot matches nothing, not even another empty one.
bool MidiBinding::sameMessageAs(const MidiBinding& other) const
{
    return kind != Kind::none && kind == other.kind && number == other.number &&
           (channel == 0 || other.channel == 0 || channel == other.channel);
}

bool MidiBinding::listensTo(const std::uint8_t* data, int size) const
{
    const int status = statusFor(kind);
    // A program change has one data byte; notes and controllers have two.
    const int needed = kind == Kind::program ? 2 : 3;
    if (status < 0 || size < needed || (data[0] & 0xf0) != status || data[1] != number)
        return false;
    // Wire channel 0 is channel 1 here. The velocity or controller value is not looked at, so a
    // match says nothing about press or release.
    return channel == 0 || (data[0] & 0x0f) + 1 == channel;
}

// Stricter than sameMessageAs: mode and threshold count, and channel 0 equals only 0.
bool MidiBinding::operator==(const MidiBinding& other) const
{
    return kind == other.kind && number == other.number && channel == other.channel &&
           mode == other.mode && threshold == other.threshold;
}

juce::String MidiBinding::describe() const
{
    juce::String text;
    switch (kind)
    {
    case Kind::note:
        text << "Note " << (int)number;
        break;
    case Kind::controller:
        text << "CC " << (int)number;
        if (mode == CcMode::toggle)
            text << " toggle";
        if (threshold != 64)
            text << " >=" << (int)threshold;
        break;
    case Kind::program:
        // Programs are shown counting from 1, so stored program 0 reads "PC 1".
        text << "PC " << (int)number + 1;
        break;
    case Kind::none:
        return {};
    }
    if (channel != 0)
        text << " ch " << (int)channel;
    return text;
}

// Gives 8 for threshold 64, 4 for 5 and 0 for 1. For thresholds from 1 up, threshold minus this
// result stays at least 1, so a value of 0 is always below it.
int ccHysteresis(int threshold)
{
    return juce::jlimit(0, 8, threshold - 1);
}

bool isLearnable(const std::uint8_t* data, int size) noexcept
{
    if (size < 1)
        return false;
    const int kind = data[0] & 0xf0;
    if (kind == 0xc0)
        return size >= 2;
    if (size < 3)
        return false;
    // A note-on with velocity 0 is a note-off in MIDI, so it is no press.
    if (kind == 0x90)
        return data[2] > 0;
    if (kind == 0xb0)
    {
        const int cc = data[1];
        // CC 0 and 32 are bank select, which often precedes a program change, and 120 upwards are
        // channel mode messages. Values under 64 are left out so that letting go of a pedal is not
        // learnt.
        return cc != 0 && cc != 32 && cc < 120 && data[2] >= 64;
    }
    return false;
}

std::optional<MidiBinding> bindingLearntFrom(const std::uint8_t* data, int size)
{
    if (!isLearnable(data, size))
        return std::nullopt;
    const int number = data[1] & 0x7f;
    const int channel = (data[0] & 0x0f) + 1;
    switch (data[0] & 0xf0)
    {
    case 0x90:
        return MidiBinding::note(number, channel);
    case 0xb0:
        return MidiBinding::controller(number, channel);
    case 0xc0:
        return MidiBinding::program(number, channel);
    default:
        return std::nullopt;
    }
}

juce::String describeMidiMessage(const std::uint8_t* data, int size)
{
    if (size < 1)
        return {};
    const int kind = data[0] & 0xf0;
    // Missing data bytes read as 0, so a short message still gets a description.
    const int number = size > 1 ? data[1] : 0;
    const int value = size > 2 ? data[2] : 0;
    const juce::String channel = " ch " + juce::String((data[0] & 0x0f) + 1);

    switch (kind)
    {
    case 0x90:
        // Velocity 0 is worded as "off", in line with isLearnable.
        return "Note " + juce::String(number) + (value > 0 ? " on" : " off") + channel;
    case 0x80:
        return "Note " + juce::String(number) + " off" + channel;
    case 0xb0:
        return "CC " + juce::String(number) + " = " + juce::String(value) + channel;
    case 0xc0:
        return "PC " + juce::String(number + 1) + channel;
    case 0xa0:
        return "Aftertouch" + channel;
    case 0xd0:
        return "Pressure" + channel;
    case 0xe0:
        return "Pitch bend" + channel;
    default:
        return {};
    }
}

} // namespace lumiro
