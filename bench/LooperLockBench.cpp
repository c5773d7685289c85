// How long the audio thread's looper step can take while a one-minute stereo
// take at 48 kHz is started and closed and an overdub pass opened from another
// thread, how late each press lands, and how much memory one looper takes.
//
// BM_TakeWithLockHeldThroughCopy replays the commands as a lock-everything
// design would run them: zeroing the take, allocating the first layer and
// copying the take into it, all while holding the lock the audio step needs.
// BM_TakeWithLooper runs the same take, and then opens a pass, through Looper
// itself, pressed from the window (arg 0) or posted as events (arg 1).
// lumiro_old_looper_bench (old-looper/) runs the same through the looper as it
// was before its commands became events. BM_LooperPeakMemory counts the heap a
// looper holds at its fullest through a one-minute take and two passes.

#include <memory>

#include "HeapBytes.h"
#include "LooperStepHarness.h"
#include "looper/Looper.h"

namespace lumiro
{
namespace
{
using namespace looperstep;

void BM_TakeWithLockHeldThroughCopy(benchmark::State& state)
{
    const auto input = rampBlock();
    std::vector<Longest> runs;
    for (auto _ : state)
    {
        juce::SpinLock lock;
        juce::AudioBuffer<float> take(channels, takeSamples);
        take.clear();
        take.setNotClear(); // as after an earlier take, so zeroing does its work
        int recordPosition = 0;
        bool recording = false;
        std::unique_ptr<juce::AudioBuffer<float>> layer;

        const auto longest = runTake(
            [&]
            {
                const juce::SpinLock::ScopedLockType hold(lock);
                const int n = std::min(blockSize, takeSamples - recordPosition);
                if (!recording || n <= 0)
                    return;
                for (int c = 0; c < channels; ++c)
                    take.copyFrom(c, recordPosition, input, c, 0, n);
                recordPosition += n;
            },
            [&](auto waitBlocks, auto command)
            {
                waitBlocks(100);
                command(0,
                        [&]
                        {
                            const juce::SpinLock::ScopedLockType hold(lock);
                            take.clear();
                            recordPosition = 0;
                            recording = true;
                        });
                waitBlocks(takeBlocks + 100);
                command(1,
                        [&]
                        {
                            const juce::SpinLock::ScopedLockType hold(lock);
                            const int length = std::max(recordPosition, 1);
                            layer = std::make_unique<juce::AudioBuffer<float>>(channels, length);
                            for (int c = 0; c < channels; ++c)
                                layer->copyFrom(c, 0, take, c, 0, length);
                            recording = false;
                        });
                waitBlocks(100);
            });

        runs.push_back(longest);
        benchmark::DoNotOptimize(layer.get());
    }
    report(state, runs);
}

void BM_TakeWithLooper(benchmark::State& state)
{
    if (state.range(0) == 0)
        takeCloseAndOpen<Looper>(state, [](Looper& looper) { looper.recordPressed(); });
    else
        takeCloseAndOpen<Looper>(state, [](Looper& looper) { looper.post(LoopCommand::record); });
}
} // namespace

// One looper at `rate` through a full stereo take, closed, and two passes
// opened and closed, with the memory thread given time to make ready what it
// keeps ready; the most heap it held at any point, in megabytes.
void BM_LooperPeakMemory(benchmark::State& state)
{
    const double sampleRate = static_cast<double>(state.range(0));
    double peak = 0.0;
    for (auto _ : state)
    {
        const double before = heapBytes();
        {
            Looper looper;
            looper.prepare(sampleRate, channels);
            juce::AudioBuffer<float> buffer(channels, 4096);
            buffer.clear();
            auto measure = [&]
            {
                for (int i = 0; i < 20; ++i)
                {
                    looper.process(buffer);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    peak = std::max(peak, heapBytes() - before);
                }
            };
            measure();
            looper.recordPressed();
            for (int n = 0; n < static_cast<int>(sampleRate * 60.0); n += buffer.getNumSamples())
                looper.process(buffer);
            for (int press = 0; press < 5; ++press)
            {
                looper.recordPressed();
                measure();
            }
        }
    }
    state.counters["peak_MB"] = peak / 1.0e6;
}

BENCHMARK(BM_TakeWithLockHeldThroughCopy)
    ->Iterations(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeWithLooper)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LooperPeakMemory)->Arg(48000)->Arg(192000)->Iterations(1)->UseRealTime();

} // namespace lumiro
