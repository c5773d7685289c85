#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/ReliabilityRig.h"
#include "host/MidiEditionScript.h"
#include "plugin/StateFrames.h"
#include "support/ProcessorRig.h"
#include "support/StateBlobs.h"

namespace lumiro
{
// The MIDI edition in-process: pedal events press the looper at their own
// samples and flip effect switches from the next block, junk presses nothing,
// and its state carries the bindings without disturbing the station's.
namespace
{
constexpr double rate = midi_script::rate;
using TimedMidi = midi_script::Event;

// A processor with only the looper at work (every stage off) and the looper
// waiting for its memory, as in an offline render.
struct Rig
{
    explicit Rig(Edition edition) : processor(edition)
    {
        rig::setLayout(processor, 2);
        processor.prepareToPlay(rate, 512);
        processor.looperPort().setNonRealtime(true);
        for (const auto& id : rig::stageSwitches())
            rig::set(processor, id, 0.0f);
    }

    // Runs `length` samples of the script's ramp in blocks of `block`, with
    // `events` at their samples, and REC posted to the looper directly at
    // `posts`. Returns channel 0 of the output.
    std::vector<float> run(int block, std::int64_t length, const std::vector<TimedMidi>& events,
                           const std::vector<std::int64_t>& posts = {})
    {
        std::int64_t start = 0;
        return midi_script::run(block, length, events,
                                [&](juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                                {
                                    const int n = buffer.getNumSamples();
                                    for (auto p : posts)
                                        if (p >= start && p < start + n)
                                            processor.looperPort().post(LoopCommand::record,
                                                                        (int)(p - start));
                                    processor.processBlock(buffer, midi);
                                    start += n;
                                });
    }

    LumiroLooperProcessor processor;
};

using processor_rig::rawValue;
constexpr auto& stateOf = processor_rig::savedState;
} // namespace

TEST(MidiEdition, IsTheStationWithAMidiInputAndItsOwnName)
{
    LumiroLooperProcessor station(Edition::station), midi(Edition::midi);
    EXPECT_FALSE(station.acceptsMidi());
    EXPECT_TRUE(midi.acceptsMidi());
    EXPECT_EQ(station.getName(), "Lumiro Looper Station");
    EXPECT_EQ(midi.getName(), "Lumiro Looper Station MIDI");
    EXPECT_EQ(station.getPedals(), nullptr);
    ASSERT_NE(midi.getPedals(), nullptr);

    ASSERT_EQ(midi.getParameters().size(), station.getParameters().size());
    for (int i = 0; i < station.getParameters().size(); ++i)
    {
        const auto* a = dynamic_cast<juce::RangedAudioParameter*>(station.getParameters()[i]);
        const auto* b = dynamic_cast<juce::RangedAudioParameter*>(midi.getParameters()[i]);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(a->getParameterID(), b->getParameterID());
        EXPECT_EQ(a->getDefaultValue(), b->getDefaultValue());
    }
}

// The take from the first press to the second, then an overdub pass from the
// third to the fourth: at every block size the loop is exactly the distance
// between the pedal presses, and the output is the station's with the same
// presses posted to its looper at the same samples.
TEST(MidiEdition, PedalPressesLandOnTheirOwnSamplesAtEveryBlockSize)
{
    const std::vector<std::int64_t> presses{1001, 20011, 26000, 31999};
    const std::int64_t length = 60000;

    Rig reference(Edition::station);
    const auto expected = reference.run(512, length, {}, presses);
    ASSERT_EQ(reference.processor.looperPort().getLoopLength(), presses[1] - presses[0]);
    ASSERT_EQ(reference.processor.looperPort().getNumLayers(), 2);

    for (int block : {1, 64, 256, 441})
    {
        SCOPED_TRACE("block " + std::to_string(block));
        Rig rig(Edition::midi);
        const auto out = rig.run(
            block, length,
            midi_script::pressesAs(presses, juce::MidiMessage::controllerEvent(1, 80, 127)));
        EXPECT_EQ(rig.processor.looperPort().getLoopLength(), presses[1] - presses[0]);
        EXPECT_EQ(rig.processor.looperPort().getNumLayers(), 2);
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
    }
}

// Every transport pedal, as notes, program changes and CCs on any channel.
TEST(MidiEdition, EveryKindOfDefaultPedalDrivesTheTransport)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage rec, stop, undo, clear;
    };
    const Case cases[] = {
        {"switch CCs", juce::MidiMessage::controllerEvent(3, 80, 127),
         juce::MidiMessage::controllerEvent(3, 81, 127),
         juce::MidiMessage::controllerEvent(3, 82, 127),
         juce::MidiMessage::controllerEvent(3, 83, 127)},
        {"pedal jacks", juce::MidiMessage::controllerEvent(16, 64, 127),
         juce::MidiMessage::controllerEvent(16, 65, 127),
         juce::MidiMessage::controllerEvent(16, 66, 127),
         juce::MidiMessage::controllerEvent(16, 67, 127)},
        {"program changes", juce::MidiMessage::programChange(1, 0),
         juce::MidiMessage::programChange(1, 1), juce::MidiMessage::programChange(1, 2),
         juce::MidiMessage::programChange(1, 3)},
    };
    // A press, and for a CC switch its release 20 samples later.
    auto presses = [](std::vector<TimedMidi> events)
    {
        std::vector<TimedMidi> all;
        for (const auto& e : events)
        {
            all.push_back(e);
            if (e.message.isController())
                all.push_back({e.sample + 20,
                               juce::MidiMessage::controllerEvent(
                                   e.message.getChannel(), e.message.getControllerNumber(), 0)});
        }
        return all;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(Edition::midi);
        rig.run(256, 8192, presses({{100, c.rec}, {4100, c.rec}}));
        EXPECT_EQ(rig.processor.looperPort().getLoopState(), LoopState::playing);
        EXPECT_EQ(rig.processor.looperPort().getLoopLength(), 4000);
        rig.run(256, 512, presses({{10, c.stop}}));
        EXPECT_EQ(rig.processor.looperPort().getLoopState(), LoopState::stopped);
        rig.run(256, 512, presses({{10, c.undo}}));
        EXPECT_EQ(rig.processor.looperPort().getNumLayers(), 0);
        rig.run(256, 1024, presses({{10, c.rec}, {300, c.rec}}));
        EXPECT_EQ(rig.processor.looperPort().getLoopState(), LoopState::playing);
        rig.run(256, 512, presses({{10, c.clear}}));
        EXPECT_EQ(rig.processor.looperPort().getLoopState(), LoopState::idle);
    }
}

