// What an instance holds before anyone presses REC: a session with many tracks
// pays it once per instance. Measured after prepare, with a few blocks run and
// the looper's memory thread given time to make ready whatever it keeps ready.
//
//   BM_IdleLooperMemory/RATE     the looper alone: what an instance holds
//                                beyond one without a looper
//   BM_IdleInstanceMemory/RATE   a whole prepared processor
//
// Counter idle_MB, in megabytes (10^6 bytes).

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "HeapBytes.h"
#include "looper/Looper.h"
#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
namespace
{
constexpr int blockSize = 512;

// Runs some idle blocks with pauses between them, and returns the most the
// heap held above `before` meanwhile.
template <typename Step> double mostHeldWhileIdle(double before, Step&& step)
{
    double most = 0.0;
    for (int i = 0; i < 20; ++i)
    {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        most = std::max(most, heapBytes() - before);
    }
    return most;
}

void BM_IdleLooperMemory(benchmark::State& state)
{
    const double sampleRate = static_cast<double>(state.range(0));
    double held = 0.0;
    for (auto _ : state)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        buffer.clear();
        const double before = heapBytes();
        Looper looper;
        looper.prepare(sampleRate, 2);
        held = mostHeldWhileIdle(before, [&] { looper.process(buffer); });
    }
    state.counters["idle_MB"] = held / 1.0e6;
}

void BM_IdleInstanceMemory(benchmark::State& state)
{
    const double sampleRate = static_cast<double>(state.range(0));
    double held = 0.0;
    for (auto _ : state)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        const double before = heapBytes();
        LumiroLooperProcessor processor;
        processor.prepareToPlay(sampleRate, blockSize);
        held = mostHeldWhileIdle(before, [&] { processor.processBlock(buffer, midi); });
        processor.releaseResources();
    }
    state.counters["idle_MB"] = held / 1.0e6;
}
} // namespace

BENCHMARK(BM_IdleLooperMemory)->Arg(48000)->Arg(192000)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleInstanceMemory)->Arg(48000)->Arg(192000)->Iterations(1)->UseRealTime();

} // namespace lumiro
