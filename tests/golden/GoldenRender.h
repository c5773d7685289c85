#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// A fixed render shared by the in-process golden test and the hosted-bundle
// test: the same input, the same settings given as normalised values in the
// host's parameter order, the same block sizes and the same automation. Its
// output is reduced to a 64-bit FNV-1a hash of the samples' bit patterns, so
// one changed bit anywhere changes the hash.
namespace golden
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;
constexpr int numBlocks = 600;
constexpr int blockSizes[] = {512, 127, 256, 1, 480, 300};

inline int blockSize(int block)
{
    return blockSizes[block % (int)(sizeof(blockSizes) / sizeof(blockSizes[0]))];
}

// Every stage on, every other parameter away from its default.
constexpr float settings[42] = {
    1.0f,         // atOn
    7.0f / 11.0f, // atKey G
    0.5f,         // atScale Minor
    0.25f,        // atSpeed
    0.8f,         // atMix
    1.0f,         // dlOn
    0.3f,         // dlTime
    0.55f,        // dlFb
    0.45f,        // dlMix
    1.0f / 3.0f,  // dlMode Analog
    0.0f,         // dlSync
    0.5f,         // dlDiv 1/16
    1.0f,         // loopSync
    0.25f,        // loopBars 1 Bar
    1.0f,         // octOn
    0.6f,         // octLvl
    0.7f,         // octDry
    0.0f,         // octRange Low
    0.3f,         // octTone
    0.8f,         // octSens
    0.25f,        // octGate
    1.0f,         // fzOn
    5.0f / 6.0f,  // fzPreset Megaphone
    0.75f,        // fzMix
    0.6f,         // fzDrive
    0.35f,        // fzColour
    0.7f,         // fzMotion
    1.0f,         // vcOn
    0.6f,         // vcMix
    0.4f,         // vcDry
    1.0f,         // vcCarrier Saw+Sub
    0.7f,         // vcBright
    0.2f,         // vcBreath
    0.6f,         // vcGlide
    1.0f,         // scOn
    0.0f,         // scMode Play-through
    0.6f,         // scPattern Transformer
    0.75f,        // scJog
    0.8f,         // scFader
    0.7f,         // scDepth
    0.3f,         // scDry
    0.0f,         // scBars 1/2
};

// Automation: before the given block the parameter at `index` takes `value`.
struct Change
{
    int block;
    int index;
    float value;
};

constexpr Change changes[] = {
    {150, 9, 2.0f / 3.0f},  // dlMode Tape
    {150, 35, 1.0f},        // scMode Pattern
    {250, 10, 1.0f},        // dlSync on
    {250, 22, 2.0f / 6.0f}, // fzPreset Whale/Ethereal
    {350, 9, 1.0f},         // dlMode Reverse
    {350, 30, 0.5f},        // vcCarrier Square
    {450, 0, 0.0f},         // atOn off
    {450, 35, 0.5f},        // scMode Live
};

// Two detuned partials gliding in pitch, an amplitude swell and a little
// noise; computed in double so that it is the same wherever it is built.
inline void fillInput(juce::AudioBuffer<float>& buffer, std::int64_t& t, std::uint32_t& noise)
{
    for (int s = 0; s < buffer.getNumSamples(); ++s, ++t)
    {
        const double time = (double)t / sampleRate;
        const double f = 180.0 + 60.0 * std::sin(2.0 * 3.141592653589793 * 0.7 * time);
        const double a = 0.3 + 0.2 * std::sin(2.0 * 3.141592653589793 * 0.9 * time);
        const double tone = a * (std::sin(2.0 * 3.141592653589793 * f * time) +
                                 0.4 * std::sin(2.0 * 3.141592653589793 * 2.01 * f * time));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            noise = noise * 1664525u + 1013904223u;
            const double n = ((double)(noise >> 8) / 16777216.0 - 0.5) * 0.02;
            buffer.setSample(c, s, (float)(tone * (c == 0 ? 1.0 : 0.8) + n));
        }
    }
}

class Hash
{
  public:
    void add(const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                std::uint32_t bits;
                const float x = buffer.getSample(c, s);
                std::memcpy(&bits, &x, sizeof(bits));
                for (int b = 0; b < 4; ++b)
                {
                    value ^= (bits >> (8 * b)) & 0xffu;
                    value *= 0x100000001b3ull;
                }
            }
    }
    std::uint64_t get() const { return value; }

  private:
    std::uint64_t value = 0xcbf29ce484222325ull;
};

// Plays the render through a prepared processor, in process or hosted:
// the automation of each block, then beforeBlock(block), then the block.
// Returns the output's hash.
template <class Processor, class BeforeBlock>
std::uint64_t render(Processor& processor, BeforeBlock&& beforeBlock)
{
    Hash hash;
    std::int64_t t = 0;
    std::uint32_t noise = 1;
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        for (const auto& change : changes)
            if (change.block == block)
                processor.getParameters()[change.index]->setValueNotifyingHost(change.value);
        beforeBlock(block);
        juce::AudioBuffer<float> buffer(2, blockSize(block));
        fillInput(buffer, t, noise);
        processor.processBlock(buffer, midi);
        hash.add(buffer);
    }
    return hash.get();
}
} // namespace golden

} // namespace lumiro
