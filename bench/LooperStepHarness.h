#pragma once

// The audio thread's looper step, timed while a one-minute stereo take at
// 48 kHz is started and closed and an overdub pass opened from another
// thread. Shared by lumiro_bench (the looper as it is, and a lock-everything
// design) and lumiro_old_looper_bench (the looper as it was before its
// commands became events, built from the repository's history).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
namespace looperstep
{
constexpr double rate = 48000.0;
constexpr int channels = 2;
constexpr int blockSize = 64;
constexpr int takeSamples = 2880000; // one minute at 48 kHz
constexpr int takeBlocks = takeSamples / blockSize;

using Clock = std::chrono::steady_clock;

// Per command (0 starts the take, 1 closes it, 2 opens a pass), in
// microseconds: the longest audio step that overlapped it, and how long the
// press itself took. A command takes effect at the first block after its
// press returns, so the press's time is how late it lands.
struct Longest
{
    double step[3] = {0.0, 0.0, 0.0};
    double press[3] = {0.0, 0.0, 0.0};
};

// Runs `step` block after block on an audio thread while `commands` runs on
// this thread; `command(index, f)` wraps each command so the blocks that
// overlap it are told apart. The take itself is recorded flat out; around
// each command the audio thread rests between blocks as a real one does, so
// it has a core to itself when a block starts and a long step means it
// waited or did the command's work.
template <typename Step, typename Commands> Longest runTake(Step step, Commands commands)
{
    std::atomic<bool> running{true};
    std::atomic<int> runningCommand{-1};
    std::atomic<int> blocksDone{0};
    std::atomic<bool> paced{false};
    Longest longest;

    std::thread audio(
        [&]
        {
            while (running.load())
            {
                const int before = runningCommand.load();
                const auto start = Clock::now();
                step();
                const double micros =
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                const int after = runningCommand.load();

                for (const int index : {before, after})
                    if (index >= 0)
                        longest.step[index] = std::max(longest.step[index], micros);
                blocksDone.fetch_add(1);
                if (paced.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });

    auto waitBlocks = [&](int n)
    {
        const int target = blocksDone.load() + n;
        while (blocksDone.load() < target)
            std::this_thread::yield();
    };
    auto command = [&](int index, auto&& f)
    {
        paced.store(true);
        waitBlocks(20);
        runningCommand.store(index);
        const auto start = Clock::now();
        f();
        longest.press[index] =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        waitBlocks(1); // the block that carries the command out
        runningCommand.store(-1);
        waitBlocks(20);
        paced.store(false);
    };

    commands(waitBlocks, command);
    running.store(false);
    audio.join();
    return longest;
}

// A descheduled audio thread also makes a long step, and this machine is
// shared, so the median over the runs is the figure to read, the maximum the
// worst seen.
inline void report(benchmark::State& state, const std::vector<Longest>& runs)
{
    static const char* const names[] = {"start", "close", "open"};
    for (int i = 0; i < 3; ++i)
    {
        std::vector<double> steps, presses;
        for (const auto& r : runs)
        {
            steps.push_back(r.step[i]);
            presses.push_back(r.press[i]);
        }
        if (*std::max_element(steps.begin(), steps.end()) <= 0.0)
            continue; // no such command in this run
        std::sort(steps.begin(), steps.end());
        std::sort(presses.begin(), presses.end());
        const std::string name = names[i];
        state.counters[name + "_step_median_us"] = steps[steps.size() / 2];
        state.counters[name + "_step_worst_us"] = steps.back();
        state.counters[name + "_press_median_us"] = presses[presses.size() / 2];
    }
}

// The input of every block: a quiet ramp, the same on every run.
inline juce::AudioBuffer<float> rampBlock()
{
    juce::AudioBuffer<float> input(channels, blockSize);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < blockSize; ++s)
            input.setSample(c, s, 0.001f * static_cast<float>(s - c));
    return input;
}

// A looper with the window's transport (recordPressed, clear, getLoopState):
// a short take and a clear first, so the measured take finds the take memory
// used and really zeroes it; then a one-minute take, closed, and a pass
// opened right after. `press` gives REC.
template <typename LooperType, typename Press>
void takeCloseAndOpen(benchmark::State& state, Press press)
{
    const auto input = rampBlock();
    std::vector<Longest> runs;
    for (auto _ : state)
    {
        LooperType looper;
        looper.prepare(rate, channels);
        juce::AudioBuffer<float> buffer(channels, blockSize);

        const auto longest = runTake(
            [&]
            {
                for (int c = 0; c < channels; ++c)
                    buffer.copyFrom(c, 0, input, c, 0, blockSize);
                looper.process(buffer);
            },
            [&](auto waitBlocks, auto command)
            {
                looper.recordPressed();
                waitBlocks(100);
                looper.clear();
                waitBlocks(1);
                command(0, [&] { press(looper); });
                waitBlocks(takeBlocks + 100);
                command(1, [&] { press(looper); });
                command(2, [&] { press(looper); });
                waitBlocks(100);
            });

        if (static_cast<int>(looper.getLoopState()) != 3) // Overdubbing
            state.SkipWithError("the pass did not open");
        runs.push_back(longest);
    }
    report(state, runs);
}
} // namespace looperstep

} // namespace lumiro
