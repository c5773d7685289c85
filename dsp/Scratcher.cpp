#include "dsp/Scratcher.h"

#include <cmath>

namespace lumiro
{
namespace
{
struct Motion
{
    float speed; // motion of the head, before depth
    float gate;  // cross-fader target
};

// Motion and gate of a pattern at phase phi in [0, 1).
Motion patternMotion(ScratchPattern pattern, float phi, float jog, float fader)
{
    if (pattern == ScratchPattern::manual)
        return {jog, fader};

    const float angle = (phi + phi) * 3.1415927f; // one turn per period

    switch (pattern)
    {
    case ScratchPattern::baby:
        return {0.8f * std::sin(angle), 1.0f};
    case ScratchPattern::chirp:
        // One fast push in the first half, then the fader is shut.
        if (phi < 0.5f)
            return {0.9f * std::sin(angle * 2.0f), 1.0f};
        return {0.0f, 0.0f};
    case ScratchPattern::transformer:
    {
        const int segment = static_cast<int>(std::floor(8.0f * phi));
        return {0.7f * std::sin(angle), (segment % 2 == 0) ? 1.0f : 0.0f};
    }
    case ScratchPattern::flare:
    {
        const float sixteenths = 16.0f * phi;
        const float within = sixteenths - std::floor(sixteenths);
        return {0.85f * std::sin(angle), within < 0.5f ? 1.0f : 0.1f};
    }
    default: // scribble
        return {0.6f * std::sin(angle * 6.0f), 1.0f};
    }
}
} // namespace

void Scratcher::prepare(double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    captureLength = static_cast<int>(6.0 * sampleRate);

    captures.assign(static_cast<size_t>(juce::jmax(0, numChannels)), {});
    for (auto& ring : captures)
        ring.assign(static_cast<size_t>(juce::jmax(0, captureLength)), 0.0f);

    writePosition = 0;
    readPosition = 0.0f;
    previousOffset = 0.0f;
    patternPhase = 0.0f;
    faderLevel = 1.0f;
}

void Scratcher::updateParameters(const Parameters& p)
{
    // Only play-through gives the head a speed of its own; a pattern index
    // below the first acts as manual, above the last as scribble.
    const int modeIndex = static_cast<int>(p.mode);
    mode = modeIndex == (int)ScratchMode::playThrough ? ScratchMode::playThrough
           : modeIndex == (int)ScratchMode::pattern   ? ScratchMode::pattern
                                                      : ScratchMode::live;
    const int patternIndex = static_cast<int>(p.pattern);
    pattern = patternIndex <= (int)ScratchPattern::manual     ? ScratchPattern::manual
              : patternIndex >= (int)ScratchPattern::scribble ? ScratchPattern::scribble
                                                              : (ScratchPattern)patternIndex;
    jog = p.jog;
    fader = p.fader;
    depth = p.depth;
    dry = p.dry;

    // A bar is four beats whatever the host's time signature.
    float period = static_cast<float>(sampleRate * 60.0 / p.bpm * 4.0);
    switch (static_cast<int>(p.bars))
    {
    case (int)ScratchBars::halfBar:
        period *= 0.5f;
        break;
    case (int)ScratchBars::oneBar:
        break;
    case (int)ScratchBars::twoBars:
        period *= 2.0f;
        break;
    default: // four bars, and any index off the choices
        period *= 4.0f;
        break;
    }
    periodSamples = period > 1.0f ? period : 1.0f;
}

void Scratcher::process(juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    if (captureLength <= 0 || numSamples <= 0)
        return;

    const int channels = juce::jmin(numChannels, buffer.getNumChannels());
    float* const* data = buffer.getArrayOfWritePointers();

    // A chunk at a time: the head's path first (it is the same for every
    // channel), then each channel records into its ring and reads it back at
    // the head, sample by sample as before.
    Head head;
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = juce::jmin(chunkSize, numSamples - start);
        const int write = writePosition;
        moveHead(head, n);
        for (int ch = 0; ch < channels; ++ch)
            scratchChannel(captures[(size_t)ch].data(), data[ch] + start, head, n, write);
    }
}

void Scratcher::moveHead(Head& head, int n)
{
    const float base = (mode == ScratchMode::playThrough) ? 1.0f : 0.0f;
    const float jogScale = static_cast<float>(0.05 * sampleRate); // 50 ms per unit
    const float ringLength = static_cast<float>(captureLength);
    const float phaseStep = 1.0f / periodSamples;
    const int length = captureLength;
    const ScratchPattern patternNow = pattern;
    const float jogNow = jog, faderNow = fader, depthNow = depth;

    // The state in locals: the stores to the head's arrays could otherwise
    // alias it and force a reload every sample.
    int write = writePosition;
    float phase = patternPhase, previous = previousOffset, r = readPosition, level = faderLevel;

    // The pattern's motion for the chunk first: its sine is a library call,
    // around which the head's state would have to leave the registers.
    float speeds[chunkSize], gates[chunkSize];
    for (int s = 0; s < n; ++s)
    {
        phase += phaseStep;
        if (phase >= 1.0f)
            phase -= 1.0f;

        const Motion motion = patternMotion(patternNow, phase, jogNow, faderNow);
        speeds[s] = motion.speed;
        gates[s] = motion.gate;
    }

    for (int s = 0; s < n; ++s)
    {
        if (++write >= length)
            write = 0;

        // The head travels at base + m and is displaced by m scaled to 50 ms per unit.
        const float m = speeds[s] * depthNow;
        const float offset = m * jogScale;
        r = (offset - previous) + base + m + r;
        previous = offset;
        if (r >= ringLength)
            r -= ringLength;
        if (r < 0.0f)
            r += ringLength;

        // Only a motion far beyond the controls' ranges can leave the ring after one wrap.
        if (!(r >= 0.0f && r <= ringLength))
        {
            const double folded = std::fmod(static_cast<double>(r), double(length));
            r = static_cast<float>(folded < 0.0 ? folded + length : folded);
            if (!(r >= 0.0f && r < ringLength))
                r = 0.0f;
        }

        const float whole = std::floor(r);
        const float f = r - whole;
        int i0 = static_cast<int>(whole);
        if (i0 >= length) // a tiny negative position rounded onto the ring's end
            i0 = 0;
        int i1 = i0 + 1;
        if (i1 >= length)
            i1 = 0;

        level += (gates[s] - level) * 0.02f;

        head.first[s] = i0;
        head.second[s] = i1;
        head.fraction[s] = f;
        head.level[s] = level;
    }

    writePosition = write;
    patternPhase = phase;
    previousOffset = previous;
    readPosition = r;
    faderLevel = level;
}

void Scratcher::scratchChannel(float* ring, float* io, const Head& head, int n, int write) const
{
    const float dryGain = dry;
    const int length = captureLength;
    for (int s = 0; s < n; ++s)
    {
        const float x = io[s];
        // Written first: a head standing on the newest sample reads it.
        ring[write] = x;
        if (++write >= length)
            write = 0;

        const float f = head.fraction[s];
        const float scratched = ring[head.first[s]] * (1.0f - f) + ring[head.second[s]] * f;
        io[s] = head.level[s] * scratched + dryGain * x;
    }
}

} // namespace lumiro
