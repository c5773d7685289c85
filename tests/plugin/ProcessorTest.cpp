/*
 * Drives the processor through the calls a host makes: listing parameters, asking about layouts,
 * saving and restoring state, reading the play head and processing blocks. Expected results mostly
 * sit in tables, whose rows run under a SCOPED_TRACE that names the failing one. Parameter values
 * go in and out through the helpers of processor_rig, in plain units and not normalised ones. The
 * audio tests call prepareToPlay before the first block and compare samples bit for bit, since
 * processBlock overwrites the buffer it is given.
 */
#include <gtest/gtest.h>

#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "footcontrol/EffectChain.h"
#include "plugin/LumiroLooperProcessor.h"
#include "plugin/StateFrames.h"
#include "support/FakePlayHead.h"
#include "support/ProcessorRig.h"
#include "support/Signals.h"
#include "support/StateBlobs.h"

namespace lumiro
{
namespace
{
// For a choice parameter the default is the index into its list, held as a float: scMode 2 is
// Pattern and dlDiv 1 is 1/8.
struct ParamSpec
{
    const char* id;
    const char* name;
    float defaultValue;
};

// Every parameter as the host lists it, with the raw value of a fresh instance.
const ParamSpec expectedParams[] = {
    {"atOn", "Autotune On", 0},
    {"atKey", "Key", 0},
    {"atScale", "Scale", 0},
    {"atSpeed", "Retune Speed", 0.7f},
    {"atMix", "Tune Mix", 1},
    {"dlOn", "Delay On", 1},
    {"dlTime", "Delay Time", 350},
    {"dlFb", "Feedback", 0.4f},
    {"dlMix", "Delay Mix", 0.35f},
    {"dlMode", "Delay Mode", 0},
    {"dlSync", "Delay Sync", 0},
    {"dlDiv", "Delay Div", 1},
    {"loopSync", "Loop Sync", 0},
    {"loopBars", "Loop Bars", 0},
    {"octOn", "Octave On", 0},
    {"octLvl", "Octave Level", 0.8f},
    {"octDry", "Octave Dry", 1},
    {"octRange", "Octave Range", 1},
    {"octTone", "Octave Tone", 0.45f},
    {"octSens", "Octave Sens", 0.5f},
    {"octGate", "Octave Gate", -55},
    {"fzOn", "Filterz On", 0},
    {"fzPreset", "Filterz Preset", 1},
    {"fzMix", "Filterz Mix", 1},
    {"fzDrive", "Filterz Drive", 0.3f},
    {"fzColour", "Filterz Colour", 0.5f},
    {"fzMotion", "Filterz Motion", 0.4f},
    {"vcOn", "Vocoder On", 0},
    {"vcMix", "Vocoder Mix", 1},
    {"vcDry", "Vocoder Dry", 0.15f},
    {"vcCarrier", "Vocoder Carrier", 0},
    {"vcBright", "Vocoder Bright", 0.5f},
    {"vcBreath", "Vocoder Breath", 0.35f},
    {"vcGlide", "Vocoder Glide", 0.3f},
    {"scOn", "Scratch On", 0},
    {"scMode", "Scratch Mode", 2},
    {"scPattern", "Scratch Pattern", 1},
    {"scJog", "Scratch Jog", 0},
    {"scFader", "Scratch Fader", 1},
    {"scDepth", "Scratch Depth", 0.5f},
    {"scDry", "Scratch Dry", 0},
    {"scBars", "Scratch Bars", 1},
};

using processor_rig::rawValue;
// References bound to the rig's own functions, so the tests get short names without a second
// implementation that could drift from the first.
constexpr auto& setRaw = processor_rig::setValue;
constexpr auto& saveState = processor_rig::savedState;

} // namespace

// One index walks the host's list, the expected table and parameterIDs together, so a parameter
// that is added, removed or moved in just one of them fails here.
TEST(Parameters, HostSeesFortyTwoInTableOrderWithNamesAndDefaults)
{
    LumiroLooperProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 42);
    // Both sizes are asserted before the loop because it indexes the two lists up to 41.
    ASSERT_EQ(std::size(expectedParams), 42u);

    for (int i = 0; i < 42; ++i)
    {
        const auto& e = expectedParams[i];
        SCOPED_TRACE(e.id);
        auto* withId = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        // The host's list holds base class pointers. The ID is not reachable through them, and the
        // assertion stops the test before a failed cast is dereferenced.
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), e.id);
        EXPECT_EQ(withId->getName(100), e.name);
        EXPECT_EQ(withId->getVersionHint(), 1);
        EXPECT_EQ(withId->getLabel(), "");
        EXPECT_FLOAT_EQ(rawValue(p, e.id), e.defaultValue);
        EXPECT_EQ(juce::String(LumiroLooperProcessor::parameterIDs[(size_t)i]), e.id);
    }
}

