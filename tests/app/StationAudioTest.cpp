// The app's audio callback as a device drives it: muted input, the click on
// the beat and never in the loop, MIDI from the script at its sample, and no
// heap traffic on the audio thread; and the station around it, driven the
// same way: its messages, its status strip and its OSC remote control.

#include <gtest/gtest.h>

#include <cmath>

#include "support/AllocationCounter.h"
#include "DrivenStation.h"
#include "app/OscRemote.h"
#include "app/Station.h"
#include "app/StationAudio.h"
#include "app/StatusStrip.h"

namespace lumiro
{
using namespace driven;

namespace
{
struct CountingHandler : StationAudio::MidiHandler
{
    int events = 0;
    int lastPosition = -1;
    juce::int64 blocks = 0;
    juce::int64 lastEventBlock = -1;
    void handleBlockMidi(const juce::MidiBuffer& midi, int) noexcept override
    {
        for (const auto m : midi)
        {
            ++events;
            lastPosition = m.samplePosition;
            lastEventBlock = blocks;
        }
        ++blocks;
    }
};

} // namespace

TEST(StationAudio, TheInputIsMutedUntilTurnedOnAndThenPassesThrough)
{
    LumiroLooperProcessor processor;
    allEffectsOff(processor);
    StationTempo tempo;
    StationAudio audio(processor, tempo);
    FakeDevice device;
    audio.audioDeviceAboutToStart(&device);

    const auto muted = runFor(audio, 0.2);
    EXPECT_EQ(*std::max_element(muted.begin(), muted.end()), 0.0f);

    audio.setInputOn(true);
    // runFor() starts its sine from 0 again.
    const auto heard = runFor(audio, 0.2);
    for (size_t i = 0; i < heard.size(); i += 97)
        ASSERT_EQ(heard[i], 0.5f * (float)std::sin(2.0 * M_PI * 440.0 * (double)i / rate));
    audio.audioDeviceStopped();
}

// The app wraps the same processor as the plug-ins: with every stage on and
// the click off, what the device gets is, bit for bit, what the processor
// gives a host for the same input in the same blocks.
TEST(StationAudio, EveryStageSoundsAsInAHostBitForBit)
{
    auto everyStageOn = [](LumiroLooperProcessor& p)
    {
        for (const auto& effect : effectChain)
            p.apvts.getParameter(effect.onSwitch)->setValueNotifyingHost(1.0f);
    };
    StationTempo tempo;
    LumiroLooperProcessor inApp;
    everyStageOn(inApp);
    StationAudio audio(inApp, tempo);
    FakeDevice device;
    audio.audioDeviceAboutToStart(&device);
    audio.setInputOn(true);

    LumiroLooperProcessor inHost;
    everyStageOn(inHost);
    inHost.setPlayHead(&tempo);
    inHost.setPlayConfigDetails(2, 2, rate, blockSize);
    inHost.prepareToPlay(rate, blockSize);
    // Both run faster than real time: a press waits for its memory, as in a render.
    inApp.setNonRealtime(true);
    inHost.setNonRealtime(true);

    std::vector<float> inL(blockSize), inR(blockSize), outL(blockSize), outR(blockSize);
    const float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    juce::AudioBuffer<float> host(2, blockSize);
    juce::MidiBuffer noMidi;
    juce::int64 n = 0;
    for (int b = 0; b < (int)(2.0 * rate / blockSize); ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++n)
        {
            const double t = (double)n / rate;
            inL[(size_t)i] = 0.4f * (float)std::sin(2.0 * M_PI * (180.0 + 40.0 * t) * t);
            inR[(size_t)i] = 0.3f * (float)std::sin(2.0 * M_PI * 233.0 * t);
        }
        if (b == 40)
        {
            inApp.looperPort().recordPressed();
            inHost.looperPort().recordPressed();
        }
        if (b == 200)
        {
            inApp.looperPort().recordPressed();
            inHost.looperPort().recordPressed();
        }

        audio.audioDeviceIOCallbackWithContext(inputs, 2, outputs, 2, blockSize, {});
        host.copyFrom(0, 0, inL.data(), blockSize);
        host.copyFrom(1, 0, inR.data(), blockSize);
        inHost.processBlock(host, noMidi);
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_EQ(outL[(size_t)i], host.getSample(0, i)) << "block " << b << " sample " << i;
            ASSERT_EQ(outR[(size_t)i], host.getSample(1, i)) << "block " << b << " sample " << i;
        }
    }
    EXPECT_EQ(inApp.looperPort().getNumLayers(), 1);
    audio.audioDeviceStopped();
}