// A switch pedal pressed inside block k flips the stage's parameter after
// block k: the stage runs from block k + 1, and the host reads the new value.
TEST(MidiEdition, SwitchPedalsActFromTheNextBlock)
{
    Rig rig(Edition::midi);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;

    midi.addEvent(juce::MidiMessage::controllerEvent(1, 88, 127), 200); // DELAY
    rig.processor.processBlock(buffer, midi);
    EXPECT_EQ(rawValue(rig.processor, "dlOn"), 1.0f);
    EXPECT_EQ(rig.processor.apvts.getParameter("dlOn")->getValue(), 1.0f);

    // Two presses in one block cancel out; a press of another switch and
    // one of this one in the same block act independently.
    midi.clear();
    midi.addEvent(juce::MidiMessage::programChange(1, 4), 3);  // AUTOTUNE
    midi.addEvent(juce::MidiMessage::programChange(1, 4), 90); // AUTOTUNE again
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 88, 0), 100);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 88, 127), 101); // DELAY off
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 89, 127), 102); // SCRATCH on
    rig.processor.processBlock(buffer, midi);
    EXPECT_EQ(rawValue(rig.processor, "atOn"), 0.0f);
    EXPECT_EQ(rawValue(rig.processor, "dlOn"), 0.0f);
    EXPECT_EQ(rawValue(rig.processor, "scOn"), 1.0f);
}