TEST(Parameters, RangesStepsAndChoices)
{
    LumiroLooperProcessor p;
    auto range = [&](const char* id) { return p.apvts.getParameterRange(id); };

    EXPECT_FLOAT_EQ(range("dlTime").start, 20.0f);
    EXPECT_FLOAT_EQ(range("dlTime").end, 2000.0f);
    EXPECT_FLOAT_EQ(range("dlTime").interval, 1.0f);
    // A skew below 1 gives the short times more of the control's travel: the halfway position maps
    // to 20 + 1980 * 0.5^(1/0.4), about 370, where a linear range would give 1010.
    EXPECT_FLOAT_EQ(range("dlTime").skew, 0.4f);
    EXPECT_FALSE(range("dlTime").symmetricSkew);
    EXPECT_FLOAT_EQ(range("dlFb").end, 0.95f);
    EXPECT_FLOAT_EQ(range("octGate").start, -80.0f);
    EXPECT_FLOAT_EQ(range("octGate").end, -20.0f);
    EXPECT_FLOAT_EQ(range("octGate").interval, 0.1f);
    EXPECT_FLOAT_EQ(range("scJog").start, -1.0f);
    EXPECT_FLOAT_EQ(range("atSpeed").interval, 0.001f);

    // Joining the entries pins their number, order and spelling in one comparison. Order matters
    // most, because a choice is stored as its index: with an entry inserted at the front, an old
    // value of 1 would select a different text.
    auto choices = [&](const char* id)
    { return dynamic_cast<juce::AudioParameterChoice*>(p.apvts.getParameter(id))->choices; };
    EXPECT_EQ(choices("atKey").joinIntoString(","), "C,C#,D,D#,E,F,F#,G,G#,A,A#,B");
    EXPECT_EQ(choices("dlDiv").joinIntoString(","), "1/4,1/8,1/8.,1/8T,1/16,1/4.,1/2");
    EXPECT_EQ(choices("loopBars").joinIntoString(","), "Nearest,1 Bar,2 Bars,4 Bars,8 Bars");
    EXPECT_EQ(choices("fzPreset").joinIntoString(","),
              "Overdrive,Telephone,Whale/Ethereal,Through-Wall,Underwater,Megaphone,Radio DJ");
    EXPECT_EQ(choices("scPattern").joinIntoString(","),
              "Manual,Baby,Chirp,Transformer,Flare,Scribble");
    EXPECT_EQ(choices("scBars").joinIntoString(","), "1/2,1 Bar,2 Bars,4 Bars");
    EXPECT_EQ(choices("dlMode").joinIntoString(","), "Digital,Analog,Tape,Reverse");
    EXPECT_EQ(choices("vcCarrier").joinIntoString(","), "Saw,Square,Saw+Sub");
    EXPECT_EQ(choices("scMode").joinIntoString(","), "Play-through,Live,Pattern");
}

// Steps are counted from the start of the range. For octGate, -79.94 lies 0.6 steps above -80 and
// rounds up to -79.9; for dlTime, 20.6 becomes 21. The dlFb row shows that a value past the end is
// limited to the end, 0.95.
TEST(Parameters, ValuesBetweenStepsSnapToTheNearestStep)
{
    struct Case
    {
        const char* id;
        float set;
        float expected;
    };
    const Case cases[] = {
        {"dlTime", 350.4f, 350.0f},   {"dlTime", 20.6f, 21.0f},     {"octGate", -55.04f, -55.0f},
        {"octGate", -79.94f, -79.9f}, {"atSpeed", 0.3334f, 0.333f}, {"scJog", -0.2506f, -0.251f},
        {"dlFb", 2.0f, 0.95f},
    };
    LumiroLooperProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " " + juce::String(c.set));
        setRaw(p, c.id, c.set);
        // The tolerance is a tenth of the finest step checked here, 0.001, so landing on a
        // neighbouring step still fails.
        EXPECT_NEAR(rawValue(p, c.id), c.expected, 1e-4f);
    }
}

TEST(Processor, IdentityProgramsAndTail)
{
    LumiroLooperProcessor p;
    EXPECT_EQ(p.getName(), "Lumiro Looper Station");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 2.5);
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // With a single program, selecting index 3 has to be ignored and the current program stays 0.
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.tapTempo().getLastPressMs(), 0.0);

    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p.getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

