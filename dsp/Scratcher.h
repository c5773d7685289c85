#pragma once

#include <vector>

#include "dsp/Choices.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// Turntable-style scratch over a capture ring.
//
// While on, every channel keeps recording its input into a six-second ring and
// the output is a read of that ring at one read head shared by all channels. The
// head moves like a record under a hand: at platter speed ("Play-through"), by the
// jog control ("Manual") or by one of five motion patterns that repeat once per
// bar-based period, and a cross-fader gate chops the scratched sound.
class Scratcher
{
  public:
    // Raw parameter values of one block, as the host parameters hold them;
    // the defaults are those of a fresh instance (the processor's build holds
    // them to its parameter table). The processor switches the stage: it
    // calls process() only while the effect is on.
    struct Parameters
    {
        float bars = 1.0f;    // scBars, choice index
        float dry = 0.0f;     // scDry
        float depth = 0.5f;   // scDepth
        float fader = 1.0f;   // scFader
        float jog = 0.0f;     // scJog
        float pattern = 1.0f; // scPattern, choice index
        float mode = 2.0f;    // scMode, choice index
        double bpm = 120.0;   // block tempo, 120 when the host gives none
    };

    // Allocates the rings (six seconds per channel) and resets every position.
    void prepare(double sampleRate, int numChannels);
    void updateParameters(const Parameters& p);
    void process(juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int captureLength = 0;
    int writePosition = 0;
    ScratchMode mode = ScratchMode::live;
    ScratchPattern pattern = ScratchPattern::manual;
    std::vector<std::vector<float>> captures;
    float readPosition = 0.0f;
    float previousOffset = 0.0f;
    float jog = 0.0f;
    float fader = 1.0f;
    float depth = 0.5f;
    float dry = 0.0f;
    float patternPhase = 0.0f;
    float faderLevel = 1.0f;
    float periodSamples = 44100.0f;

  private:
    static constexpr int chunkSize = 64;

    // Where the head reads for each sample of a chunk, and the fader's level.
    struct Head
    {
        int first[chunkSize];
        int second[chunkSize];
        float fraction[chunkSize];
        float level[chunkSize];
    };

    // Advances the write position, the pattern and the head by n samples.
    void moveHead(Head& head, int n);
    // Records n samples of one channel from `write` on and puts the scratched sound in their place.
    void scratchChannel(float* ring, float* io, const Head& head, int n, int write) const;
};

} // namespace lumiro
