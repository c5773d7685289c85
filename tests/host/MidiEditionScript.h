#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// A scripted pedal performance for the MIDI edition's host tests, the same
// for every front-end: a ramp as input (every sample distinct, so a loop
// boundary one sample off shows), presses at chosen samples, and what the
// loop must then play.
namespace midi_script
{
constexpr double rate = 48000.0;

float inputAt(std::int64_t n);

struct Event
{
    std::int64_t sample;
    juce::MidiMessage message;
};

struct Script
{
    std::int64_t length;
    // REC presses: a take from the first to the second, an overdub pass from
    // the third to the fourth, each inside a block at most sizes.
    std::vector<std::int64_t> presses;
};
const Script& takeAndOverdub();

// `press` at every sample of `presses`; a CC is released (value 0) and a note
// let go 40 samples later.
std::vector<Event> pressesAs(const std::vector<std::int64_t>& presses,
                             const juce::MidiMessage& press);

// Runs `length` samples of the ramp (stereo) in blocks of `block` through
// `process`, with `events` at their samples; returns channel 0 of the output.
using Process = std::function<void(juce::AudioBuffer<float>&, juce::MidiBuffer&)>;
std::vector<float> run(int block, std::int64_t length, const std::vector<Event>& events,
                       const Process& process);

// The first sample before the overdub where the output is not the ramp
// (while recording) or the ramp plus the take from presses[0] to presses[1]
// (while playing); -1 when every one is.
std::int64_t firstTakeMismatch(const std::vector<float>& out,
                               const std::vector<std::int64_t>& presses);

// The ramp through lumiro-render with every effect off and REC pressed with
// --at at `presses`; channel 0 of its output (empty if the tool failed).
std::vector<float> renderWithTool(std::int64_t length, const std::vector<std::int64_t>& presses);
} // namespace midi_script

} // namespace lumiro
