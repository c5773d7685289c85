#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "footcontrol/EffectChain.h"
#include "plugin/LumiroLooperProcessor.h"
#include "support/FakePlayHead.h"

namespace lumiro
{
// Stages as the processor drives them: the values and the tempo each one
// receives from the parameters and the play head.

TEST(DelayUnitProcessor, FreshInstanceEchoesAnImpulse350msLater)
{
    LumiroLooperProcessor processor;
    processor.prepareToPlay(48000.0, 512);

    const int blocks = 70; // 35840 samples, past the second repeat at 33600
    std::vector<float> left, right;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        if (b == 0)
        {
            buffer.setSample(0, 0, 1.0f);
            buffer.setSample(1, 0, 1.0f);
        }
        processor.processBlock(buffer, midi);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
        right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 512);
    }

    for (const auto* out : {&left, &right})
    {
        for (int n = 0; n < (int)out->size(); ++n)
        {
            float expected = 0.0f;
            if (n == 0)
                expected = 0.65f;
            else if (n == 16800)
                expected = 0.35f;
            else if (n == 33600)
                expected = 0.35f * 0.4f;
            ASSERT_FLOAT_EQ((*out)[(size_t)n], expected) << "sample " << n;
        }
    }
}

struct SignatureCase
{
    int numerator;
    int denominator;
};

class ScratcherPeriodInHost : public ::testing::TestWithParam<SignatureCase>
{
};

TEST_P(ScratcherPeriodInHost, IgnoresTheTimeSignature)
{
    play_head::Fake head;
    head.position = play_head::position(
        120.0, juce::AudioPlayHead::TimeSignature{GetParam().numerator, GetParam().denominator});
    LumiroLooperProcessor processor;
    processor.setPlayHead(&head);
    processor.prepareToPlay(48000.0, 64);

    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);

    // Default "Scratch Bars" is "1 Bar": four beats at 120 bpm.
    EXPECT_FLOAT_EQ(processor.scratchPeriodForTests(), 96000.0f);
    processor.setPlayHead(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Signatures, ScratcherPeriodInHost,
                         ::testing::Values(SignatureCase{4, 4}, SignatureCase{3, 4},
                                           SignatureCase{7, 8}, SignatureCase{2, 2}));

// ---- The effects' switches -----------------------------------------------

namespace
{
// The raw value as a host's automation could leave it, between the steps.
void storeRaw(LumiroLooperProcessor& p, const char* id, float value)
{
    p.apvts.getRawParameterValue(id)->store(value);
}

juce::AudioBuffer<float> noiseBlock(int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> b(2, 512);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 512; ++s)
            b.setSample(c, s, random.nextFloat() - 0.5f);
    return b;
}

bool sameBlock(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * 512) != 0)
            return false;
    return true;
}

struct SwitchCase
{
    int effect;
    float offValue;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << effectChain[c.effect].onSwitch << " off at " << c.offValue;
}
} // namespace

class EffectSwitchInProcessor : public ::testing::TestWithParam<SwitchCase>
{
};

// An effect switched off is left out of the chain: its blocks pass as they
// came, and switched on again it carries on where it stood, as if those
// blocks had never been. The switch is on above one half.
TEST_P(EffectSwitchInProcessor, OffPassesTheBlockAndLeavesTheStageWhereItStood)
{
    const auto [effect, offValue] = GetParam();
    const char* onSwitch = effectChain[effect].onSwitch;
    LumiroLooperProcessor interrupted, steady;
    for (auto* p : {&interrupted, &steady})
    {
        for (const auto& other : effectChain)
            storeRaw(*p, other.onSwitch, 0.0f);
        p->prepareToPlay(48000.0, 512);
    }
    storeRaw(interrupted, onSwitch, 0.51f);
    storeRaw(steady, onSwitch, 1.0f);

    // Long enough on both sides for the delay's 350 ms repeats to cross the gap.
    const int before = 24, gap = 6, after = 40;
    juce::MidiBuffer midi;
    bool acted = false;
    for (int b = 0; b < before + after; ++b)
    {
        if (b == before)
        {
            storeRaw(interrupted, onSwitch, offValue);
            for (int g = 0; g < gap; ++g)
            {
                const auto input = noiseBlock(1000 + g);
                auto block = input;
                interrupted.processBlock(block, midi);
                ASSERT_TRUE(sameBlock(block, input)) << "gap block " << g;
            }
            storeRaw(interrupted, onSwitch, 0.51f);
        }
        const auto input = noiseBlock(b);
        auto fromInterrupted = input, fromSteady = input;
        interrupted.processBlock(fromInterrupted, midi);
        steady.processBlock(fromSteady, midi);
        ASSERT_TRUE(sameBlock(fromInterrupted, fromSteady)) << "block " << b;
        acted = acted || !sameBlock(fromSteady, input);
    }
    EXPECT_TRUE(acted) << "the effect never changed the sound";
}

INSTANTIATE_TEST_SUITE_P(EveryEffect, EffectSwitchInProcessor,
                         ::testing::ValuesIn(
                             []
                             {
                                 std::vector<SwitchCase> cases;
                                 for (int effect = 0; effect < numEffects; ++effect)
                                     for (float off : {0.0f, 0.5f})
                                         cases.push_back({effect, off});
                                 return cases;
                             }()));

} // namespace lumiro
