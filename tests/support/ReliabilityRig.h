#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
// Shared equipment for the reliability tests: stage configurations generated
// from the parameter layout, looper scenarios and a test voice.
// Everything is derived from the processor's own parameter list, so a stage
// that gains a mode or a parameter is exercised without touching the tests.
namespace rig
{
struct Setting
{
    std::string id;
    float raw;
};

using Settings = std::vector<Setting>;

struct Configuration
{
    std::string name;
    Settings settings;
};

// The six effect switches, in chain order.
const std::vector<std::string>& stageSwitches();

// Sets a parameter the way a host or the editor does: through its normalised
// value, so the framework clamps and snaps it.
void set(LumiroLooperProcessor& p, const std::string& id, float raw);
void apply(LumiroLooperProcessor& p, const Settings& settings);
void resetToDefaults(LumiroLooperProcessor& p);

// Writes the raw value the audio thread reads, bypassing the parameter's
// range: values no well-behaved host can produce.
void writeRaw(LumiroLooperProcessor& p, const std::string& id, float raw);

// All stages off; each stage alone; all stages on; then, with all stages on,
// every choice index and both switch states of every parameter, both ends of
// every float, every delay mode with and without sync, every scratch mode
// with every pattern, and everything at its lowest and at its highest.
std::vector<Configuration> stageConfigurations(LumiroLooperProcessor& p);

// Looper scenarios. Steps: 'R' recordPressed, 'S' stopPressed, 'U' undo,
// 'C' clear, '.' one audio block.
struct LoopScenario
{
    const char* name;
    const char* steps;
    LoopState expectedState;
    int expectedLayers;
};

const std::vector<LoopScenario>& loopScenarios();
void runSteps(LooperPort& looper, const char* steps, const std::function<void()>& block);

// A voice-like test signal: a tone gliding between 110 and 440 Hz, with
// harmonics and a little noise, about -6 dBFS, continuous across calls through `t`.
void fillVoice(juce::AudioBuffer<float>& buffer, double sampleRate, std::int64_t& t);

bool allFinite(const juce::AudioBuffer<float>& buffer);
bool allFinite(const juce::AudioBuffer<float>& buffer, int numChannels);

// Runs one block through the processor with an empty MIDI buffer.
void process(LumiroLooperProcessor& p, juce::AudioBuffer<float>& buffer);

// The voice through a fresh stereo processor set to `config` (44.1 kHz,
// blocks of 256, 120 BPM 4/4), the looper driven by `steps`. `spoil` may damage
// each block's input before it is processed. Reports the first block whose
// output was not all finite (-1: none) and the loop's layers at the end.
struct FiniteRun
{
    int firstBadBlock = -1;
    int layers = 0;
};
FiniteRun runVoiceThroughLoop(const Configuration& config, const char* steps,
                              const std::function<void(juce::AudioBuffer<float>&, int)>& spoil);

// Gives the processor a mono or stereo layout (before prepareToPlay).
void setLayout(LumiroLooperProcessor& p, int channels);
} // namespace rig

} // namespace lumiro
