#include "looper/LoopStaging.h"

#include <algorithm>
#include <exception>

#include "dsp/Headroom.h"
#include "looper/LoopLength.h"

namespace lumiro
{
namespace
{
// How long memory may be late without losing what is played meanwhile: two
// seconds, and at the highest rates what fits in 2 MiB of stereo, so that an
// instance that has not recorded stays small. Even then the staging lasts far
// longer than making a first take of a minute takes.
constexpr double stagingSeconds = 2.0;
constexpr int maxStagingSamples = 1 << 18;
} // namespace

void LoopStaging::prepare(int numChannels, double sampleRate, int maxTakeSamples)
{
    channels = numChannels;
    try
    {
        stage.setSize(numChannels, std::min({maxTakeSamples, samplesIn(stagingSeconds, sampleRate),
                                             maxStagingSamples}));
        stageSamples = stage.getNumSamples();
    }
    catch (const std::exception&)
    {
        stageSamples = 0;
    }
}

void LoopStaging::start(Kind k, int startPosition) noexcept
{
    if (staged.kind == Kind::none)
        staged = {k, startPosition, 0, -1};
}

void LoopStaging::close(Kind k, int index) noexcept
{
    if (isOpen(k))
        staged.layerIndex = index;
}

void LoopStaging::dropOpen(Kind k) noexcept
{
    if (isOpen(k))
        staged = {};
}

void LoopStaging::dropLayer(int index) noexcept
{
    if (staged.layerIndex == index)
        staged = {};
}

void LoopStaging::stageTake(const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                            int m, int at) noexcept
{
    stageInput(buffer, start, numSamples, m, at, 0);
    staged.count = at + numSamples;
}

void LoopStaging::stagePass(const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                            int m, int loopLength) noexcept
{
    stageInput(buffer, start, numSamples, m, staged.count, loopLength);
    staged.count += numSamples;
}

void LoopStaging::stageInput(const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                             int m, int at, int loopLength) noexcept
{
    // Whatever does not fit is lost; the loop stays in time regardless.
    const int n = std::min(numSamples, limit(loopLength) - at);
    lost += numSamples - std::max(n, 0);
    if (n <= 0)
        return;
    for (int c = 0; c < channels; ++c)
    {
        if (c < m)
        {
            // Stored as the take or the pass would store it.
            float* out = stage.getWritePointer(c, at);
            const float* in = buffer.getReadPointer(c, start);
            for (int s = 0; s < n; ++s)
                out[s] = clampToHeadroom(in[s]);
        }
        else
            juce::FloatVectorOperations::fill(stage.getWritePointer(c, at), 0.0f, n);
    }
}

int LoopStaging::limit(int loopLength) const noexcept
{
    // A pass stages at most a few rounds of a short loop, so that playing it
    // from the staging buffer stays cheap.
    if (staged.kind == Kind::pass)
        return static_cast<int>(std::min<juce::int64>(stageSamples, 8 * (juce::int64)loopLength));
    return stageSamples;
}

float LoopStaging::sample(int channel, int position, int loopLength) const noexcept
{
    const int n = std::min(staged.count, limit(loopLength));
    const float* in = stage.getReadPointer(channel);
    if (staged.kind == Kind::take)
        return position < n ? in[position] : 0.0f;

    // What the pass would hold here: the samples played at this position,
    // added in the order played.
    float value = 0.0f;
    const int first = ((position - staged.startPosition) % loopLength + loopLength) % loopLength;
    for (int i = first; i < n; i += loopLength)
        value += in[i];
    return value;
}

void LoopStaging::placeTake(LoopLayer& buffer) const noexcept
{
    // What was played while the take had no memory, at its places.
    const int n = std::min(staged.count, limit(0));
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::copy(buffer.channel(c), stage.getReadPointer(c), n);
}

void LoopStaging::placePass(LoopLayer& buffer, int loopLength) const noexcept
{
    // Added in the order played, as the pass would have added them.
    const int n = std::min(staged.count, limit(loopLength));
    for (int c = 0; c < channels; ++c)
    {
        float* out = buffer.channel(c);
        const float* in = stage.getReadPointer(c);
        int p = staged.startPosition % loopLength;
        for (int i = 0; i < n; ++i)
        {
            out[p] += in[i];
            if (++p >= loopLength)
                p = 0;
        }
    }
}

} // namespace lumiro
