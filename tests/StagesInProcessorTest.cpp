/*
 * Drives a whole LumiroLooperProcessor through prepareToPlay and processBlock with its parameters
 * left at their defaults. One test sends in an impulse, collects the output of 70 blocks and
 * compares each sample with a computed echo pattern. The other processes silence under a fake play
 * head and reads back the scratch period, once per time signature.
 */
#include <gtest/gtest.h>

#include <vector>

#include "plugin/LumiroLooperProcessor.h"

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
        // Later blocks go in silent, so the echoes can only come from state the processor carries
        // between calls.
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
            // 350 ms at 48 kHz is 0.35 * 48000 = 16800 samples. The second repeat is the first
            // scaled by 0.4, giving 0.14; all other samples must be zero.
            float expected = 0.0f;
            if (n == 0)
                expected = 0.65f;
            else if (n == 16800)
                expected = 0.35f;
            else if (n == 33600)
                expected = 0.35f * 0.4f;
            // ASSERT stops at the first mismatch instead of reporting thousands of samples.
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
    struct FixedPlayHead : juce::AudioPlayHead
    {
        SignatureCase signature{};
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm(120.0);
            info.setTimeSignature(TimeSignature{signature.numerator, signature.denominator});
            return info;
        }
    };

    // Declared before the processor, so it is destroyed after it.
    FixedPlayHead head;
    head.signature = GetParam();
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

// At 24000 samples per beat, a signature-dependent bar would give 72000 for 3/4 and 84000 for 7/8.
INSTANTIATE_TEST_SUITE_P(Signatures, ScratcherPeriodInHost,
                         ::testing::Values(SignatureCase{4, 4}, SignatureCase{3, 4},
                                           SignatureCase{7, 8}, SignatureCase{2, 2}));