// What a MIDI cable or a host can send besides pedals: none of it presses
// anything, and the processor takes all of it.
TEST(MidiEdition, JunkMidiPressesNothing)
{
    Rig rig(Edition::midi);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;

    const std::vector<std::vector<std::uint8_t>> junk{
        {0x50, 0x7f},                   // running status: data bytes alone
        {0xb0, 0x50},                   // a CC cut off before its value
        {0xc0},                         // a program change without its number
        {0x90, 0x3c, 0x00},             // note-on with velocity 0
        {0x80, 0x3c, 0x7f},             // note-off
        {0xb5, 0x50, 0x00},             // CC 80 released first: no press
        {0xe0, 0x00, 0x7f},             // pitch bend
        {0xd0, 0x7f},                   // channel pressure
        {0xf8},                         // clock
        {0xff},                         // reset
        {0xf0, 0xb0, 0x50, 0x7f, 0xf7}, // a CC 80 hidden in SysEx
        {0xf0, 0x7e, 0x7f, 0x06, 0x01}, // SysEx never closed
        {0xb0, 0x07, 0x7f},             // an unbound CC
        {0xb0, 0x7b, 0x7f},             // all notes off
    };
    for (int round = 0; round < 16; ++round)
    {
        midi.clear();
        int at = 0;
        for (const auto& bytes : junk)
            midi.addEvent(bytes.data(), (int)bytes.size(), at++ * 7 + round);
        rig.processor.processBlock(buffer, midi);
    }
    EXPECT_EQ(rig.processor.looperPort().getLoopState(), LoopState::idle);
    for (const auto& id : rig::stageSwitches())
        EXPECT_EQ(rawValue(rig.processor, id.c_str()), 0.0f) << id;
}

TEST(MidiEdition, PedalsNeverTouchTheHeapOnTheAudioThread)
{
    if (!allocation_counter::isAvailable())
        GTEST_SKIP() << "allocation counting is compiled out in sanitizer builds";

    Rig rig(Edition::midi);
    rig.processor.looperPort().setNonRealtime(false);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    const std::uint8_t sysex[] = {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7};

    // A first block, which may still size what the stages use lazily.
    rig.processor.processBlock(buffer, midi);

    allocation_counter::Counts counts;
    std::int64_t t = 0;
    for (int round = 0; round < 40; ++round)
    {
        midi.clear();
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 80 + round % 10, 127), 5);
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 80 + round % 10, 0), 50);
        midi.addEvent(juce::MidiMessage::programChange(2, round % 12), 60);
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 70);
        midi.addEvent(sysex, (int)sizeof(sysex), 80);
        rig::fillVoice(buffer, rate, t);
        allocation_counter::Scope scope;
        rig.processor.processBlock(buffer, midi);
        const auto c = scope.counts();
        counts.allocations += c.allocations;
        counts.frees += c.frees;
    }
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
}

// ------------------------------------------------------------ saved state

TEST(MidiEditionState, BindingsComeBackWithTheParameters)
{
    LumiroLooperProcessor source(Edition::midi);
    rig::set(source, "dlTime", 432.0f);
    auto& feet = *source.getPedals();
    feet.clearBindings(FootFunction::rec);
    ASSERT_TRUE(feet.addBinding(FootFunction::rec, MidiBinding::note(36, 10)));
    feet.setControllerBehaviour(FootFunction::delay, MidiBinding::CcMode::toggle, 30);
    const auto saved = stateOf(source);

    LumiroLooperProcessor target(Edition::midi);
    target.setStateInformation(saved.getData(), (int)saved.getSize());
    EXPECT_EQ(rawValue(target, "dlTime"), 432.0f);
    EXPECT_TRUE(target.getPedals()->getTable() == feet.getTable());
    EXPECT_EQ(stateOf(target), saved);
}