// The first bus in each direction decides, and both must be mono or both stereo. The row with
// extra buses is accepted although its second buses do not match each other. A disabled bus is an
// entry with no channels, while no bus is an empty list, so the two are separate rows and both are
// refused.
TEST(Processor, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        juce::Array<Set> in, out;
        bool accepted;
    };
    const Case cases[] = {
        {"mono to mono", {Set::mono()}, {Set::mono()}, true},
        {"stereo to stereo", {Set::stereo()}, {Set::stereo()}, true},
        {"stereo to stereo, extra buses ignored",
         {Set::stereo(), Set::quadraphonic()},
         {Set::stereo(), Set::mono()},
         true},
        {"disabled input, stereo out", {Set::disabled()}, {Set::stereo()}, false},
        {"no input bus, stereo out", {}, {Set::stereo()}, false},
        {"mono to stereo", {Set::mono()}, {Set::stereo()}, false},
        {"stereo to mono", {Set::stereo()}, {Set::mono()}, false},
        {"surround", {Set::create5point1()}, {Set::create5point1()}, false},
        {"no buses", {}, {}, false},
    };
    LumiroLooperProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.in;
        layout.outputBuses = c.out;
        EXPECT_EQ(p.isBusesLayoutSupported(layout), c.accepted);
    }
}

// A host rendering offline says so (a VST3 offline process mode, an LV2
// free-wheeling port): a press then waits for its memory, so the render does
// not depend on how busy the machine is. In real time the first take's memory
// is always late, and what is played meanwhile is staged.
TEST(Processor, AHostsOfflineFlagReachesTheLooper)
{
    // The flag is set before prepareToPlay, and one silent block runs before the press. The loop
    // state is read after the block that follows the post. Both modes must report recording by
    // then; they differ in whether the looper is still waiting for memory.
    for (const bool offline : {false, true})
    {
        SCOPED_TRACE(offline ? "offline" : "real time");
        LumiroLooperProcessor p;
        p.setNonRealtime(offline);
        p.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> block(2, 512);
        block.clear();
        juce::MidiBuffer midi;
        p.processBlock(block, midi);
        ASSERT_TRUE(p.looperPort().post(LoopCommand::record, 100));
        p.processBlock(block, midi);
        EXPECT_EQ(p.looperPort().getLoopState(), LoopState::recording);
        EXPECT_EQ(p.looperPort().waitingForMemory(), !offline);
    }
}

// The blob is four magic bytes, the text length as a little-endian 32-bit number, the text and one
// zero byte. That is 9 bytes around the text, so a blob of 109 bytes stores the length 100.
TEST(State, BlobLayoutAndRoundTrip)
{
    LumiroLooperProcessor source;
    setRaw(source, "dlTime", 777.0f);
    setRaw(source, "fzPreset", 4.0f);
    setRaw(source, "octGate", -33.3f);
    setRaw(source, "scOn", 1.0f);
    setRaw(source, "dlOn", 0.0f);

    const auto blob = saveState(source);
    // More than 9 bytes are needed for the header reads below to stay inside the block and for the
    // size minus 9 not to wrap around.
    ASSERT_GT(blob.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*>(blob.getData());
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), (juce::uint32)blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    // The string is built without a length, so it ends at the zero byte that closes the blob.
    const juce::String text(reinterpret_cast<const char*>(bytes + 8));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"));
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.contains("<PARAM id=\"dlTime\" value=\"777.0\"/>"));

    LumiroLooperProcessor target;
    target.setStateInformation(blob.getData(), (int)blob.getSize());
    // Walking every ID also covers the parameters left at their defaults, so a restore that
    // disturbs one of those is noticed too.
    for (const auto* id : LumiroLooperProcessor::parameterIDs)
    {
        SCOPED_TRACE(id);
        EXPECT_FLOAT_EQ(rawValue(target, id), rawValue(source, id));
    }
}

