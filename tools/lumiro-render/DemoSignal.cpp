/*
 * Synthesises a repeating melody by adding up sine harmonics, each weighted by its distance from
 * three resonance peaks. fill() computes channel 0 sample by sample through next() and copies it
 * to the others. The sample counter and the phase carry over between calls, so consecutive blocks
 * join without a gap and the signal does not depend on the block size.
 */
#include "DemoSignal.h"

#include <cmath>

namespace lumiro
{
namespace
{
// One note of the phrase: MIDI note and length in beats at 120 bpm.
struct Note
{
    int midi;
    double beats;
};

const Note phrase[] = {{57, 1}, {60, 1}, {64, 1}, {62, 0.5}, {60, 0.5}, {59, 1}, {60, 1}, {57, 2}};

// Formants of an open "ah" vowel: centre, bandwidth, gain.
const double formants[][3] = {{730, 90, 1.0}, {1090, 110, 0.5}, {2440, 170, 0.25}};

double formantGain(double f)
{
    double g = 0.0;
    for (const auto& fm : formants)
    {
        // One bandwidth off centre halves a peak: at 820 Hz, d is (820 - 730) / 90 = 1 and the
        // first formant adds 0.5.
        const double d = (f - fm[0]) / fm[1];
        g += fm[2] / (1.0 + d * d);
    }
    return g;
}
} // namespace

float DemoSignal::next()
{
    const double beat = 0.5;
    double phraseLength = 0.0;
    for (const auto& n : phrase)
        phraseLength += n.beats * beat;

    const double t = (double)position++ / sampleRate;
    // The phrase is 8 beats or 4 s long, so t = 5 gives 1.0, where the third note starts.
    double inPhrase = std::fmod(t, phraseLength);
    double noteStart = 0.0;
    const Note* note = &phrase[0];
    for (const auto& n : phrase)
    {
        if (inPhrase < noteStart + n.beats * beat)
        {
            note = &n;
            break;
        }
        noteStart += n.beats * beat;
    }
    const double noteTime = inPhrase - noteStart;
    const double noteLength = note->beats * beat;

    // Vibrato grows in after the attack, as a singer's does.
    const double vibrato = 0.25 * std::min(1.0, noteTime / 0.3) *
                           std::sin(2.0 * juce::MathConstants<double>::pi * 5.5 * t);
    const double f0 = 440.0 * std::pow(2.0, (note->midi + vibrato - 69) / 12.0);
    // Summed up rather than computed from t, so that the wave stays continuous while vibrato and
    // note changes move f0.
    phase += f0 / sampleRate;
    phase -= std::floor(phase);

    double v = 0.0;
    // Stopping at 0.45 of the rate keeps harmonics below half the rate, where they would alias.
    for (int k = 1; k * f0 < std::min(5000.0, 0.45 * sampleRate); ++k)
        v += formantGain(k * f0) / std::sqrt((double)k) *
             std::sin(2.0 * juce::MathConstants<double>::pi * k * phase);

    const double attack = std::min(1.0, noteTime / 0.04);
    const double release = std::min(1.0, (noteLength - noteTime) / 0.08);
    return (float)(0.25 * v * attack * std::max(0.0, release));
}

void DemoSignal::fill(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    auto* first = buffer.getWritePointer(0, startSample);
    for (int s = 0; s < numSamples; ++s)
        first[s] = next();
    for (int c = 1; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom(c, startSample, buffer, 0, startSample, numSamples);
}

} // namespace lumiro
