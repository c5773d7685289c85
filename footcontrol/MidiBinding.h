#pragma once

#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

namespace lumiro
{
// One MIDI message that presses a foot function.
//   Note:    a note-on with velocity above 0 is a press; note-offs are ignored.
//   Program: every program change with the number is a press.
//   CC:      the value is "down" at or above the threshold (1..127, 64 unless
//            set) and "up" below threshold - ccHysteresis(threshold), so a
//            shaky expression pedal near the threshold presses once. Between
//            the two levels the previous state holds. Before its first
//            message a CC's state is unknown.
//            Momentary (switches that send high on press and low on release,
//            and expression pedals): a press on each change to "down"; an
//            unknown state counts as "up", so the first high value presses.
//            Toggle (latching switches that send high and low values on
//            alternate presses): a press on each change of state in either
//            direction; the first message after an unknown state always
//            presses, whatever its value.
struct MidiBinding
{
    enum class Kind : std::uint8_t
    {
        none,
        note,
        controller,
        program
    };
    enum class CcMode : std::uint8_t
    {
        momentary,
        toggle
    };

    Kind kind = Kind::none;
    std::uint8_t number = 0;         // note, controller or program number, 0..127
    std::uint8_t channel = 0;        // 1..16, or 0 for any channel
    CcMode mode = CcMode::momentary; // controllers only
    std::uint8_t threshold = 64;     // controllers only, 1..127

    static MidiBinding note(int number, int channel = 0);
    static MidiBinding controller(int number, int channel = 0, CcMode mode = CcMode::momentary,
                                  int threshold = 64);
    static MidiBinding program(int number, int channel = 0);

    bool isValid() const;
    // Same kind and number on a channel both listen to: the same pedal.
    bool sameMessageAs(const MidiBinding& other) const;
    // Kind, number and channel of a raw message match (levels not judged).
    bool listensTo(const std::uint8_t* data, int size) const;
    bool operator==(const MidiBinding& other) const;
    bool operator!=(const MidiBinding& other) const { return !(*this == other); }

    // "CC 80", "CC 11 toggle >=40 ch 2", "Note 60", "PC 1" (programs count from 1).
    juce::String describe() const;
};

// How far below the threshold a CC value must fall to count as "up" again.
int ccHysteresis(int threshold);

// MIDI learn takes a note-on, a program change, or a CC at or above 64
// (except bank select 0/32 and the channel-mode CCs 120-127). Any thread.
bool isLearnable(const std::uint8_t* data, int size) noexcept;

// The binding a learnt message becomes: on its own channel, a CC as momentary
// at 64. Nothing for a message that is not learnable.
std::optional<MidiBinding> bindingLearntFrom(const std::uint8_t* data, int size);

// "CC 80 = 127 ch 1", "Note 60 on ch 10", "PC 2 ch 1"; empty for messages a
// pedal cannot send (system messages, cut-off ones).
juce::String describeMidiMessage(const std::uint8_t* data, int size);

} // namespace lumiro
