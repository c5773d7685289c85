#include "dsp/DelayUnit.h"

#include "dsp/Tanh.h"

#include <algorithm>
#include <cmath>

namespace lumiro
{
const float DelayUnit::beats[choiceCount<DelayDivision>()] = {1.0f,  0.5f, 0.75f, 1.0f / 3.0f,
                                                              0.25f, 1.5f, 2.0f};

namespace
{
constexpr float glideCoefficient = 0.0008f; // per sample, about 1250 samples time constant
constexpr float toneCoefficient = 0.28f;    // per sample, the feedback path's low-pass
constexpr double wowRadiansPerSecond = 4.39822971502571; // 0.7 Hz
constexpr double twoPi = 6.283185307179586;
constexpr double wowDepthSeconds = 0.0009;

// Truncated choice index, limited to the table; a value that is not a number
// picks the first entry.
int divisionIndex(float raw)
{
    constexpr int last = choiceCount<DelayDivision>() - 1;
    if (!(raw > 0.0f))
        return 0;
    return raw < (float)last ? (int)raw : last;
}

// Limits to [0, upper]; a value that is not a number becomes 0.
float limitUnit(float raw, float upper)
{
    return raw > 0.0f ? juce::jmin(raw, upper) : 0.0f;
}
} // namespace

void DelayUnit::prepare(double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    lineLength = (int)(2.5 * sampleRate) + 8;

    const auto channels = (size_t)juce::jmax(0, numChannels);
    lines.assign(channels, std::vector<float>((size_t)lineLength, 0.0f));
    writePositions.assign(channels, 0);
    toneStates.assign(channels, 0.0f);
    reverseCounters.assign(channels, 0.0f);
    currentDelay = 0.0f;
    wowPhase = 0.0;
}

void DelayUnit::updateParameters(const Parameters& p)
{
    float ms = p.time;
    if (p.sync > 0.5f)
    {
        ms = (float)(60000.0 / p.bpm) * beats[divisionIndex(p.division)];
        if (ms < 20.0f)
            ms = 20.0f;
        if (ms > 2000.0f)
            ms = 2000.0f;
    }

    const float samples = (float)((double)ms * 0.001 * sampleRate);
    const float longest = (float)(lineLength - 4);
    // Written so that a time that is not a number also lands on one sample.
    if (!(samples >= 1.0f))
        targetDelay = 1.0f;
    else
        targetDelay = juce::jmin(samples, longest);

    // The first block after prepare starts on the target without a glide.
    if (currentDelay <= 0.0f)
        currentDelay = targetDelay;

    feedback = limitUnit(p.feedback, 0.95f);
    mix = limitUnit(p.mix, 1.0f);
    mode = (p.mode > -1.0f && p.mode < (float)choiceCount<DelayMode>()) ? (DelayMode)(int)p.mode
                                                                        : DelayMode::digital;
}

void DelayUnit::process(juce::AudioBuffer<float>& buffer)
{
    if (lineLength <= 0)
        return;

    const int channels = juce::jmin(buffer.getNumChannels(), numChannels, (int)lines.size());
    float* const* data = buffer.getArrayOfWritePointers();

    // A chunk at a time: the glided (and for Tape, wobbled) delay of every
    // sample first, then each channel through its line. The channels share
    // nothing but the delay, so each one's operations stay in their order.
    float delays[chunkSize];
    for (int start = 0; start < buffer.getNumSamples(); start += chunkSize)
    {
        const int n = juce::jmin(chunkSize, buffer.getNumSamples() - start);
        glideDelays(delays, n);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* io = data[ch] + start;
            switch (mode)
            {
            case DelayMode::analog:
                runLine<DelayMode::analog>(ch, io, delays, n);
                break;
            case DelayMode::tape:
                runLine<DelayMode::tape>(ch, io, delays, n);
                break;
            case DelayMode::reverse:
                runLine<DelayMode::reverse>(ch, io, delays, n);
                break;
            default:
                runLine<DelayMode::digital>(ch, io, delays, n);
                break;
            }
        }
    }
}

void DelayUnit::glideDelays(float* delays, int n)
{
    float delay = currentDelay;
    const float target = targetDelay;
    if (delay == target)
    {
        std::fill(delays, delays + n, delay);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            // Near the target the float step rounds to nothing, a sample or
            // so short: there the glide takes the target, so the echo lands
            // where it was set, as if set before playing.
            const float next = delay + (target - delay) * glideCoefficient;
            delay = next == delay ? target : next;
            delays[i] = delay;
        }
    }
    currentDelay = delay;

    if (mode == DelayMode::tape)
    {
        double phase = wowPhase;
        const double step = wowRadiansPerSecond / sampleRate;
        const double depth = sampleRate * wowDepthSeconds;
        for (int i = 0; i < n; ++i)
        {
            phase += step;
            if (phase > twoPi)
                phase -= twoPi;
            delays[i] = delays[i] + (float)(depth * std::sin(phase));
        }
        wowPhase = phase;
    }
}

// One channel of a chunk through its line; the states live in locals for the
// chunk, so the compiler need not reload them after every store to the audio.
template <DelayMode lineMode> void DelayUnit::runLine(int ch, float* io, const float* delays, int n)
{
    float* const line = lines[(size_t)ch].data();
    const int size = lineLength;
    const float length = (float)size;
    const float fb = feedback;
    const float wet = mix;
    const float dryGain = 1.0f - wet;
    int w = writePositions[(size_t)ch];
    float tone = toneStates[(size_t)ch];
    float counter = reverseCounters[(size_t)ch];

    for (int k = 0; k < n; ++k)
    {
        const float d = delays[k];
        const float x = io[k];

        float r;
        if (lineMode == DelayMode::reverse)
        {
            r = (float)w - counter;
            counter += 1.0f;
            if (counter >= d)
                counter -= d;
        }
        else
        {
            r = (float)w - d;
        }

        while (r < 0.0f)
            r += length;

        int i = (int)r;
        const float f = r - (float)i;
        // A tiny negative position plus the length can round to the length
        // itself, and a wow swing deeper than a very short delay reads
        // ahead of the write position: both fold back into the line.
        if (i >= size)
            i -= size;

        const int next = i + 1 == size ? 0 : i + 1;
        const float y = line[i] + (line[next] - line[i]) * f;

        float v = y;
        if (lineMode == DelayMode::analog || lineMode == DelayMode::tape)
        {
            tone += (y - tone) * toneCoefficient;
            v = lineMode == DelayMode::tape ? tanhOf(1.4f * tone) * 0.8f : tone;
        }

        line[w] = x + v * fb;
        w = w + 1 == size ? 0 : w + 1;
        io[k] = dryGain * x + wet * y;
    }

    writePositions[(size_t)ch] = w;
    toneStates[(size_t)ch] = tone;
    reverseCounters[(size_t)ch] = counter;
}

} // namespace lumiro