TEST(StationAudio, TheClickSoundsOnEveryBeatAndIsNotRecorded)
{
    LumiroLooperProcessor processor;
    allEffectsOff(processor);
    StationTempo tempo;
    tempo.set(100.0, 3, 4); // a beat every 0.6 s = 28800 samples; bars of three
    StationAudio audio(processor, tempo);
    FakeDevice device;
    audio.audioDeviceAboutToStart(&device);
    audio.setClickOn(true);

    const auto out = runFor(audio, 2.0);
    const int beat = 28800;
    const int clickLength = (int)(0.03 * rate);
    for (int b = 0; b * beat < (int)out.size(); ++b)
    {
        float peak = 0.0f;
        for (int i = b * beat; i < b * beat + clickLength; ++i)
            peak = std::max(peak, std::abs(out[(size_t)i]));
        EXPECT_GT(peak, 0.1f) << "beat " << b;
        for (int i = b * beat + clickLength + 1; i < std::min((b + 1) * beat, (int)out.size()); ++i)
            ASSERT_EQ(out[(size_t)i], 0.0f) << "between beats " << b << " at " << i;
    }

    // The first beat of each bar is the higher tick: count zero crossings.
    auto crossings = [&](int from)
    {
        int count = 0;
        for (int i = from + 1; i < from + clickLength; ++i)
            count += (out[(size_t)i - 1] < 0.0f) != (out[(size_t)i] < 0.0f);
        return count;
    };
    EXPECT_NEAR(crossings(0), 2 * 1500 * 0.03, 2);
    EXPECT_NEAR(crossings(beat), 2 * 1000 * 0.03, 2);
    EXPECT_NEAR(crossings(3 * beat), 2 * 1500 * 0.03, 2);

    // A loop recorded meanwhile holds no click.
    EXPECT_EQ(processor.looperPort().getNumLayers(), 0);
    audio.audioDeviceStopped();
}

TEST(StationAudio, ScriptedMidiArrivesAtItsSampleWithoutTouchingTheHeap)
{
    LumiroLooperProcessor processor;
    StationTempo tempo;
    StationAudio audio(processor, tempo);
    CountingHandler handler;
    audio.setMidiHandler(&handler);

    juce::String error;
    // 0.1 s = sample 4800 = block 18, offset 192.
    audio.setScript(parseMidiScript("0.1 b0 50 7f\n0.2 b0 50 00\n0.3 c0 01", error));
    FakeDevice device;
    audio.audioDeviceAboutToStart(&device);
    audio.setInputOn(true);
    audio.setClickOn(true);

    runFor(audio, 0.05); // warm up
    allocation_counter::Counts counts;
    std::vector<float> inL(blockSize, 0.1f), outL(blockSize), outR(blockSize);
    const float* inputs[] = {inL.data(), inL.data()};
    float* outputs[] = {outL.data(), outR.data()};
    {
        allocation_counter::Scope scope;
        for (int b = 0; b < 60; ++b)
            audio.audioDeviceIOCallbackWithContext(inputs, 2, outputs, 2, blockSize, {});
        counts = scope.counts();
    }
    if (allocation_counter::isAvailable())
    {
        EXPECT_EQ(counts.allocations, 0u);
        EXPECT_EQ(counts.frees, 0u);
    }

    EXPECT_EQ(handler.events, 3);
    EXPECT_EQ(handler.lastEventBlock, 14400 / blockSize);
    EXPECT_EQ(handler.lastPosition, 14400 % blockSize);
    const auto last = audio.getLastMidi();
    EXPECT_EQ(last.count, 3u);
    EXPECT_TRUE(last.message.isProgramChange());
    audio.audioDeviceStopped();
}

