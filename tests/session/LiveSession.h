#pragma once

#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
// A performance played through a processor block by block as the station's
// audio thread plays it (the looper does not wait for its memory), written to
// a session folder in the gig format. Test equipment: it stands in for the
// station's own recorder, so that a replay is checked against a recording
// made here, not against itself.
struct LiveScript
{
    double rate = 48000.0;
    juce::int64 length = 0;

    // The device runs from each `from` (the first at 0) with blocks cycling
    // through `blockSizes`, the first of them also the largest; a later one
    // is a restart: the device stops and starts again.
    struct Device
    {
        juce::int64 from;
        std::vector<int> blockSizes;
    };
    std::vector<Device> devices;

    // Parameter values as a host or the editor sets them (through the
    // normalised range), tempo and input switches: each from the first block
    // that starts at or after its sample.
    struct Change
    {
        juce::int64 sample;
        std::string id;
        float value;
    };
    struct Tempo
    {
        juce::int64 sample;
        double bpm;
        int numerator, denominator;
    };
    struct InputSwitch
    {
        juce::int64 sample;
        bool on;
    };
    std::vector<Change> changes;
    std::vector<Tempo> tempos;
    std::vector<InputSwitch> inputSwitches;

    // Presses at their exact samples; xruns are only written down.
    std::vector<std::pair<juce::int64, LoopCommand>> presses;
    std::vector<std::pair<juce::int64, int>> xruns;
};

// Plays `script` through `processor` (fresh) and writes input.wav, output.wav
// and timeline.txt into `folder`.
void recordLive(const LiveScript& script, LumiroLooperProcessor& processor,
                const juce::File& folder);

// A sung-like test input: a vibrato tone with harmonics, a little noise.
void fillVoice(juce::AudioBuffer<float>& block, juce::int64 position, double rate);

} // namespace lumiro