// The dlTime values tell the possible outcomes apart: 123 means it was left alone, 350 that it
// fell back to its default, and 1000 that the blob was loaded after all.
TEST(State, RestoreFailuresLeaveEveryParameterAsItWas)
{
    LumiroLooperProcessor reference;
    setRaw(reference, "dlTime", 1000.0f);
    const auto good = saveState(reference);

    // One changed byte in an otherwise loadable blob, so the magic is the sole reason to refuse
    // it.
    auto withMagic = good;
    static_cast<unsigned char*>(withMagic.getData())[0] = 0x57;

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    // The eight-byte row ends right after the header, with no text at all. The length 0xffffffff
    // is -1 when read as a signed 32-bit number, which is why its row is called negative.
    const Case cases[] = {
        {"empty", {}},
        {"eight bytes", juce::MemoryBlock(good.getData(), 8)},
        {"wrong magic", withMagic},
        {"length zero", state_blobs::parameters("<PARAMS/>", {state_frames::parametersMagic, 0})},
        {"negative length",
         state_blobs::parameters("<PARAMS/>", {state_frames::parametersMagic, 0xffffffffu})},
        {"not XML", state_blobs::parameters("this is not xml")},
        {"truncated XML", state_blobs::parameters("<PARAMS><PARAM id=\"dlTime\" val")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new processor for each row keeps a wrongly accepted blob from affecting the rows after
        // it.
        LumiroLooperProcessor p;
        setRaw(p, "dlTime", 123.0f);
        setRaw(p, "fzPreset", 5.0f);
        p.setStateInformation(c.blob.getData(), (int)c.blob.getSize());
        EXPECT_FLOAT_EQ(rawValue(p, "dlTime"), 123.0f);
        EXPECT_FLOAT_EQ(rawValue(p, "fzPreset"), 5.0f);
    }
}

// Unlike the refused blobs above, these parse, and a parsed blob replaces the whole state instead
// of being merged into the current values.
TEST(State, PartialForeignAndOverlongBlobs)
{
    {
        // dlTime is moved off its default first. It has no entry in the blob, so it must end at
        // 350 and not at 123.
        SCOPED_TRACE("missing children return to defaults");
        LumiroLooperProcessor p;
        setRaw(p, "dlTime", 123.0f);
        setRaw(p, "fzPreset", 5.0f);
        const auto blob =
            state_blobs::parameters("<PARAMS><PARAM id=\"fzPreset\" value=\"3\"/></PARAMS>");
        p.setStateInformation(blob.getData(), (int)blob.getSize());
        EXPECT_FLOAT_EQ(rawValue(p, "fzPreset"), 3.0f);
        EXPECT_FLOAT_EQ(rawValue(p, "dlTime"), 350.0f);
    }
    {
        // Here the state differs from a preset file, where another root is refused. dlMix is taken
        // from the blob, and atSpeed, which it does not mention, returns to 0.7.
        SCOPED_TRACE("another root element is matched by ids alone");
        LumiroLooperProcessor p;
        setRaw(p, "atSpeed", 0.1f);
        const auto blob =
            state_blobs::parameters("<OTHER><PARAM id=\"dlMix\" value=\"0.9\"/></OTHER>");
        p.setStateInformation(blob.getData(), (int)blob.getSize());
        EXPECT_FLOAT_EQ(rawValue(p, "dlMix"), 0.9f);
        EXPECT_FLOAT_EQ(rawValue(p, "atSpeed"), 0.7f);
    }
    {
        // The header claims 100000 bytes for a text far shorter than that. The read has to stop at
        // the end of the block and still yield the setting.
        SCOPED_TRACE("a length field beyond the data is cut to the data");
        LumiroLooperProcessor p;
        const auto blob =
            state_blobs::parameters("<PARAMS><PARAM id=\"dlTime\" value=\"500\"/></PARAMS>",
                                    {state_frames::parametersMagic, 100000});
        p.setStateInformation(blob.getData(), (int)blob.getSize());
        EXPECT_FLOAT_EQ(rawValue(p, "dlTime"), 500.0f);
    }
}

// Tempo and signature fall back independently: a tempo of 0 with 6/8 gives 120 and keeps 6/8. The
// signature falls back as a pair, so 3/0 becomes 4/4 and not 3/4. A tempo has to be above zero to
// count.
TEST(HostTimingFromPlayHead, FallsBackToOneTwentyInFourFour)
{
    using TS = juce::AudioPlayHead::TimeSignature;
    struct Case
    {
        const char* what;
        bool hasPlayHead;
        bool hasPosition;
        juce::Optional<double> bpm;
        juce::Optional<TS> sig;
        double expectedBpm;
        int expectedNum, expectedDen;
    };
    const Case cases[] = {
        {"no play head", false, false, {}, {}, 120.0, 4, 4},
        {"no position", true, false, {}, {}, 120.0, 4, 4},
        {"empty position", true, true, {}, {}, 120.0, 4, 4},
        {"tempo and signature", true, true, 93.5, TS{7, 8}, 93.5, 7, 8},
        {"tempo without signature", true, true, 140.0, {}, 140.0, 4, 4},
        {"signature without tempo", true, true, {}, TS{3, 4}, 120.0, 3, 4},
        {"tempo zero", true, true, 0.0, TS{6, 8}, 120.0, 6, 8},
        {"negative tempo", true, true, -60.0, TS{5, 4}, 120.0, 5, 4},
        {"denominator zero counts as no signature", true, true, 100.0, TS{3, 0}, 100.0, 4, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without hasPosition the fake keeps its initial position, which stands for a host that
        // has a play head but reports nothing from it.
        play_head::Fake head;
        if (c.hasPosition)
            head.position = play_head::position(c.bpm, c.sig);
        const auto t = LumiroLooperProcessor::readHostTiming(c.hasPlayHead ? &head : nullptr);
        EXPECT_DOUBLE_EQ(t.bpm, c.expectedBpm);
        EXPECT_EQ(t.numerator, c.expectedNum);
        EXPECT_EQ(t.denominator, c.expectedDen);
    }
}

namespace
{
using signals::noise;

// Compares bits, not values: 0.0 and -0.0 count as different, and identical NaNs as equal. The
// length comes from a, so b must have at least as many samples, and both must have the channel.
bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return std::memcmp(a.getReadPointer(channel), b.getReadPointer(channel),
                       sizeof(float) * (size_t)a.getNumSamples()) == 0;
}

// Goes through effectChain and not a list of IDs, so a stage added to the chain is switched here
// as well.
void switchAllStages(LumiroLooperProcessor& p, bool on)
{
    for (const auto& effect : effectChain)
        setRaw(p, effect.onSwitch, on ? 1.0f : 0.0f);
}
} // namespace

// Each block's output is the next block's input, so after four passes even a tiny gain error or a
// delay of one sample shows up against the first input.
TEST(Pipeline, WithEveryStageOffTheOutputIsTheInput)
{
    LumiroLooperProcessor p;
    switchAllStages(p, false);
    p.prepareToPlay(48000.0, 512);
    auto buffer = noise(2, 512, 1);
    const auto input = buffer;
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
        p.processBlock(buffer, midi);
    EXPECT_TRUE(sameSamples(buffer, input, 0));
    EXPECT_TRUE(sameSamples(buffer, input, 1));
}

// The processor is prepared with its default stereo layout, so channels 2 to 4 of the five are
// extra. The stages are on so that the chain really works on the first two, which are expected to
// change and are not compared.
TEST(Pipeline, ChannelsBeyondThePreparedCountPassUntouched)
{
    LumiroLooperProcessor p;
    switchAllStages(p, true);
    p.prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        auto buffer = noise(5, 256, 10 + block);
        // The copy has to be taken before the call, because the output replaces the input in the
        // same buffer.
        const auto input = buffer;
        p.processBlock(buffer, midi);
        for (int c = 2; c < 5; ++c)
            EXPECT_TRUE(sameSamples(buffer, input, c)) << "channel " << c << " block " << block;
    }
}

