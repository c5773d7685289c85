#pragma once

#include <vector>

#include "dsp/Choices.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// Feedback delay with one line per channel, four modes and optional tempo
// sync. Every change of delay time glides; the Analog and Tape colouring acts
// only on what is written back into the line, so the first repeat is clean.
class DelayUnit
{
  public:
    // Raw parameter values of one block, as the host parameters hold them;
    // the defaults are those of a fresh instance (the processor's build holds
    // them to its parameter table). The processor switches the stage: it
    // calls process() only while the effect is on.
    struct Parameters
    {
        float time = 350.0f;   // dlTime, milliseconds
        float feedback = 0.4f; // dlFb
        float mix = 0.35f;     // dlMix
        float mode = 0.0f;     // dlMode, choice index
        float sync = 0.0f;     // dlSync, switch
        float division = 1.0f; // dlDiv, choice index
        double bpm = 120.0;    // block tempo, 120 when the host gives none
    };

    // Note lengths in beats, indexed by the "Delay Div" choice.
    static const float beats[choiceCount<DelayDivision>()];

    void prepare(double sampleRate, int numChannels);
    void updateParameters(const Parameters& p);
    void process(juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int lineLength = 0;
    DelayMode mode = DelayMode::digital; // an index off the choices plays as digital
    std::vector<std::vector<float>> lines;
    std::vector<int> writePositions;
    std::vector<float> toneStates;      // one-pole low-pass in the Analog/Tape feedback path
    std::vector<float> reverseCounters; // read offset of Reverse, in samples
    float currentDelay = 0.0f;          // glided delay, samples
    float targetDelay = 4410.0f;        // samples
    float feedback = 0.35f;
    float mix = 0.3f;
    double wowPhase = 0.0; // Tape wow oscillator, radians

  private:
    static constexpr int chunkSize = 64;

    // The delay of each of the next n samples, advancing the glide and the wow.
    void glideDelays(float* delays, int n);
    template <DelayMode lineMode> void runLine(int ch, float* io, const float* delays, int n);
};

} // namespace lumiro
