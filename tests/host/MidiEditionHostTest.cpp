#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/AllocationCounter.h"
#include "HostedBundle.h"
#include "MidiEditionScript.h"

namespace lumiro
{
// The MIDI edition's VST3 bundle seen from outside, through the framework's
// VST3 hosting: program changes, notes and SysEx reach it as events at their
// samples (the hosting code passes a CC as a parameter point at the block's
// start, so CC timing is held to its samples through the LV2, see tests/lv2/).
// LUMIRO_MIDI_VST3_BUNDLE in the environment points these at an installed copy.
namespace
{
using hosted::componentPart;
using hosted::hostedStateAround;
using hosted::parameterNamed;

juce::File midiBundle()
{
    return hosted::bundle("LUMIRO_MIDI_VST3_BUNDLE", LUMIRO_MIDI_VST3_BUNDLE);
}

std::unique_ptr<juce::PluginDescription> describeMidi()
{
    return hosted::describe(midiBundle());
}

std::unique_ptr<juce::AudioPluginInstance> instantiateMidi(int block = 512)
{
    return hosted::instantiate(midiBundle(), midi_script::rate, block);
}

// Every effect off, so the looper's input is the test's input; offline, as
// a host's export runs.
void looperOnly(juce::AudioPluginInstance& p, int block)
{
    for (const auto* name :
         {"Autotune On", "Vocoder On", "Octave On", "Filterz On", "Delay On", "Scratch On"})
        parameterNamed(p, name)->setValueNotifyingHost(0.0f);
    p.setNonRealtime(true);
    p.prepareToPlay(midi_script::rate, block);
}

std::vector<float> runHosted(juce::AudioPluginInstance& p, int block, std::int64_t length,
                             const std::vector<midi_script::Event>& events)
{
    return midi_script::run(block, length, events,
                            [&](juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                            { p.processBlock(buffer, midi); });
}

// Gives the instance the bindings `xml`, the way a project restores them: in
// the frame that follows the parameters in the plug-in's saved state (the
// frame's header taken from the instance's own state).
void restoreBindings(juce::AudioPluginInstance& p, const juce::String& xml)
{
    juce::MemoryBlock hosted;
    p.getStateInformation(hosted);
    const auto component = componentPart(hosted);
    const auto* bytes = static_cast<const char*>(component.getData());
    ASSERT_GT(component.getSize(), 8u);
    const auto pedalsAt = (size_t)juce::ByteOrder::littleEndianInt(bytes + 4) + 9;
    ASSERT_GT(component.getSize(), pedalsAt + 8);

    juce::MemoryBlock edited(bytes, pedalsAt + 4);
    juce::MemoryOutputStream out(edited, true);
    out.writeInt((int)xml.getNumBytesAsUTF8());
    out << xml;
    const auto state = hostedStateAround(edited);
    p.setStateInformation(state.getData(), (int)state.getSize());
}
} // namespace

TEST(HostedMidiEdition, DescribesItselfAsTheStationWithAMidiInput)
{
    ASSERT_TRUE(midiBundle().isDirectory()) << midiBundle().getFullPathName();
    const auto d = describeMidi();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Lumiro Looper Station MIDI");
    EXPECT_EQ(d->manufacturerName, "Quillfern");
    EXPECT_EQ(d->version, "1.0.0");
    EXPECT_EQ(d->category, "Fx");
    EXPECT_EQ(d->numInputChannels, 2);
    EXPECT_EQ(d->numOutputChannels, 2);

    auto p = instantiateMidi();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->acceptsMidi());
    EXPECT_FALSE(p->producesMidi());
    // The station's 42 parameters and the framework's bypass; after them the
    // MIDI-mapping parameters a VST3 host sends CCs on (16 channels of 128
    // controllers, pressure and pitch bend), which are not for automation.
    const auto& params = p->getParameters();
    ASSERT_EQ(params.size(), 43 + 16 * 130);
    EXPECT_EQ(params[0]->getName(100), "Autotune On");
    EXPECT_EQ(params[41]->getName(100), "Scratch Bars");
    EXPECT_EQ(params[42]->getName(100), "Bypass");
    for (int i = 0; i < 43; ++i)
        EXPECT_TRUE(params[i]->isAutomatable()) << i;
    for (int i = 43; i < params.size(); ++i)
        ASSERT_FALSE(params[i]->isAutomatable()) << params[i]->getName(100);
}

// Program changes 1 (REC) at chosen samples, at every block size: the loop's
// boundaries fall on those samples, and the output equals lumiro-render's
// with the same presses given as --at.
TEST(HostedMidiEdition, ProgramChangesPressAtTheirSamplesAsTheRenderToolDoes)
{
    const auto& script = midi_script::takeAndOverdub();
    const auto rendered = midi_script::renderWithTool(script.length, script.presses);
    ASSERT_EQ(rendered.size(), (size_t)script.length);
    ASSERT_EQ(midi_script::firstTakeMismatch(rendered, script.presses), -1);

    for (int block : {1, 64, 256, 441})
    {
        SCOPED_TRACE("block " + std::to_string(block));
        auto p = instantiateMidi(block);
        ASSERT_NE(p, nullptr);
        looperOnly(*p, block);
        const auto out = runHosted(
            *p, block, script.length,
            midi_script::pressesAs(script.presses, juce::MidiMessage::programChange(1, 0)));
        ASSERT_EQ(out.size(), rendered.size());
        EXPECT_EQ(midi_script::firstTakeMismatch(out, script.presses), -1);
        EXPECT_EQ(std::memcmp(out.data(), rendered.data(), out.size() * sizeof(float)), 0);
        p->releaseResources();
    }
}

// A note learnt for REC (restored with the project) presses at its sample;
// SysEx, even one that holds the bytes of a bound CC, presses nothing.
TEST(HostedMidiEdition, BoundNotesPressAtTheirSamplesAndSysExNever)
{
    const auto& script = midi_script::takeAndOverdub();
    auto p = instantiateMidi(256);
    ASSERT_NE(p, nullptr);
    restoreBindings(*p, "<FOOT_CONTROL version=\"1\"><FUNCTION name=\"REC\"><BINDING kind=\"note\" "
                        "number=\"36\" channel=\"10\"/></FUNCTION></FOOT_CONTROL>");
    looperOnly(*p, 256);

    auto events = midi_script::pressesAs(script.presses, juce::MidiMessage::noteOn(10, 36, 1.0f));
    const std::uint8_t sysex[] = {0xf0, 0xb0, 0x50, 0x7f, 0xf7};
    for (std::int64_t at = 500; at < script.length; at += 3001)
        events.push_back({at, juce::MidiMessage(sysex, (int)sizeof(sysex))});
    // The same note on another channel is not the binding.
    events.push_back({700, juce::MidiMessage::noteOn(1, 36, 1.0f)});

    const auto out = runHosted(*p, 256, script.length, events);
    EXPECT_EQ(midi_script::firstTakeMismatch(out, script.presses), -1);
    p->releaseResources();
}

// A CC reaches the plug-in as a point on its MIDI-mapping parameter, which
// the plug-in's wrapper turns back into a CC at the point's sample; this host
// puts the point at the block's start. A switch pedal acts from the next block.
TEST(HostedMidiEdition, ControllersArriveThroughTheMidiMappingParameters)
{
    auto p = instantiateMidi(256);
    ASSERT_NE(p, nullptr);
    looperOnly(*p, 256);
    const std::vector<midi_script::Event> events{
        {300, juce::MidiMessage::controllerEvent(1, 80, 127)}, // REC, in the block from 256
        {552, juce::MidiMessage::controllerEvent(1, 80, 0)},
        {4100, juce::MidiMessage::controllerEvent(1, 80, 127)}, // REC, in the block from 4096
        {4700, juce::MidiMessage::controllerEvent(1, 88, 127)}, // DELAY, in the block from 4608
    };
    const auto out = runHosted(*p, 256, 8192, events);
    p->releaseResources();

    // The take from 256 to 4096 plays under the input until the delay comes
    // in with the block after the DELAY pedal's.
    std::int64_t firstChange = -1;
    for (std::int64_t n = 0; n < (std::int64_t)out.size() && firstChange < 0; ++n)
    {
        float expected = midi_script::inputAt(n);
        if (n >= 4096)
            expected = midi_script::inputAt(256 + (n - 4096) % 3840) + expected;
        if (out[(size_t)n] != expected)
            firstChange = n;
    }
    EXPECT_EQ(firstChange, 4864);
}

// A host that deactivates and reactivates the plug-in at the same rate (a
// plug-in enable, a buffer size change) keeps the loop: playing, it goes on
// as if nothing happened; an open take closes where the audio stopped.
TEST(HostedMidiEdition, AReactivationAtTheSameRateKeepsTheLoop)
{
    const auto pc = juce::MidiMessage::programChange(1, 0);
    const auto runReactivated = [&](const std::vector<std::int64_t>& presses, std::int64_t length,
                                    std::int64_t reactivateAt)
    {
        auto p = instantiateMidi(256);
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return std::vector<float>{};
        looperOnly(*p, 256);
        std::int64_t done = 0;
        const auto out =
            midi_script::run(256, length, midi_script::pressesAs(presses, pc),
                             [&](juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                             {
                                 if (done == reactivateAt)
                                 {
                                     p->releaseResources();
                                     p->prepareToPlay(midi_script::rate, 512);
                                 }
                                 p->processBlock(buffer, midi);
                                 done += buffer.getNumSamples();
                             });
        p->releaseResources();
        return out;
    };

    // Playing, between the take and the overdub pass: the whole take and
    // overdub come out as without the reactivation.
    const auto& script = midi_script::takeAndOverdub();
    const auto playing = runReactivated(script.presses, script.length, 94 * 256);
    const auto uninterrupted = runReactivated(script.presses, script.length, -1);
    ASSERT_EQ(playing.size(), (size_t)script.length);
    EXPECT_EQ(midi_script::firstTakeMismatch(playing, script.presses), -1);
    EXPECT_EQ(std::memcmp(playing.data(), uninterrupted.data(), playing.size() * sizeof(float)), 0);

    // Recording since sample 1001, reactivated at 10240: a loop of 9239.
    const std::int64_t stop = 40 * 256, take = stop - 1001;
    const auto recording = runReactivated({1001}, 30000, stop);
    ASSERT_EQ(recording.size(), 30000u);
    std::int64_t firstMismatch = -1;
    for (std::int64_t n = 0; n < 30000 && firstMismatch < 0; ++n)
    {
        float expected = midi_script::inputAt(n);
        if (n >= stop)
            expected = midi_script::inputAt(1001 + (n - stop) % take) + expected;
        if (recording[(size_t)n] != expected)
            firstMismatch = n;
    }
    EXPECT_EQ(firstMismatch, -1);
}

// Reactivated at twice the rate, the loop plays at the same length in
// seconds: twice the samples, repeating exactly.
TEST(HostedMidiEdition, AReactivationAtAnotherRateKeepsTheLoopsLengthInSeconds)
{
    auto p = instantiateMidi(256);
    ASSERT_NE(p, nullptr);
    looperOnly(*p, 256);
    const std::vector<std::int64_t> presses{1001, 20011};
    midi_script::run(256, 20480,
                     midi_script::pressesAs(presses, juce::MidiMessage::programChange(1, 0)),
                     [&](juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                     { p->processBlock(buffer, midi); });
    p->releaseResources();
    p->prepareToPlay(2 * midi_script::rate, 512);

    const int length = 2 * (int)(presses[1] - presses[0]);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    while ((int)out.size() < 2 * length)
    {
        buffer.clear();
        p->processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
    }
    p->releaseResources();

    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.1f);
    EXPECT_EQ(std::memcmp(out.data(), out.data() + length, (size_t)length * sizeof(float)), 0);
    EXPECT_NE(std::memcmp(out.data(), out.data() + length - 1, (size_t)length * sizeof(float)), 0);
}

// With the editor's parameters, MIDI and presses flowing, the whole process
// call touches no heap once the first block has run.
TEST(HostedMidiEdition, TheProcessCallNeverAllocatesWhileMidiArrives)
{
    if (!allocation_counter::isAvailable())
        GTEST_SKIP() << "allocation counting is compiled out in sanitizer builds";

    auto p = instantiateMidi(512);
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(midi_script::rate, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    p->processBlock(buffer, midi); // the first block may still set things up

    // On an audio thread of its own, as in a host: a switch pedal's change
    // then reaches the host through the process call's output. The first
    // round, uncounted, lets this host's own event list and list of changed
    // parameters grow to their sizes.
    const std::uint8_t sysex[] = {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7};
    std::size_t total = 0;
    std::thread audio(
        [&]
        {
            for (int round = -1; round < 32; ++round)
            {
                midi.clear();
                midi.addEvent(juce::MidiMessage::programChange(1, round < 0 ? 4 : round % 10), 3);
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 100);
                midi.addEvent(juce::MidiMessage::noteOff(1, 60), 200);
                midi.addEvent(sysex, (int)sizeof(sysex), 300);
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 80 + (round + 10) % 10,
                                                                 round < 0 ? 0 : 127 * (round % 2)),
                              400);
                allocation_counter::Scope scope;
                p->processBlock(buffer, midi);
                const auto counts = scope.counts();
                if (round >= 0)
                    total += counts.allocations + counts.frees;
            }
        });
    audio.join();
    EXPECT_EQ(total, 0u);
    p->releaseResources();
}