// With every stage on, the processor carries state from block to block. If an empty block moved
// any position or smoother, the two instances would drift apart in this block or a later one.
TEST(Pipeline, AZeroSampleBlockChangesNothing)
{
    // Two instances get the same blocks; one also gets empty blocks in between.
    LumiroLooperProcessor plain, withEmpty;
    for (auto* p : {&plain, &withEmpty})
    {
        switchAllStages(*p, true);
        p->prepareToPlay(44100.0, 128);
    }
    juce::MidiBuffer midi;
    for (int block = 0; block < 6; ++block)
    {
        auto a = noise(2, 128, 100 + block);
        auto b = a;
        juce::AudioBuffer<float> empty(2, 0);
        // The empty block comes first in each round, so the very first call after prepareToPlay is
        // also one without samples.
        withEmpty.processBlock(empty, midi);
        plain.processBlock(a, midi);
        withEmpty.processBlock(b, midi);
        EXPECT_TRUE(sameSamples(a, b, 0)) << "block " << block;
        EXPECT_TRUE(sameSamples(a, b, 1)) << "block " << block;
    }
}

// The control register holds the denormal modes together with exception flags that stay set once
// raised. Equality therefore needs the whole register put back; otherwise the host's thread would
// go on with different float arithmetic after the call.
TEST(Pipeline, FlushesDenormalsOnlyForTheBlock)
{
#if defined(__SSE__)
    LumiroLooperProcessor p;
    p.prepareToPlay(48000.0, 64);
    auto buffer = noise(2, 64, 7);
    juce::MidiBuffer midi;
    // Read as late as possible, since the float work in prepareToPlay and in making the noise may
    // itself raise flags.
    const auto before = _mm_getcsr();
    p.processBlock(buffer, midi);
    EXPECT_EQ(_mm_getcsr(), before);
#else
    GTEST_SKIP() << "x86 only";
#endif
}

} // namespace lumiro
