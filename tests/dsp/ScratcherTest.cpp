/*
 * Tests a scratch effect that records its input into a ring of six seconds per channel and plays
 * it back through a movable read head. The mode sets the platter speed, the jog and the pattern
 * add motion to the head, and a smoothed fader gates what it reads before the dry input is added.
 * Tests build a settings struct, prepare a stage from it, and compare output or head position with
 * values worked out by hand. Low or power-of-two sample rates keep the rings short and the phase
 * steps exact. State persists between blocks, so several tests process one sample at a time to
 * follow it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/Scratcher.h"

namespace lumiro
{
namespace
{
// Choices arrive as floats, like the other parameters. Play-through moves the head one sample per
// sample; in the other two modes it stands still until the jog or a pattern moves it.
constexpr float playThrough = 0.0f, live = 1.0f, patternMode = 2.0f;
constexpr float manual = 0.0f, baby = 1.0f, chirp = 2.0f, transformer = 3.0f, flare = 4.0f,
                scribble = 5.0f;

// The settings of a stage, with the rate it is prepared at.
struct ScratchSettings : Scratcher::Parameters
{
    double sampleRate = 44100.0;
};

// A stage at the given rate: plain jog control, fader open, no dry.
ScratchSettings scratchSettings(double sampleRate, float mode, float pattern)
{
    // The tempo and the bar length keep their defaults unless a test sets them.
    ScratchSettings p;
    p.mode = mode;
    p.pattern = pattern;
    p.jog = 0.0f;
    p.fader = 1.0f;
    p.depth = 0.5f;
    p.dry = 0.0f;
    p.sampleRate = sampleRate;
    return p;
}

// The rate goes in through prepare and the rest through updateParameters; the pattern period
// depends on both.
Scratcher preparedWith(const ScratchSettings& p, int channels)
{
    Scratcher s;
    s.prepare(p.sampleRate, channels);
    s.updateParameters(p);
    return s;
}

// Runs the whole buffer through the stage in blocks of blockSize samples.
void runInBlocks(Scratcher& s, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int len = juce::jmin(blockSize, buffer.getNumSamples() - start);
        // Refers to the caller's samples from start on, without copying, so the whole buffer ends
        // up processed in place.
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                       start, len);
        s.process(block);
    }
}

// A distinct, non-zero value for every sample and channel.
float testInput(int ch, int k)
{
    // Computed from channel and index alone, so a test can work out the expected sample at any
    // delay after the buffer has been overwritten.
    return 0.25f + 0.5f * std::sin(0.01f * (float)k + 1.3f * (float)ch);
}

juce::AudioBuffer<float> testBuffer(int channels, int samples)
{
    juce::AudioBuffer<float> b(channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int k = 0; k < samples; ++k)
            b.setSample(ch, k, testInput(ch, k));
    return b;
}

float wrapIntoRing(double position, int ringLength)
{
    // fmod keeps the sign of the position, so a negative remainder needs one ring length added:
    // -12.75 in a ring of 6000 becomes 5987.25. Working in double leaves a single rounding, at the
    // return.
    double r = std::fmod(position, (double)ringLength);
    return (float)(r < 0.0 ? r + ringLength : r);
}

// At 1024 Hz and 240 bpm one bar is exactly 1024 samples, so the phase steps are exact.
constexpr double exactRate = 1024.0;
constexpr double exactBpm = 240.0;
constexpr int exactPeriod = 1024;
} // namespace

// ---------------------------------------------------------------------------
// Pattern period

struct PeriodCase
{
    // An index into the list of lengths, not a number of bars: 0 stands for half a bar and 3 for
    // four bars.
    float bars;
    double bpm;
    double sampleRate;
    float expectedSamples;
};

class ScratcherPeriod : public ::testing::TestWithParam<PeriodCase>
{
};

// The period is bars * 4 * 60 / bpm * rate. One bar at 90 bpm and 44.1 kHz is 2.667 s, or 117600
// samples. At 1e9 bpm half a bar would be 0.006 samples, which is raised to one.
TEST_P(ScratcherPeriod, IsBarsOfFourBeatsAtTheTempo)
{
    const auto c = GetParam();
    auto p = scratchSettings(c.sampleRate, patternMode, baby);
    p.bars = c.bars;
    p.bpm = c.bpm;
    Scratcher s = preparedWith(p, 2);
    EXPECT_FLOAT_EQ(s.periodSamples, c.expectedSamples);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, ScratcherPeriod,
    ::testing::Values(PeriodCase{0.0f, 120.0, 48000.0, 48000.0f},   // "1/2"
                      PeriodCase{1.0f, 120.0, 48000.0, 96000.0f},   // "1 Bar"
                      PeriodCase{2.0f, 120.0, 48000.0, 192000.0f},  // "2 Bars"
                      PeriodCase{3.0f, 120.0, 48000.0, 384000.0f},  // "4 Bars"
                      PeriodCase{4.0f, 120.0, 48000.0, 384000.0f},  // above the list
                      PeriodCase{11.0f, 120.0, 48000.0, 384000.0f}, // far above the list
                      PeriodCase{0.9f, 120.0, 48000.0, 48000.0f},   // truncated to "1/2"
                      PeriodCase{1.0f, 90.0, 44100.0, 117600.0f},
                      PeriodCase{0.0f, 1.0e9, 48000.0, 1.0f})); // never below one sample

// ---------------------------------------------------------------------------
// Head with no motion

struct DelayCase
{
    double sampleRate;
    int channels;
    int blockSize;
    // Six seconds of samples: 1234.5 Hz gives 7407.
    int expectedRingLength;
};

class ScratcherPlayThrough : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P(ScratcherPlayThrough, IsSilentThenTheInputDelayedByRingLengthMinusOne)
{
    const auto c = GetParam();
    Scratcher s = preparedWith(scratchSettings(c.sampleRate, playThrough, manual), c.channels);
    ASSERT_EQ(s.captureLength, c.expectedRingLength);

    // Each sample is written first, then the head moves, then it reads. At sample k the head is
    // therefore at index k + 1, the oldest slot, written ring length minus one samples ago or
    // still zero on the first lap.
    const int delay = c.expectedRingLength - 1;
    // Two laps and a bit, so both the capture and the head pass the end of the ring twice.
    const int length = 2 * c.expectedRingLength + 100;
    auto buffer = testBuffer(c.channels, length);
    runInBlocks(s, buffer, c.blockSize);

    for (int ch = 0; ch < c.channels; ++ch)
        for (int k = 0; k < length; ++k)
        {
            const float expected = k < delay ? 0.0f : testInput(ch, k - delay);
            ASSERT_EQ(buffer.getSample(ch, k), expected) << "channel " << ch << " sample " << k;
        }
}

// Blocks of 1, 64 and 37 samples: the delay must not depend on how the signal is cut up.
INSTANTIATE_TEST_SUITE_P(Rates, ScratcherPlayThrough,
                         ::testing::Values(DelayCase{100.0, 1, 1, 600},
                                           DelayCase{1000.0, 2, 64, 6000},
                                           DelayCase{1234.5, 2, 37, 7407}));

struct HoldCase
{
    float mode;
    float pattern;
};

class ScratcherStandingHead : public ::testing::TestWithParam<HoldCase>
{
};

TEST_P(ScratcherStandingHead, HoldsRingIndexZeroUntilTheCaptureRewritesIt)
{
    const auto c = GetParam();
    Scratcher s = preparedWith(scratchSettings(100.0, c.mode, c.pattern), 2);
    const int ring = s.captureLength;

    // Three laps plus ten samples, so index 0 is rewritten three times after its first value.
    const int length = 3 * ring + 10;
    auto buffer = testBuffer(2, length);
    runInBlocks(s, buffer, 50);

    // Integer division finds the start of the current lap. With a ring of 600, samples 0 to 599
    // repeat input 0, and sample 600 already gives input 600 because writing comes before reading.
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < length; ++k)
            ASSERT_EQ(buffer.getSample(ch, k), testInput(ch, (k / ring) * ring))
                << "channel " << ch << " sample " << k;
}

INSTANTIATE_TEST_SUITE_P(ModesAndManual, ScratcherStandingHead,
                         ::testing::Values(HoldCase{live, manual}, HoldCase{patternMode, manual},
                                           HoldCase{7.0f, manual},  // unknown mode: no speed
                                           HoldCase{live, -3.0f})); // below the list: manual

// ---------------------------------------------------------------------------
// Jog

struct JogCase
{
    float mode;
    float jog;
    float depth;
};

class ScratcherJog : public ::testing::TestWithParam<JogCase>
{
};

// The jog acts twice: as a lasting speed, and as an offset of 50 ms times that speed. The head
// moves by the change of the offset since the last sample, so a steady jog applies it once.
TEST_P(ScratcherJog, MovesBySpeedAndOnceByTheDisplacement)
{
    const auto c = GetParam();
    auto p = scratchSettings(1000.0, c.mode, manual);
    Scratcher s = preparedWith(p, 1);
    const int ring = s.captureLength;
    const double base = c.mode == playThrough ? 1.0 : 0.0;
    const double speed = (double)c.jog * c.depth;
    // A jog of 0.5 at depth 0.5 is a speed of 0.25 and a shift of 12.5 samples at 1000 Hz. In live
    // mode the head is at 12.75 after the first sample and 62.75 after 200 more.
    const double displacement = speed * 0.05 * 1000.0;

    // What the buffer holds does not matter here, only how many samples pass. The stage keeps its
    // head between calls, so the expected positions add up.
    auto run = [&](int samples)
    {
        auto buffer = testBuffer(1, samples);
        s.process(buffer);
    };

    run(100);
    EXPECT_NEAR(s.readPosition, wrapIntoRing(base * 100, ring), 1e-3);

    p.jog = c.jog;
    p.depth = c.depth;
    s.updateParameters(p);
    run(1);
    EXPECT_NEAR(s.readPosition, wrapIntoRing(base * 101 + speed + displacement, ring), 1e-3);

    run(200);
    EXPECT_NEAR(s.readPosition, wrapIntoRing(base * 301 + speed * 201 + displacement, ring), 1e-3);

    // Letting go of the jog takes the displacement back.
    p.jog = 0.0f;
    // The offset returns to zero, so its change is minus the displacement. The distance covered by
    // speed stays: 62.75 falls back to 50.25 in the case above.
    s.updateParameters(p);
    run(10);
    EXPECT_NEAR(s.readPosition, wrapIntoRing(base * 311 + speed * 201, ring), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Steady, ScratcherJog,
    ::testing::Values(JogCase{playThrough, 0.5f, 0.5f}, JogCase{live, 0.5f, 0.5f},
                      JogCase{live, -0.5f, 0.5f},        // backwards, across the ring's start
                      JogCase{playThrough, -1.0f, 1.0f}, // platter held still
                      JogCase{patternMode, 1.0f, 0.25f}));

// ---------------------------------------------------------------------------
// Patterns

struct GateCase
{
    float pattern;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    float (*gate)(int phaseIndex); // expected gate at phase phaseIndex / 1024
};

class ScratcherGate : public ::testing::TestWithParam<GateCase>
{
};

TEST_P(ScratcherGate, FaderFollowsThePatternGate)
{
    const auto c = GetParam();
    auto p = scratchSettings(exactRate, live, c.pattern);
    // The bar setting is left at its default, which has to mean one bar for the period to equal
    // exactPeriod.
    p.bpm = exactBpm;
    p.depth = 0.0f; // head stays on index 0, which holds the constant input
    Scratcher s = preparedWith(p, 1);

    const int length = 3 * exactPeriod;
    juce::AudioBuffer<float> buffer(1, length);
    for (int k = 0; k < length; ++k)
        buffer.setSample(0, k, 1.0f);
    // 100 does not divide 1024, so the phase has to carry over from block to block.
    runInBlocks(s, buffer, 100);

    // The fader begins open after prepare. With a constant input of one and no dry signal, the
    // output is the fader level itself.
    float level = 1.0f;
    for (int k = 0; k < length; ++k)
    {
        // The phase advances before the gate is read, so sample k sees phase k + 1. The chirp gate
        // thus shuts at sample 511, where the level drops from 1 to 0.98 and keeps losing two
        // percent per sample.
        level += (c.gate((k + 1) % exactPeriod) - level) * 0.02f;
        ASSERT_NEAR(buffer.getSample(0, k), level, 1e-6f) << "sample " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ScratcherGate,
    ::testing::Values(
        // Open for the first half of the period, shut for the second.
        GateCase{chirp, [](int i) { return i < exactPeriod / 2 ? 1.0f : 0.0f; }},
        // Eight segments, starting open.
        GateCase{transformer, [](int i) { return (i / 128) % 2 == 0 ? 1.0f : 0.0f; }},
        // Sixteen segments, each at 0.1 in its second half.
        GateCase{flare, [](int i) { return i % 64 < 32 ? 1.0f : 0.1f; }},
        GateCase{baby, [](int) { return 1.0f; }}, GateCase{scribble, [](int) { return 1.0f; }}));

struct MotionCase
{
    float pattern;
    int cyclesPerPeriod;
    float swing;
};

class ScratcherMotion : public ::testing::TestWithParam<MotionCase>
{
};

TEST_P(ScratcherMotion, HasItsCyclesAndSwingPerPeriod)
{
    const auto c = GetParam();
    auto p = scratchSettings(exactRate, live, c.pattern);
    p.bpm = exactBpm;
    p.depth = 1.0f;
    Scratcher s = preparedWith(p, 1);
    // 51.2 samples at this rate. Dividing the offset by it gives the motion back in units of
    // speed.
    const float jogScale = (float)(0.05 * exactRate);

    // previousOffset is the motion of the last sample times the 50 ms scale.
    int fallingCrossings = 0;
    float previous = 0.0f, largest = 0.0f;
    juce::AudioBuffer<float> one(1, 1);
    for (int k = 0; k < 2 * exactPeriod; ++k)
    {
        one.setSample(0, 0, 0.0f);
        s.process(one);
        const float motion = s.previousOffset / jogScale;
        // Each cycle falls through zero once. Landing on zero counts as the crossing, and a motion
        // resting there afterwards, like the chirp in its second half, is not counted again
        // because previous is no longer positive.
        if (previous > 0.0f && motion <= 0.0f)
            ++fallingCrossings;
        largest = std::max(largest, std::abs(motion));
        previous = motion;
    }

    EXPECT_EQ(fallingCrossings, 2 * c.cyclesPerPeriod);
    // The tolerance leaves room for a peak that falls between two samples.
    EXPECT_NEAR(largest, c.swing, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ScratcherMotion,
                         ::testing::Values(MotionCase{baby, 1, 0.8f},
                                           MotionCase{chirp, 1, 0.9f}, // in the first half only
                                           MotionCase{transformer, 1, 0.7f},
                                           MotionCase{flare, 1, 0.85f},
                                           MotionCase{scribble, 6, 0.6f},
                                           MotionCase{6.0f, 6, 0.6f}, // above the list
                                           MotionCase{40.0f, 6, 0.6f}));

struct ChirpCase
{
    float mode;
    // Platter speed alone: one sample per sample in play-through and nothing in the other modes.
    float travelPerSample;
};

class ScratcherChirp : public ::testing::TestWithParam<ChirpCase>
{
};

TEST_P(ScratcherChirp, HeadMovesOnlyByPlatterSpeedWhileShut)
{
    const auto c = GetParam();
    auto p = scratchSettings(exactRate, c.mode, chirp);
    p.bpm = exactBpm;
    p.depth = 1.0f;
    Scratcher s = preparedWith(p, 1);

    std::vector<float> position;
    juce::AudioBuffer<float> one(1, 1);
    for (int k = 0; k < exactPeriod; ++k)
    {
        one.setSample(0, 0, 0.5f);
        s.process(one);
        // The head has already moved for this sample, so entry k is the position that output k was
        // read from.
        position.push_back(s.readPosition);
    }

    // From sample 511 on the phase is at or past the middle: no motion, fader shut.
    const int first = exactPeriod / 2 - 1, last = exactPeriod - 2;
    // The last sample compared is 1022, since at 1023 the phase wraps to zero and the motion
    // starts again. The head's return from the pattern offset is already contained in the first
    // position, so play-through covers exactly 511 samples.
    EXPECT_FLOAT_EQ(position[(size_t)last] - position[(size_t)first],
                    c.travelPerSample * (float)(last - first));
    // Compares two neighbours in the open half, so that a head which never moves at all does not
    // pass.
    EXPECT_NE(position[(size_t)first - 100], position[(size_t)first - 99]);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScratcherChirp,
                         ::testing::Values(ChirpCase{live, 0.0f}, ChirpCase{patternMode, 0.0f},
                                           ChirpCase{playThrough, 1.0f}));

// ---------------------------------------------------------------------------
// Output mix and channels

class ScratcherDry : public ::testing::TestWithParam<float>
{
};

TEST_P(ScratcherDry, FullDryWithShutFaderSettlesToTheInput)
{
    auto p = scratchSettings(1000.0, GetParam(), manual);
    p.dry = 1.0f;
    // The fader glides down from 1 by two percent per sample. After 1500 samples it is near 1e-13,
    // and the output is the dry input in any mode; comparing earlier would still catch the
    // captured sound.
    p.fader = 0.0f;
    Scratcher s = preparedWith(p, 2);

    const int length = 3000;
    auto buffer = testBuffer(2, length);
    runInBlocks(s, buffer, 128);

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 1500; k < length; ++k)
            ASSERT_NEAR(buffer.getSample(ch, k), testInput(ch, k), 1e-6f) << "sample " << k;
    EXPECT_NEAR(s.faderLevel, 0.0f, 1e-9f);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScratcherDry, ::testing::Values(playThrough, live, patternMode));

struct ChannelCase
{
    int prepared;
    int inBuffer;
};

class ScratcherChannels : public ::testing::TestWithParam<ChannelCase>
{
};

TEST_P(ScratcherChannels, ProcessesOnlyPreparedChannelsPresentInTheBlock)
{
    const auto c = GetParam();
    // At 100 Hz the ring is 600 samples, so the 50 used here end long before the first delayed
    // input would appear.
    Scratcher s = preparedWith(scratchSettings(100.0, playThrough, manual), c.prepared);

    const int length = 50;
    auto buffer = testBuffer(c.inBuffer, length);
    s.process(buffer);

    // Every block advances the capture, even one without channels.
    EXPECT_EQ(s.writePosition, length);
    // Channels past the prepared count keep their input, as the third one does in the case of two
    // prepared and three present.
    for (int ch = 0; ch < c.inBuffer; ++ch)
        for (int k = 0; k < length; ++k)
        {
            // Play-through is still silent this early on processed channels.
            const float expected = ch < c.prepared ? 0.0f : testInput(ch, k);
            ASSERT_EQ(buffer.getSample(ch, k), expected) << "channel " << ch << " sample " << k;
        }
    // Rings of channels missing from the block are not written.
    for (int ch = c.inBuffer; ch < c.prepared; ++ch)
        for (float v : s.captures[(size_t)ch])
            ASSERT_EQ(v, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Counts, ScratcherChannels,
                         ::testing::Values(ChannelCase{2, 3}, ChannelCase{1, 2}, ChannelCase{2, 1},
                                           ChannelCase{2, 0}));

// ---------------------------------------------------------------------------
// Lifecycle

TEST(ScratcherLifecycle, EmptyBlocksChangeNothing)
{
    // A running pattern sets the phase and the head in motion, so a step taken on an empty block
    // would show.
    auto p = scratchSettings(1000.0, patternMode, baby);
    Scratcher s = preparedWith(p, 2);
    // Stops partway through the ring, away from the starting values.
    auto warmUp = testBuffer(2, 777);
    s.process(warmUp);

    const int write = s.writePosition;
    const float read = s.readPosition, phase = s.patternPhase, level = s.faderLevel;
    auto unchanged = [&]
    {
        EXPECT_EQ(s.writePosition, write);
        EXPECT_EQ(s.readPosition, read);
        EXPECT_EQ(s.patternPhase, phase);
        EXPECT_EQ(s.faderLevel, level);
    };

    juce::AudioBuffer<float> empty(2, 0);
    s.process(empty);
    unchanged();
}

TEST(ScratcherLifecycle, PrepareResetsPositionsAndClearsTheRings)
{
    // Play-through moves the head and the flare pattern moves the phase and the fader, which gives
    // prepare something to reset.
    Scratcher s = preparedWith(scratchSettings(1000.0, playThrough, flare), 2);
    auto buffer = testBuffer(2, 2000);
    s.process(buffer);

    // A lower rate and fewer channels make the rings shrink: 500 Hz needs 3000 samples, and the
    // second ring has to go.
    s.prepare(500.0, 1);
    EXPECT_EQ(s.captureLength, 3000);
    ASSERT_EQ(s.captures.size(), 1u);
    EXPECT_EQ(s.captures[0].size(), 3000u);
    for (float v : s.captures[0])
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(s.writePosition, 0);
    EXPECT_EQ(s.readPosition, 0.0f);
    EXPECT_EQ(s.previousOffset, 0.0f);
    EXPECT_EQ(s.patternPhase, 0.0f);
    EXPECT_EQ(s.faderLevel, 1.0f);
}

// ---------------------------------------------------------------------------
// Read head at the ring's end

TEST(ScratcherRingEnd, PositionRoundedOntoTheEndReadsIndexZero)
{
    // At 48 kHz the ring is 288000 samples, where a float step is 1/32: a position a
    // hair below zero wraps to exactly the ring length.
    Scratcher s = preparedWith(scratchSettings(48000.0, live, manual), 1);
    // With the jog at zero the next step is -0.0001. Adding the ring length gives 287999.9999,
    // which as a float rounds to 288000.
    s.previousOffset = 1.0e-4f; // the jog just came back from a hair forward

    juce::AudioBuffer<float> one(1, 1);
    one.setSample(0, 0, 0.75f);
    s.process(one);
    EXPECT_EQ(s.readPosition, 288000.0f);
    // The position equals the ring length, one past the last slot, and must read index 0, where
    // 0.75 has just been written.
    EXPECT_EQ(one.getSample(0, 0), 0.75f);

    // This value goes to index 1. The head wraps from 288000 to 0 and so repeats the older 0.75
    // from index 0.
    one.setSample(0, 0, 0.5f);
    s.process(one);
    EXPECT_EQ(s.readPosition, 0.0f);
    EXPECT_EQ(one.getSample(0, 0), 0.75f);
}

class ScratcherWildJog : public ::testing::TestWithParam<float>
{
};

// A jog of 1000 at full depth shifts the head by 50000 samples, more than eight laps of the
// 6000-sample ring, so adding or subtracting one length cannot bring it back.
TEST_P(ScratcherWildJog, KeepsTheHeadInsideTheRing)
{
    auto p = scratchSettings(1000.0, live, manual);
    p.jog = GetParam();
    p.depth = 1.0f;
    Scratcher s = preparedWith(p, 1);

    juce::AudioBuffer<float> one(1, 1);
    // Later samples matter too: with an infinite jog the previous offset may also be infinite, and
    // the difference of two infinities is not a number.
    for (int k = 0; k < 5; ++k)
    {
        one.setSample(0, 0, 0.5f);
        s.process(one);
        // Comparisons with NaN are false, so these bounds reject a head that is not a number as
        // well.
        EXPECT_GE(s.readPosition, 0.0f);
        // The end itself is allowed, because a position just below zero can round onto it.
        EXPECT_LE(s.readPosition, (float)s.captureLength);
        EXPECT_TRUE(std::isfinite(one.getSample(0, 0)));
    }
}

INSTANTIATE_TEST_SUITE_P(BeyondRange, ScratcherWildJog,
                         ::testing::Values(1000.0f, -1000.0f, 1.0e30f,
                                           std::numeric_limits<float>::infinity()));

} // namespace lumiro
