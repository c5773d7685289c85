// The recorder against disks that fail: an audio thread paced like a device
// hands it every block, and what it must never do is make that thread wait.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/AllocationCounter.h"
#include "session/GigRecorder.h"
#include "session/GigSession.h"

namespace lumiro
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// A file that takes `limit` bytes and then fails every write, as a full disk does.
class FullDisk : public juce::FileOutputStream
{
  public:
    FullDisk(const juce::File& f, juce::int64 bytes) : juce::FileOutputStream(f), limit(bytes) {}
    bool write(const void* data, size_t n) override
    {
        if (getPosition() + (juce::int64)n > limit)
            return false;
        return juce::FileOutputStream::write(data, n);
    }

  private:
    juce::int64 limit;
};

// A disk that stops answering: every write blocks until the test lets it go.
struct Stall
{
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
    void release()
    {
        std::lock_guard<std::mutex> l(lock);
        open = true;
        released.notify_all();
    }
};

class StalledDisk : public juce::FileOutputStream
{
  public:
    StalledDisk(const juce::File& f, Stall& s) : juce::FileOutputStream(f), stall(s) {}
    bool write(const void* data, size_t n) override
    {
        std::unique_lock<std::mutex> l(stall.lock);
        stall.released.wait(l, [this] { return stall.open; });
        return juce::FileOutputStream::write(data, n);
    }

  private:
    Stall& stall;
};

template <typename Stream, typename... Args> GigRecorder::StreamOpener opener(Args&... args)
{
    return [&args...](const juce::File& file) -> std::unique_ptr<juce::OutputStream>
    {
        file.deleteFile();
        return std::make_unique<Stream>(file, args...);
    };
}

// Hands `seconds` of blocks to the recorder from a thread that keeps a
// device's pace: a block whenever the clock says one is due. Returns the
// most samples the thread was ever behind the clock.
juce::int64 playLikeADevice(GigRecorder& recorder, double seconds)
{
    LumiroLooperProcessor processor;
    processor.setPlayConfigDetails(2, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    std::vector<float> left(blockSize, 0.25f), right(blockSize, -0.25f);
    const float* channels[] = {left.data(), right.data()};

    juce::int64 worstLag = 0;
    std::thread audio(
        [&]
        {
            recorder.deviceStarted(rate, blockSize);
            const auto t0 = std::chrono::steady_clock::now();
            const auto total = (juce::int64)(seconds * rate);
            for (juce::int64 done = 0; done < total; done += blockSize)
            {
                const auto due =
                    t0 + std::chrono::microseconds((juce::int64)(1.0e6 * (double)done / rate));
                std::this_thread::sleep_until(due);
                const auto elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                worstLag = std::max(worstLag, (juce::int64)(elapsed * rate) - done);
                recorder.beginsHere(processor.looperPort());
                recorder.recordBlock(channels, true, channels, blockSize,
                                     processor.getLastBlockReading(), processor.looperPort());
            }
        });
    audio.join();
    return worstLag;
}

juce::File tempFolder()
{
    auto f = juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getNonexistentChildFile("lumiro-recorder", "");
    return f;
}
} // namespace

// A full disk ends the recording with a message and an "error" line; what was
// written before stays readable.
TEST(GigRecorderThread, AFullDiskStopsTheRecordingAndSaysWhy)
{
    const auto folder = tempFolder();
    juce::int64 limit = 200000;
    GigRecorder recorder(opener<FullDisk>(limit));
    ASSERT_TRUE(recorder.start(folder, rate, 0).isEmpty());

    const auto lag = playLikeADevice(recorder, 2.0);
    EXPECT_FALSE(recorder.isRecording());
    const auto failure = recorder.takeFailure();
    EXPECT_TRUE(failure.contains("could not be written")) << failure;
    EXPECT_TRUE(recorder.takeFailure().isEmpty()) << "said once";
    recorder.stop();
    EXPECT_LT(lag, (juce::int64)(0.25 * rate));

    GigSession session(folder);
    EXPECT_EQ(session.getEnding(), GigSession::Ending::error);
    EXPECT_TRUE(session.canReplay()) << session.getProblems().joinIntoString("\n");
    EXPECT_GT(session.getInputSamples(), 0);
    EXPECT_LT(session.getInputSamples(), (juce::int64)(2.0 * rate));
    folder.deleteRecursively();
}

// A disk that stops answering fills the rings; the recording stops there,
// and the audio thread never waited on it.
TEST(GigRecorderThread, ADiskThatFallsBehindNeverHoldsTheAudioBack)
{
    const auto folder = tempFolder();
    Stall stall;
    GigRecorder recorder(opener<StalledDisk>(stall));
    ASSERT_TRUE(recorder.start(folder, rate, 0).isEmpty());

    const auto lag = playLikeADevice(recorder, GigRecorder::ringSeconds + 1.0);
    EXPECT_FALSE(recorder.isRecording());
    const auto failure = recorder.takeFailure();
    EXPECT_TRUE(failure.contains("fell behind")) << failure;
    // A wait of the audio thread on the stalled writer would put it seconds behind.
    EXPECT_LT(lag, (juce::int64)(0.25 * rate));

    stall.release();
    recorder.stop();
    folder.deleteRecursively();
}

// Handing a block over never touches the heap, whatever the block carries.
TEST(GigRecorder, TakesBlocksWithoutTouchingTheHeap)
{
    const auto folder = tempFolder();
    GigRecorder recorder;
    ASSERT_TRUE(recorder.start(folder, rate, 0).isEmpty());
    LumiroLooperProcessor processor;
    processor.setPlayConfigDetails(2, 2, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    processor.looperPort().setNonRealtime(true);
    recorder.deviceStarted(rate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    auto* mix = processor.apvts.getParameter("dlMix");
    std::size_t allocations = 0, frees = 0;
    for (int b = 0; b < 200; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(c, i, 0.1f * (float)((b + i + c) % 7));
        // Presses and changes as other threads make them, between blocks.
        if (b % 50 == 10)
            processor.looperPort().post(LoopCommand::record, b % blockSize);
        if (b % 20 == 0)
            mix->setValueNotifyingHost((float)(b % 3) / 3.0f);

        allocation_counter::Scope scope;
        recorder.beginsHere(processor.looperPort());
        processor.processBlock(buffer, midi);
        recorder.recordBlock(buffer.getArrayOfReadPointers(), true, buffer.getArrayOfReadPointers(),
                             blockSize, processor.getLastBlockReading(), processor.looperPort());
        allocations += scope.counts().allocations;
        frees += scope.counts().frees;
    }
    recorder.stop();
    if (allocation_counter::isAvailable())
    {
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(frees, 0u);
    }
    GigSession session(folder);
    EXPECT_EQ(session.getEnding(), GigSession::Ending::clean);
    EXPECT_EQ(session.getInputSamples(), 200 * blockSize);
    folder.deleteRecursively();
}

} // namespace lumiro
