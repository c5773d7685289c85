#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "looper/Looper.h"

namespace lumiro
{
// Transport commands as events with a sample offset: where they land in the
// audio, judged sample by sample against the input that was played.
namespace
{
// Input sample n (counted from the first block) is n + 1 on channel 0 and
// -(n + 1) on channel 1: every sample tells where it was played, and sums of a
// few of them stay exact in float for two minutes at 48 kHz.
float played(int channel, std::int64_t n)
{
    const auto v = static_cast<float>(n + 1);
    return channel == 0 ? v : -v;
}

struct Press
{
    std::int64_t at; // absolute sample where the command must take effect
    LoopCommand command;
};

struct Run
{
    std::vector<float> out; // channel 0
    bool memoryWasLate = false;
};

// Runs `total` samples through the looper in blocks of `blockSize`, posting
// each press at its offset in its block (or all of them before the first block,
// with offsets counted from there). While played samples wait for memory that
// is late, blocks shrink to one sample and the memory thread gets a
// millisecond before each, so it catches up long before the loop comes round.
Run runWithPresses(Looper& looper, std::int64_t total, int blockSize,
                   const std::vector<Press>& presses, bool postAllFirst = false)
{
    Run run;
    run.out.resize(static_cast<size_t>(total));
    juce::AudioBuffer<float> buffer(2, blockSize);
    if (postAllFirst)
        for (const auto& p : presses)
            looper.post(p.command, static_cast<int>(p.at));

    std::int64_t start = 0;
    while (start < total)
    {
        int n = static_cast<int>(std::min<std::int64_t>(blockSize, total - start));
        if (looper.waitingForMemory())
        {
            run.memoryWasLate = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            n = 1;
        }
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < n; ++s)
                buffer.setSample(c, s, played(c, start + s));
        if (!postAllFirst)
            for (const auto& p : presses)
                if (p.at >= start && p.at < start + n)
                    looper.post(p.command, static_cast<int>(p.at - start));

        looper.process(buffer);
        for (int s = 0; s < n; ++s)
        {
            run.out[static_cast<size_t>(start + s)] = buffer.getSample(0, s);
            if (buffer.getSample(1, s) != -buffer.getSample(0, s))
                ADD_FAILURE() << "the channels differ at sample " << start + s;
        }
        start += n;
    }
    return run;
}

// What a take started at `take` and closed at `close`, with one overdub pass
// from `open` to `shut` (shorter than the loop), must sound like: the loop's
// first sample plays at `close`, the pass holds exactly the input of
// [open, shut) at the loop positions where it was played.
float expectedTakeAndPass(std::int64_t n, std::int64_t take, std::int64_t close, std::int64_t open,
                          std::int64_t shut)
{
    if (n < close)
        return played(0, n);
    const std::int64_t length = close - take;
    const std::int64_t p = (n - close) % length;
    float loop = played(0, take + p);
    if (n >= shut)
    {
        // The input played at this loop position during the pass, cycle by cycle.
        const std::int64_t first = ((p - (open - close) % length) % length + length) % length;
        for (std::int64_t m = open + first; m < shut; m += length)
            loop += played(0, m);
    }
    return loop + played(0, n);
}

::testing::AssertionResult sameAs(const std::vector<float>& out,
                                  const std::function<float(std::int64_t)>& expected)
{
    for (size_t n = 0; n < out.size(); ++n)
        if (out[n] != expected(static_cast<std::int64_t>(n)))
            return ::testing::AssertionFailure()
                   << "sample " << n << ": " << out[n] << " instead of "
                   << expected(static_cast<std::int64_t>(n));
    return ::testing::AssertionSuccess();
}

TEST(LooperTransport, CommandsLandOnTheirSampleInsideBlocks)
{
    struct Case
    {
        const char* name;
        int blockSize;
        std::int64_t take, close, open, shut;
        bool postAllFirst;
    };
    const Case cases[] = {
        {"presses inside 64-sample blocks", 64, 10, 1037, 1205, 1500, false},
        {"blocks of one sample", 1, 3, 403, 450, 700, false},
        {"last and first samples of blocks", 64, 63, 640, 767, 960, false},
        {"a take started and closed in one block", 512, 100, 400, 1100, 1300, false},
        {"odd blocks, the loop wrapping mid-block", 37, 5, 205, 230, 400, false},
        {"a press on the very first sample", 128, 0, 128, 256, 300, false},
        {"every press posted before the first block", 64, 10, 1037, 1205, 1500, true},
        {"a pass over the loop's end", 100, 50, 350, 500, 700, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Looper looper;
        looper.prepare(1000.0, 2);
        const std::vector<Press> presses = {{c.take, LoopCommand::record},
                                            {c.close, LoopCommand::record},
                                            {c.open, LoopCommand::record},
                                            {c.shut, LoopCommand::record}};
        const std::int64_t total = c.shut + 3 * (c.close - c.take);
        const auto run = runWithPresses(looper, total, c.blockSize, presses, c.postAllFirst);

        EXPECT_TRUE(sameAs(run.out, [&](std::int64_t n)
                           { return expectedTakeAndPass(n, c.take, c.close, c.open, c.shut); }));
        EXPECT_EQ(looper.getLoopState(), LoopState::playing);
        EXPECT_EQ(looper.getNumLayers(), 2);
    }
}

// Memory a command needs may still be on its way: a pass opened in the same
// block as the take closed, a take started right after the loop was cleared.
// In real time the command still lands on its sample and what is played
// meanwhile joins the pass or the take at its place once the memory arrives.
// Offline (a render to a file) the looper waits for its memory thread
// instead, and nothing is ever staged. The audio is the same either way.
void lateMemoryLandsInPhase(bool offline)
{
    constexpr int blockSize = 64;
    {
        SCOPED_TRACE("a pass opened five samples after the take closed");
        Looper looper;
        looper.prepare(1000.0, 2);
        looper.setNonRealtime(offline);
        const std::int64_t take = 3, close = 2003, open = 2008, shut = 2400;
        const auto run = runWithPresses(looper, shut + 2 * (close - take), blockSize,
                                        {{take, LoopCommand::record},
                                         {close, LoopCommand::record},
                                         {open, LoopCommand::record},
                                         {shut, LoopCommand::record}});
        EXPECT_EQ(run.memoryWasLate, !offline);
        EXPECT_TRUE(sameAs(run.out, [&](std::int64_t n)
                           { return expectedTakeAndPass(n, take, close, open, shut); }));
    }

    {
        SCOPED_TRACE("a take started three samples after a clear");
        Looper looper;
        looper.prepare(1000.0, 2);
        looper.setNonRealtime(offline);
        const std::int64_t first = 0, close = 500, cleared = 503, take = 506, end = 1206;
        const auto run = runWithPresses(looper, end + 2 * (end - take), blockSize,
                                        {{first, LoopCommand::record},
                                         {close, LoopCommand::record},
                                         {cleared, LoopCommand::clear},
                                         {take, LoopCommand::record},
                                         {end, LoopCommand::record}});
        EXPECT_EQ(run.memoryWasLate, !offline);
        EXPECT_TRUE(sameAs(run.out,
                           [&](std::int64_t n)
                           {
                               if (n >= close && n < cleared)
                                   return played(0, first + (n - close) % (close - first)) +
                                          played(0, n);
                               if (n < end)
                                   return played(0, n);
                               return played(0, take + (n - end) % (end - take)) + played(0, n);
                           }));
    }
}

TEST(LooperTransport, LateMemoryJoinsInPhase)
{
    lateMemoryLandsInPhase(false);
}

// Named for the thread tests (run under ThreadSanitizer): the render waits on
// the memory thread.
TEST(LooperMemoryThread, OfflineACommandWaitsForItsMemoryInsteadOfStaging)
{
    lateMemoryLandsInPhase(true);
}

// ---------------------------------------------------------------------------
// A real audio thread, paced like a 48 kHz device, against presses from
// another thread. Between the presses the take is fed as fast as the machine
// allows, so a minute-long take costs no minute of test time; around every
// press the blocks come at the device's pace. The presses go through the
// editor's path, the take's memory made only once it is pressed. Where each command landed is read
// from the audio itself.

struct PacedRun
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 256;

    explicit PacedRun(std::int64_t capacity) : out(static_cast<size_t>(capacity))
    {
        looper.prepare(rate, 2);
        audio = std::thread([this] { run(); });
    }

    ~PacedRun() { finish(); }

    void finish()
    {
        stop.store(true);
        if (audio.joinable())
            audio.join();
    }

    // The window of samples in which a press made now may land: from the
    // samples finished before it to the end of the block after it returns.
    // `took`: the samples the audio thread finished while the press was being
    // made, so a press that keeps the window waiting shows even when it lands
    // inside its window.
    struct Window
    {
        std::int64_t from, to, took;
    };

    Window press()
    {
        const std::int64_t before = samplesDone.load();
        looper.recordPressed();
        const std::int64_t after = samplesDone.load();
        return {before, after + blockSize, after - before};
    }

    // Waits while the audio thread plays `seconds` more at the device's pace.
    void play(double seconds)
    {
        const std::int64_t target = samplesDone.load() + static_cast<std::int64_t>(seconds * rate);
        while (samplesDone.load() < target)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Lets the audio thread run unpaced up to `sample`, then at the device's pace again.
    void runFastTo(std::int64_t sample)
    {
        fastUntil.store(sample);
        while (samplesDone.load() < sample)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(blockSize / rate));
        juce::AudioBuffer<float> buffer(2, blockSize);
        auto due = Clock::now();
        bool wasPaced = false;

        for (std::int64_t start = 0; !stop.load(); start += blockSize)
        {
            const bool pace = start >= fastUntil.load();
            if (pace)
            {
                if (!wasPaced)
                    due = Clock::now();
                due += period;
                std::this_thread::sleep_until(due);
            }
            wasPaced = pace;

            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < blockSize; ++s)
                    buffer.setSample(c, s, played(c, start + s));
            looper.process(buffer);
            for (int s = 0; s < blockSize; ++s)
                if (start + s < static_cast<std::int64_t>(out.size()))
                    out[static_cast<size_t>(start + s)] = buffer.getSample(0, s);
            samplesDone.store(start + blockSize);
        }
    }

