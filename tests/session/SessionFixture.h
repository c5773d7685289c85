#pragma once

#include <gtest/gtest.h>

#include "LiveSession.h"

namespace lumiro
{
// One performance, recorded live once for all the tests that read it back:
// blocks of irregular sizes, a device restart in the middle, the input off
// for a while, a tempo change, knob turns, presses that record, overdub and
// undo, and cycles the device dropped.
namespace gig_test
{
constexpr double rate = 48000.0;
constexpr juce::int64 at(double seconds)
{
    return (juce::int64)(seconds * rate);
}

constexpr juce::int64 restart = at(1.5);
constexpr juce::int64 inputOff = at(1.7), inputOn = at(1.9);

inline LiveScript performance()
{
    LiveScript s;
    s.rate = rate;
    s.length = at(3.0);
    s.devices = {{0, {512, 256, 100, 333, 7, 480}}, {restart, {480, 64, 191}}};
    s.tempos = {{0, 120.0, 4, 4}, {at(0.6), 93.5, 3, 4}};
    s.changes = {{0, "dlSync", 1.0f},         {0, "dlMix", 0.4137f},      {at(0.8), "dlDiv", 2.0f},
                 {at(1.0), "fzOn", 1.0f},     {at(1.05), "fzMix", 0.25f}, {at(1.1), "fzMix", 0.5f},
                 {at(1.15), "fzMix", 0.777f}, {at(2.0), "fzOn", 0.0f},    {at(2.0), "dlOn", 0.0f}};
    s.inputSwitches = {{inputOff, false}, {inputOn, true}};
    s.presses = {{at(0.25), LoopCommand::record}, {at(0.9), LoopCommand::record},
                 {at(1.1), LoopCommand::record},  {at(1.4), LoopCommand::record},
                 {at(1.45), LoopCommand::record}, {at(1.95), LoopCommand::undo},
                 {at(2.05), LoopCommand::record}, {at(2.3), LoopCommand::record}};
    s.xruns = {{at(0.7), 2}, {at(2.2), 1}};
    return s;
}

class RecordedSession : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        pristine() = juce::File::createTempFile("lumiro-gig");
        live() = std::make_unique<LumiroLooperProcessor>();
        recordLive(performance(), *live(), pristine());
    }
    static void TearDownTestSuite()
    {
        pristine().deleteRecursively();
        live().reset();
    }

    void SetUp() override
    {
        folder = juce::File::createTempFile("lumiro-gig-copy");
        ASSERT_TRUE(pristine().copyDirectoryTo(folder));
    }
    void TearDown() override { folder.deleteRecursively(); }

    static juce::File& pristine()
    {
        static juce::File f;
        return f;
    }
    // The processor that played the performance, as it was left.
    static std::unique_ptr<LumiroLooperProcessor>& live()
    {
        static std::unique_ptr<LumiroLooperProcessor> p;
        return p;
    }

    juce::File folder; // a copy of the recording a test may damage
};
} // namespace gig_test

} // namespace lumiro