// A take that reaches the longest loop stops growing; the station says so
// once, in the strip, instead of leaving the user to find a shorter loop.
TEST(StationMessages, ATakeThatReachesTheLongestLoopIsReportedOnce)
{
    DrivenStation rig;
    allEffectsOff(rig.station.getProcessor()); // a minute of audio, quickly
    auto& looper = rig.station.getProcessor().looperPort();
    looper.recordPressed();
    runFor(rig.station.getAudio(), 59.0);
    rig.station.noticeFullTake();
    EXPECT_FALSE(looper.isTakeFull());
    EXPECT_EQ(rig.messages.size(), 0) << rig.messages.joinIntoString("\n");

    runFor(rig.station.getAudio(), 1.5);
    EXPECT_TRUE(looper.isTakeFull());
    rig.station.noticeFullTake();
    rig.station.noticeFullTake();
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_TRUE(rig.messages[0].startsWith("error: The take reached the longest loop, 60 s"))
        << rig.messages[0];

    looper.recordPressed();
    runFor(rig.station.getAudio(), 0.1);
    EXPECT_FALSE(looper.isTakeFull());
    EXPECT_EQ(looper.getLoopLength(), looper.getMaxLoopLength());
}

// Turning the input on or off says so, so the line never keeps a stale hint.
TEST(StationMessages, TheInputSwitchReplacesTheMutedHint)
{
    DrivenStation rig;
    rig.station.setInputOn(false);
    rig.station.setInputOn(true);
    rig.station.setInputOn(true); // no change, no message
    const juce::StringArray expected{"The input is muted.",
                                     "The input is on: it is heard, and looped, through the "
                                     "station."};
    EXPECT_EQ(rig.messages, expected);
}

// The strip keeps an error up against notices for a while, keeps the recent
// messages in full for the hover text, and still shows the loop once the
// device that played it has stopped.
TEST(StationMessages, TheStripKeepsErrorsAndTheLoopOfAStoppedDevice)
{
    DrivenStation rig;
    auto& s = rig.station;
    StatusStrip strip(s.getDevices(), s.getAudio(), s.getProcessor(), s.getTempo());

    const juce::String longError = "No audio device is available. " +
                                   juce::String::repeatedString("Far too long to fit. ", 20);
    strip.showMessage(longError, true, 1000.0);
    strip.showMessage("The input is muted.", false, 1500.0);
    EXPECT_EQ(strip.messageText, longError);
    EXPECT_TRUE(strip.messageIsError);
    strip.showMessage("MIDI input connected.", false, 1000.0 + StatusStrip::errorHoldMs + 1.0);
    EXPECT_EQ(strip.messageText, "MIDI input connected.");
    EXPECT_TRUE(strip.getTooltip().contains(longError)) << "the whole text on hover";
    EXPECT_TRUE(strip.getTooltip().contains("The input is muted."));
    strip.showMessage("Another error.", true, 20000.0);
    EXPECT_EQ(strip.messageText, "Another error.");

    s.getProcessor().looperPort().recordPressed();
    runFor(s.getAudio(), 1.0);
    s.getProcessor().looperPort().recordPressed();
    runFor(s.getAudio(), 0.5);
    const int length = s.getProcessor().looperPort().getLoopLength();
    ASSERT_GT(length, 0);
    s.getAudio().audioDeviceStopped();
    strip.refresh();
    EXPECT_TRUE(strip.loopText.startsWith("loop " + juce::String(length / rate, 2) + " s"))
        << strip.loopText;
    s.getAudio().audioDeviceAboutToStart(&rig.device);
}