    Looper looper;
    std::vector<float> out;
    std::atomic<std::int64_t> samplesDone{0};
    std::atomic<std::int64_t> fastUntil{0};
    std::atomic<bool> stop{false};
    std::thread audio;
};

class LooperRealTimeThreads : public ::testing::TestWithParam<double>
{
};

TEST_P(LooperRealTimeThreads, PressesLandWithinOneBlockOfThePress)
{
    const double seconds = GetParam();
    const auto takeSamples = static_cast<std::int64_t>((seconds - 0.25) * PacedRun::rate);
    PacedRun run(2 * takeSamples + static_cast<std::int64_t>(10 * PacedRun::rate));

    run.play(0.1);
    const auto takePress = run.press();
    // The first take's memory is made after the press; the performer plays on.
    run.play(0.3);
    run.runFastTo(takePress.from + takeSamples - static_cast<std::int64_t>(0.2 * PacedRun::rate));
    run.play(0.2);
    const auto closePress = run.press();
    run.play(0.2);
    const auto openPress = run.press();
    run.play(0.3);
    const auto shutPress = run.press();
    run.play(0.1);
    run.runFastTo(shutPress.to + takeSamples + 4 * PacedRun::blockSize);
    run.finish();

    const auto& out = run.out;
    auto in = [](std::int64_t n) { return played(0, n); };

    // The loop's first sample: where the output first differs from the input.
    std::int64_t close = closePress.from;
    while (close < closePress.to + 1 && out[static_cast<size_t>(close)] == in(close))
        ++close;
    ASSERT_LE(close, closePress.to)
        << "the loop started " << close - closePress.from << " samples after the press";
    const auto take = static_cast<std::int64_t>(out[static_cast<size_t>(close)] - in(close)) - 1;
    EXPECT_GE(take, takePress.from);
    EXPECT_LE(take, takePress.to) << "the take started " << take - takePress.from
                                  << " samples after the press";

    // One full cycle after the pass closed: what the pass holds at each loop
    // position, and so when its first and last samples were played.
    const std::int64_t length = close - take;
    const std::int64_t from = shutPress.to;
    std::int64_t open = -1, shut = -1, recorded = 0;
    for (std::int64_t n = from; n < from + length; ++n)
    {
        const std::int64_t p = (n - close) % length;
        const float pass = out[static_cast<size_t>(n)] - in(n)-in(take + p);
        if (pass == 0.0f)
            continue;
        const auto playedAt = static_cast<std::int64_t>(pass) - 1;
        ASSERT_EQ((playedAt - close) % length, p) << "the pass is out of phase";
        open = open < 0 ? playedAt : std::min(open, playedAt);
        shut = std::max(shut, playedAt + 1);
        ++recorded;
    }
    EXPECT_GE(open, openPress.from);
    EXPECT_LE(open, openPress.to) << "the pass started " << open - openPress.from
                                  << " samples after the press";
    EXPECT_GE(shut, shutPress.from);
    EXPECT_LE(shut, shutPress.to);
    EXPECT_EQ(recorded, shut - open) << "samples played during the pass are missing from it";

    // Whatever came before, a press from the window is posted at once and
    // lands at the next block's start: no memory is made while it waits.
    for (const auto& w : {takePress, closePress, openPress, shutPress})
        EXPECT_LE(w.took, 2 * PacedRun::blockSize)
            << "a press kept the window waiting for " << w.took << " samples";

    RecordProperty("closeLateSamples", static_cast<int>(close - closePress.from));
    RecordProperty("passLateSamples", static_cast<int>(open - openPress.from));
}

INSTANTIATE_TEST_SUITE_P(Takes, LooperRealTimeThreads, ::testing::Values(1.0, 20.0, 60.0),
                         [](const auto& info)
                         { return std::to_string(static_cast<int>(info.param)) + "s"; });
} // namespace

} // namespace lumiro
