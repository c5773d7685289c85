#include <gtest/gtest.h>

#include <limits>

#include "support/ReliabilityRig.h"

namespace lumiro
{
// Finite input far beyond full scale (a broken host, a plug-in before us gone
// wild) must never come out as NaN or infinity, and must leave no stage, no
// delay line and no loop layer poisoned: the voice that follows comes out
// finite, in every stage configuration, through take, overdub and playback.
namespace
{
constexpr float fmax = std::numeric_limits<float>::max();

struct Burst
{
    const char* name;
    float value;
    int stride;      // every stride-th sample carries the value
    bool alternates; // the sign flips from one carrying sample to the next
};

const Burst bursts[] = {
    {"one sample at +1.8e38", 1.8e38f, 100000, false},
    {"one sample at -1.8e38", -1.8e38f, 100000, false},
    {"a block at 3.4e38", fmax, 1, false},
    {"adjacent samples of opposite sign at the float maximum", fmax, 1, true},
    {"every 5th sample at -3e38, alternating", -3.0e38f, 5, true},
    {"a block at 1e30", 1.0e30f, 1, false},
};

void applyBurst(juce::AudioBuffer<float>& buffer, const Burst& b, int offset)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float value = b.value;
        for (int i = offset % b.stride; i < buffer.getNumSamples(); i += b.stride)
        {
            buffer.setSample(ch, i, value);
            if (b.alternates)
                value = -value;
        }
    }
}

TEST(HugeInput, NoConfigurationEmitsNonFiniteOrStaysPoisoned)
{
    LumiroLooperProcessor probe;
    const auto configurations = rig::stageConfigurations(probe);
    for (const auto& burst : bursts)
        for (const auto& config : configurations)
        {
            SCOPED_TRACE(std::string(burst.name) + ", " + config.name);
            // The burst hits the take, the first playback, the overdub pass
            // and the playback of both layers.
            const auto run =
                rig::runVoiceThroughLoop(config, "R......R......R......R..................",
                                         [&](juce::AudioBuffer<float>& buffer, int blockIndex)
                                         {
                                             if (blockIndex % 6 == 2)
                                                 applyBurst(buffer, burst, 37 * blockIndex);
                                         });
            EXPECT_EQ(run.firstBadBlock, -1);
            EXPECT_EQ(run.layers, 2);
            if (run.firstBadBlock >= 0 && HasFailure())
                break; // one report per burst is enough
        }
}

// With every effect off and the looper idle nothing processes or stores the
// input: even the float maximum passes unchanged (the looper's own sum cannot
// overflow, as it adds only what it stored, which stays in range).
TEST(HugeInput, EveryStageOffPassesTheFloatMaximumAndLoopsStayFinite)
{
    LumiroLooperProcessor p;
    p.prepareToPlay(48000.0, 64);
    for (const auto& id : rig::stageSwitches())
        rig::set(p, id, 0.0f);

    juce::AudioBuffer<float> buffer(2, 64);
    int blockIndex = 0;
    bool allFinite = true;
    rig::runSteps(p.looperPort(), "..R......R......R......R.......",
                  [&]
                  {
                      for (int ch = 0; ch < 2; ++ch)
                          for (int i = 0; i < 64; ++i)
                              buffer.setSample(ch, i, (i + blockIndex) % 2 == 0 ? fmax : -fmax);
                      const bool idle = p.looperPort().getLoopState() == LoopState::idle;
                      rig::process(p, buffer);
                      if (idle)
                      {
                          EXPECT_EQ(buffer.getSample(0, 0), blockIndex % 2 == 0 ? fmax : -fmax);
                      }
                      allFinite = allFinite && rig::allFinite(buffer);
                      ++blockIndex;
                  });
    EXPECT_TRUE(allFinite);
    EXPECT_EQ(p.looperPort().getNumLayers(), 2);
}
} // namespace

} // namespace lumiro
