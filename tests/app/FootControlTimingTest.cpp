#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/ReliabilityRig.h"
#include "footcontrol/FootControl.h"
#include "app/FootControlProcessorTarget.h"

namespace lumiro
{
// A pedal's press lands in the loop at the sample its MIDI event carries.
// The station runs with only the looper switched on, so the looper's input is
// the test's input: a ramp whose every sample is distinct, so where a loop
// begins can be read off the output sample by sample.
namespace
{
constexpr double rate = 48000.0;

float inputAt(std::int64_t n)
{
    return (float)((n % 8192) + 1) / 16384.0f;
}

struct PedalScript
{
    const char* name;
    int blockSize;
    // Absolute sample of each REC pedal press (CC 80 = 127); the pedal is
    // released (CC 80 = 0) 40 samples later.
    std::vector<std::int64_t> presses;
};

class PedalledProcessor
{
  public:
    explicit PedalledProcessor(int blockSize) : block(blockSize)
    {
        rig::setLayout(processor, 2);
        processor.prepareToPlay(rate, blockSize);
        for (const auto& id : rig::stageSwitches())
            rig::set(processor, id, 0.0f);
    }

    // Runs blocks up to `end`, with the script's pedal events at their
    // samples; returns the output of channel 0.
    std::vector<float> run(const std::vector<std::int64_t>& presses, std::int64_t end,
                           const std::function<void()>& betweenBlocks = {})
    {
        // Unpaced, blocks follow each other far faster than a device's: the
        // looper waits for its memory as in an offline render. With work
        // between the blocks it runs as on a device, staging what a late
        // buffer would have held.
        processor.looperPort().setNonRealtime(!betweenBlocks);
        std::vector<float> out;
        out.reserve((size_t)end);
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (std::int64_t start = 0; start < end; start += block)
        {
            midi.clear();
            for (auto p : presses)
            {
                if (p >= start && p < start + block)
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, 80, 127), (int)(p - start));
                if (p + 40 >= start && p + 40 < start + block)
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, 80, 0),
                                  (int)(p + 40 - start));
            }
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample(c, i, inputAt(start + i));

            feet.handleMidi(midi, block);
            processor.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
            if (betweenBlocks)
                betweenBlocks();
        }
        return out;
    }

    LumiroLooperProcessor processor;
    FootControlProcessorTarget target{processor};
    FootControl feet{target};
    int block;
};

// What the output must be with a take from a to b and an overdub pass from c
// to d (the pass shorter than one loop): the live input plus the layers, each
// summed as the looper sums them.
float expectedAt(std::int64_t n, const std::vector<std::int64_t>& p)
{
    const float x = inputAt(n);
    if (p.size() < 2 || n < p[1])
        return x;
    const std::int64_t length = p[1] - p[0];
    const std::int64_t pos = (n - p[1]) % length;
    float sum = 0.0f;
    sum += inputAt(p[0] + pos);
    if (p.size() >= 4 && n >= p[3])
    {
        // The pass recorded input sample m at loop position (m - p[1]) % length.
        const std::int64_t cPos = (p[2] - p[1]) % length;
        const std::int64_t offset = (pos - cPos + length) % length;
        if (offset < p[3] - p[2])
            sum += inputAt(p[2] + offset);
    }
    return sum + x;
}

// Index of the first sample where the output differs, or -1.
std::int64_t firstMismatch(const std::vector<float>& out, const std::vector<std::int64_t>& p)
{
    for (size_t n = 0; n < out.size(); ++n)
        if (out[n] != expectedAt((std::int64_t)n, p))
            return (std::int64_t)n;
    return -1;
}

void PrintTo(const PedalScript& script, std::ostream* os)
{
    *os << script.name;
}

class PedalTiming : public ::testing::TestWithParam<PedalScript>
{
};

TEST_P(PedalTiming, LoopBoundariesFallOnThePedalsSamples)
{
    const auto& script = GetParam();
    PedalledProcessor station(script.blockSize);
    const auto end = script.presses.back() + 30000;
    const auto out = station.run(script.presses, end);
    EXPECT_EQ(firstMismatch(out, script.presses), -1);
    EXPECT_EQ(station.processor.looperPort().getNumLayers(), script.presses.size() >= 4 ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    FootControl, PedalTiming,
    ::testing::Values(PedalScript{"on_block_starts", 256, {2560, 12800}},
                      PedalScript{"inside_blocks", 256, {2577, 12999}},
                      PedalScript{"last_and_first_sample_of_a_block", 64, {2623, 10048}},
                      PedalScript{"odd_block_size", 441, {1000, 9001}},
                      PedalScript{"take_then_overdub", 256, {1111, 11111, 15000, 17345}},
                      PedalScript{"overdub_across_the_wrap", 128, {500, 8500, 15000, 20003}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same on a real audio thread paced like a 48 kHz device with 256-sample
// blocks, while the message thread keeps changing another pedal's binding
// (a new table for the audio thread every 2 ms), reads the last event and
// runs the hand-over the app's timers run.
TEST(FootControlThread, PressesLandOnTheirSamplesWhileTheMessageThreadWorks)
{
    const std::vector<std::int64_t> presses{3001, 27777, 40404, 51234};
    PedalledProcessor station(256);
    std::atomic<bool> done{false};
    std::vector<float> out;

    std::thread audio(
        [&]
        {
            const auto period = std::chrono::microseconds(256 * 1000000 / 48000);
            auto next = std::chrono::steady_clock::now();
            out = station.run(presses, 96000,
                              [&]
                              {
                                  next += period;
                                  std::this_thread::sleep_until(next);
                              });
            done = true;
        });

    int round = 0;
    while (!done)
    {
        if (round % 2 == 0)
            station.feet.addBinding(FootFunction::undo, MidiBinding::note(round % 128));
        else
            station.feet.clearBindings(FootFunction::undo);
        station.feet.describeLastEvent();
        station.feet.setControllerBehaviour(FootFunction::delay, MidiBinding::CcMode::momentary,
                                            50 + round % 20);
        station.feet.dispatchPending();
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    audio.join();

    EXPECT_EQ(firstMismatch(out, presses), -1);
    EXPECT_EQ(station.processor.looperPort().getNumLayers(), 2);
}
} // namespace

} // namespace lumiro
