// The looper's side of loop files: a loop handed in from a file, and the
// layers copied out while the audio thread goes on changing them.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "looper/Looper.h"

namespace lumiro
{
namespace
{
constexpr double rate = 1000.0; // a minute is 60000 samples

juce::AudioBuffer<float> ramp(int channels, int samples, float start)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample(c, i, start + 0.001f * static_cast<float>(i) + static_cast<float>(c));
    return audio;
}

void run(Looper& looper, int samples, float value = 0.0f)
{
    juce::AudioBuffer<float> block(2, samples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(block.getWritePointer(c), value, samples);
    looper.process(block);
}

// Brings the looper into `state` with one 200-sample layer where it has one.
void reach(Looper& looper, LoopState state)
{
    if (state == LoopState::idle)
        return;
    looper.recordPressed();
    run(looper, 200, 0.25f);
    if (state == LoopState::recording)
        return;
    looper.recordPressed();
    if (state == LoopState::overdubbing)
        looper.recordPressed();
    if (state == LoopState::stopped)
        looper.stopPressed();
    run(looper, 10);
}
} // namespace

TEST(LooperLoad, TakesEffectOnlyInIdleOrStopped)
{
    struct Case
    {
        LoopState from;
        bool loads;
    } cases[] = {{LoopState::idle, true},
                 {LoopState::stopped, true},
                 {LoopState::recording, false},
                 {LoopState::playing, false},
                 {LoopState::overdubbing, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.from));
        Looper looper;
        looper.setNonRealtime(true); // faster than real time, as a render
        looper.prepare(rate, 2);
        reach(looper, c.from);
        const int layersBefore = looper.getNumLayers();
        const int lengthBefore = looper.getLoopLength();

        EXPECT_EQ(looper.loadLoop(ramp(2, 1234, 0.5f)), c.loads);
        run(looper, 1);
        EXPECT_EQ(looper.getLoopState(), c.loads ? LoopState::stopped : c.from);
        EXPECT_EQ(looper.getNumLayers(), c.loads ? 1 : layersBefore);
        EXPECT_EQ(looper.getLoopLength(), c.loads ? 1234 : lengthBefore);
    }
}

TEST(LooperLoad, RefusesWhatDoesNotFitAndLeavesTheLoop)
{
    Looper looper;
    looper.setNonRealtime(true); // faster than real time, as a render
    looper.prepare(rate, 2);
    reach(looper, LoopState::stopped);

    EXPECT_FALSE(looper.loadLoop(ramp(2, 60001, 0.0f))); // longer than a minute
    EXPECT_FALSE(looper.loadLoop(ramp(1, 100, 0.0f)));   // not the looper's channels
    EXPECT_FALSE(looper.loadLoop(ramp(2, 0, 0.0f)));
    EXPECT_FALSE(looper.post(LoopCommand::load)); // only loadLoop hands over audio
    run(looper, 1);
    EXPECT_EQ(looper.getLoopLength(), 200);
    EXPECT_EQ(looper.getNumLayers(), 1);

    // One loaded loop at a time: the second waits for the first to land.
    EXPECT_TRUE(looper.loadLoop(ramp(2, 60000, 0.0f)));
    EXPECT_FALSE(looper.loadLoop(ramp(2, 300, 0.0f)));
    run(looper, 1);
    EXPECT_EQ(looper.getLoopLength(), 60000);
    EXPECT_TRUE(looper.loadLoop(ramp(2, 300, 0.0f)));
    run(looper, 1);
    EXPECT_EQ(looper.getLoopLength(), 300);
}