namespace
{
std::unique_ptr<juce::AudioPluginInstance> instantiateStation()
{
    return hosted::instantiate(hosted::bundle("LUMIRO_VST3_BUNDLE", LUMIRO_VST3_BUNDLE));
}
} // namespace

// A project saved with either plug-in opens in the other: the parameters come
// back, the MIDI edition's bindings survive its own round trip, and the
// station ignores them.
TEST(HostedMidiEdition, EitherPluginOpensTheOthersProject)
{
    auto midi = instantiateMidi();
    auto station = instantiateStation();
    ASSERT_NE(midi, nullptr);
    ASSERT_NE(station, nullptr);
    restoreBindings(*midi, "<FOOT_CONTROL version=\"1\"><FUNCTION name=\"STOP\"><BINDING "
                           "kind=\"note\" number=\"50\" channel=\"0\"/></FUNCTION></FOOT_CONTROL>");
    parameterNamed(*midi, "Delay Time")->setValueNotifyingHost(0.8f);
    const auto time = parameterNamed(*midi, "Delay Time")->getCurrentValueAsText();

    juce::MemoryBlock fromMidi;
    midi->getStateInformation(fromMidi);
    station->setStateInformation(fromMidi.getData(), (int)fromMidi.getSize());
    EXPECT_EQ(parameterNamed(*station, "Delay Time")->getCurrentValueAsText(), time);

    // The bindings come back in a fresh MIDI edition: note 50 is STOP now.
    auto again = instantiateMidi(256);
    ASSERT_NE(again, nullptr);
    again->setStateInformation(fromMidi.getData(), (int)fromMidi.getSize());
    juce::MemoryBlock reloaded;
    again->getStateInformation(reloaded);
    const auto part = componentPart(reloaded);
    const std::string bytes(static_cast<const char*>(part.getData()), part.getSize());
    EXPECT_NE(bytes.find("name=\"STOP\"><BINDING kind=\"note\" number=\"50\""), std::string::npos);

    // And the station's project opens in the MIDI edition.
    parameterNamed(*station, "Delay Time")->setValueNotifyingHost(0.3f);
    const auto stationTime = parameterNamed(*station, "Delay Time")->getCurrentValueAsText();
    juce::MemoryBlock fromStation;
    station->getStateInformation(fromStation);
    again->setStateInformation(fromStation.getData(), (int)fromStation.getSize());
    EXPECT_EQ(parameterNamed(*again, "Delay Time")->getCurrentValueAsText(), stationTime);
}

} // namespace lumiro