// OSC arrives as messages the station acts on exactly as on a press or a
// host's change, or ignores with a reason; nothing ignored changes anything.
TEST(StationOsc, MessagesPressSetParametersOrAreIgnoredWithAReason)
{
    DrivenStation rig;
    OscRemote osc(rig.station);
    auto& p = rig.station.getProcessor();
    auto value = [&p](const char* id) { return p.apvts.getRawParameterValue(id)->load(); };
    using M = juce::OSCMessage;
    using A = juce::OSCAddressPattern;

    struct Change
    {
        M message;
        const char* id;
        float expected;
    };
    const Change changes[] = {
        {M(A("/lumiro/param/dlTime"), 500.0f), "dlTime", 500.0f},
        {M(A("/lumiro/param/dlTime"), (juce::int32)120), "dlTime", 120.0f},
        {M(A("/lumiro/param/dlMode"), juce::String("Tape")), "dlMode", 2.0f},
        {M(A("/lumiro/param/dlMode"), 3.0f), "dlMode", 3.0f},
        {M(A("/lumiro/param/atKey"), juce::String("A")), "atKey", 9.0f},
        {M(A("/lumiro/param/dlOn"), juce::String("off")), "dlOn", 0.0f},
        {M(A("/lumiro/param/dlOn"), (juce::int32)1), "dlOn", 1.0f},
        {M(A("/lumiro/param/fzDrive"), 0.25f), "fzDrive", 0.25f},
    };
    for (const auto& c : changes)
    {
        EXPECT_EQ(osc.receive(c.message), "") << c.message.getAddressPattern().toString();
        EXPECT_EQ(value(c.id), c.expected) << c.message.getAddressPattern().toString();
    }
    EXPECT_EQ(osc.getIgnoredCount(), 0);

    const float delayTime = value("dlTime");
    const M ignored[] = {
        M(A("/lumiro/param/dlTime"), 1.0e9f),
        M(A("/lumiro/param/dlTime"), std::numeric_limits<float>::infinity()),
        M(A("/lumiro/param/dlTime")),
        M(A("/lumiro/param/dlTime"), 400.0f, 500.0f),
        M(A("/lumiro/param/dlMode"), juce::String("Warp")),
        M(A("/lumiro/param/nothing"), 1.0f),
        M(A("/lumiro/rec"), juce::String("now")),
        M(A("/lumiro/rec"), 1.0f, 1.0f),
        M(A("/lumiro/*")),
        M(A("/lumiro/record")),
        M(A("/other/rec")),
        M(A("/lumiro/state"), (juce::int32)0),
        M(A("/lumiro/register"), (juce::int32)9000, juce::String("example.com")),
        M(A("/lumiro/param/dlMode"), juce::String::repeatedString("x", 65)),
    };
    for (const auto& m : ignored)
        EXPECT_NE(osc.receive(m), "") << m.getAddressPattern().toString();
    EXPECT_EQ(osc.getIgnoredCount(), (int)std::size(ignored));
    EXPECT_EQ(value("dlTime"), delayTime);
    EXPECT_EQ(p.looperPort().getLoopState(), LoopState::idle);

    // A press: no argument or a number other than 0; a 0 is a release.
    EXPECT_EQ(osc.receive(M(A("/lumiro/rec"), 0.0f)), "");
    EXPECT_EQ(p.looperPort().getLoopState(), LoopState::idle);
    EXPECT_EQ(osc.receive(M(A("/lumiro/rec"), 1.0f)), "");
    EXPECT_EQ(p.looperPort().getLoopState(), LoopState::recording);
    EXPECT_EQ(osc.receive(M(A("/lumiro/clear"))), "");
    EXPECT_EQ(p.looperPort().getLoopState(), LoopState::idle);
}

} // namespace lumiro