TEST(LooperLoad, PlaysTheFileFromItsFirstSampleAndTakesOverdubs)
{
    Looper looper;
    looper.setNonRealtime(true); // faster than real time, as a render
    looper.prepare(rate, 2);
    const auto file = ramp(2, 500, 0.1f);
    ASSERT_TRUE(looper.loadLoop(file));
    run(looper, 7); // Stopped: silence in, silence out
    looper.recordPressed();

    juce::AudioBuffer<float> block(2, 700);
    block.clear();
    looper.process(block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 700; ++i)
            ASSERT_EQ(block.getSample(c, i), file.getSample(c, i % 500)) << c << " " << i;

    // An overdub over the loaded loop: one pass of 500 samples, then both layers out.
    looper.recordPressed();
    run(looper, 500, 0.125f);
    looper.recordPressed();
    run(looper, 1);
    std::vector<juce::AudioBuffer<float>> copies;
    ASSERT_TRUE(looper.copyLayers(copies));
    ASSERT_EQ(copies.size(), 2u);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 500; i += 7)
        {
            EXPECT_EQ(copies[0].getSample(c, i), file.getSample(c, i));
            EXPECT_EQ(copies[1].getSample(c, (200 + i) % 500), 0.125f);
        }
}

TEST(LooperCopy, NothingToCopyWithoutALoop)
{
    Looper looper;
    looper.setNonRealtime(true); // faster than real time, as a render
    looper.prepare(rate, 2);
    std::vector<juce::AudioBuffer<float>> copies(1);
    EXPECT_FALSE(looper.copyLayers(copies));
    EXPECT_EQ(copies.size(), 1u); // untouched
    reach(looper, LoopState::recording);
    EXPECT_FALSE(looper.copyLayers(copies));
}

// An audio thread paced by its own blocks records, overdubs, undoes and
// clears, posting its own commands, while this thread copies the layers over
// and over. Every copy must be a whole loop of whole layers: layer k of a copy
// holds the constant k + 1 (what was fed while it was recorded), or silence
// where a pass's memory came too late to keep what was played (a slow machine,
// or a sanitizer's). Anything else is a layer read after it was freed or
// reused; under the address sanitizer that is caught at once.
TEST(LooperCopy, CopiesAreWholeWhileTheAudioThreadChangesTheLayers)
{
    Looper looper;
    looper.setNonRealtime(true); // faster than real time, as a render
    looper.prepare(rate, 1);
    constexpr int loop = 256;
    constexpr int block = 64;
    std::atomic<bool> done{false};

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(1, block);
            for (int round = 0; round < 60; ++round)
            {
                // Take (fed 1), then passes fed 2, 3, ...; each press on a block edge.
                int fed = 1;
                looper.post(LoopCommand::record);
                for (int step = 0; step < 12; ++step)
                {
                    for (int b = 0; b < loop / block; ++b)
                    {
                        buffer.clear();
                        if (looper.getLoopState() != LoopState::playing)
                            juce::FloatVectorOperations::fill(buffer.getWritePointer(0),
                                                              static_cast<float>(fed), block);
                        looper.process(buffer);
                        // Paced a little, so that the copies meet every kind of change.
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                    looper.post(LoopCommand::record); // close, or open the next pass
                    if (looper.getLoopState() == LoopState::overdubbing ||
                        looper.getLoopState() == LoopState::playing)
                        fed = looper.getNumLayers() + 1;
                    if (step == 8)
                        looper.post(LoopCommand::undo);
                }
                looper.post(round % 2 == 0 ? LoopCommand::clear : LoopCommand::undo);
                buffer.clear();
                looper.process(buffer);
                looper.post(LoopCommand::clear);
                looper.process(buffer);
            }
            done = true;
        });

    int whole = 0;
    while (!done)
    {
        std::vector<juce::AudioBuffer<float>> copies;
        if (!looper.copyLayers(copies))
            continue;
        ++whole;
        for (size_t k = 0; k < copies.size(); ++k)
        {
            ASSERT_EQ(copies[k].getNumSamples(), loop);
            const float* s = copies[k].getReadPointer(0);
            for (int i = 0; i < loop; ++i)
                ASSERT_TRUE(s[i] == static_cast<float>(k + 1) || s[i] == 0.0f)
                    << "layer " << k << " sample " << i << ": " << s[i];
        }
    }
    audio.join();
    EXPECT_GT(whole, 0);
}

} // namespace lumiro