// Either plug-in reads the other's parameters; the station ignores the
// bindings, and the MIDI edition's parameter frame is the station's, byte
// for byte.
TEST(MidiEditionState, EitherPluginLoadsTheOthersState)
{
    LumiroLooperProcessor station(Edition::station), midi(Edition::midi);
    for (auto* p : {&station, &midi})
    {
        rig::set(*p, "dlTime", 432.0f);
        rig::set(*p, "atKey", 5.0f);
    }
    midi.getPedals()->clearBindings(FootFunction::clear);
    const auto stationState = stateOf(station);
    const auto midiState = stateOf(midi);
    ASSERT_GT(midiState.getSize(), stationState.getSize());
    EXPECT_EQ(std::memcmp(midiState.getData(), stationState.getData(), stationState.getSize()), 0);

    LumiroLooperProcessor stationReader(Edition::station);
    stationReader.setStateInformation(midiState.getData(), (int)midiState.getSize());
    EXPECT_EQ(stateOf(stationReader), stationState);

    LumiroLooperProcessor midiReader(Edition::midi);
    midiReader.getPedals()->clearBindings(FootFunction::undo);
    const auto bindingsBefore = midiReader.getPedals()->getTable();
    midiReader.setStateInformation(stationState.getData(), (int)stationState.getSize());
    EXPECT_EQ(rawValue(midiReader, "dlTime"), 432.0f);
    EXPECT_EQ(rawValue(midiReader, "atKey"), 5.0f);
    EXPECT_TRUE(midiReader.getPedals()->getTable() == bindingsBefore);
}

// A pedals frame that is cut short, lies about its length, nests too deep or
// is not XML leaves the bindings alone; the parameters still load.
TEST(MidiEditionState, DamagedBindingsAreIgnored)
{
    LumiroLooperProcessor source(Edition::midi);
    rig::set(source, "dlTime", 432.0f);
    const auto good = stateOf(source);
    const auto* bytes = static_cast<const char*>(good.getData());
    // The parameters' frame: magic, length, text and its terminating zero.
    const auto frameStart = (size_t)juce::ByteOrder::littleEndianInt(bytes + 4) + 9;

    auto withFrame = [&](juce::uint32 magic, size_t length, const std::string& text)
    {
        return state_blobs::withPedals(juce::MemoryBlock(bytes, frameStart), text,
                                       {magic, (juce::int64)length});
    };
    const std::string rec = "<FOOT_CONTROL><FUNCTION name=\"REC\"><BINDING kind=\"note\" "
                            "number=\"1\"/></FUNCTION></FOOT_CONTROL>";
    const std::string deep = "<FOOT_CONTROL><FUNCTION name=\"REC\"><X><BINDING kind=\"note\" "
                             "number=\"1\"/></X></FUNCTION></FOOT_CONTROL>";
    const auto n = rec.size();
    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
    };
    const Case cases[] = {
        {"cut short", juce::MemoryBlock(good.getData(), good.getSize() - 10)},
        {"length beyond the end", withFrame(state_frames::pedalsMagic, n + 1, rec)},
        {"length zero", withFrame(state_frames::pedalsMagic, 0, rec)},
        {"wrong magic", withFrame(0x12345678, n, rec)},
        {"too deep", withFrame(state_frames::pedalsMagic, deep.size(), deep)},
        {"not XML", withFrame(state_frames::pedalsMagic, 5, "<<<<<")},
        {"invalid UTF-8", withFrame(state_frames::pedalsMagic, 2, "\xc3")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LumiroLooperProcessor target(Edition::midi);
        const auto before = target.getPedals()->getTable();
        target.setStateInformation(c.state.getData(), (int)c.state.getSize());
        EXPECT_EQ(rawValue(target, "dlTime"), 432.0f);
        EXPECT_TRUE(target.getPedals()->getTable() == before);
    }

    // The same frame, whole, is read.
    LumiroLooperProcessor target(Edition::midi);
    const auto whole = withFrame(state_frames::pedalsMagic, n, rec);
    target.setStateInformation(whole.getData(), (int)whole.getSize());
    EXPECT_EQ(target.getPedals()->getBindings(FootFunction::rec),
              std::vector<MidiBinding>{MidiBinding::note(1)});
}

} // namespace lumiro
