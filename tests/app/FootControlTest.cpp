/*
 * Checks the way from a pedal or key to the looper at two levels. Rule, default, saving and
 * last-event tests give FootControl a target that only records calls, while the station tests put
 * it in front of a real LumiroLooperProcessor and read loop state and switch parameters. MIDI
 * enters through handleMidi, which hands transport presses to the target with their sample offset;
 * learning and switch pedals are checked after dispatchPending, the message thread's turn.
 * FootControl keeps bindings and pedal levels from block to block, so the order of messages within
 * a test matters.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/ReliabilityRig.h"
#include "app/FootKeys.h"
#include "footcontrol/FootControl.h"
#include "app/FootControlProcessorTarget.h"

namespace lumiro
{
namespace
{
// One transport press as the target received it. The offset is in samples from the start of the
// block, and equality needs both fields, so a press of the right function at the wrong sample
// fails a comparison.
struct Press
{
    FootFunction function;
    int offset;
    bool operator==(const Press& o) const { return function == o.function && offset == o.offset; }
};

// GoogleTest finds this by argument-dependent lookup when it prints a failed comparison, so it has
// to stay in the same namespace as Press.
void PrintTo(const Press& p, std::ostream* os)
{
    *os << infoFor(p.function).key << "@" << p.offset;
}

// Writes down what FootControl asks the station to do.
class RecordingTarget : public FootControlTarget
{
  public:
    // Room for 256 presses is taken up front, so push_back inside the noexcept pressTransport does
    // not have to allocate until that is used up.
    RecordingTarget() { presses.reserve(256); }
    void pressTransport(FootFunction f, int offset) noexcept override
    {
        presses.push_back({f, offset});
    }
    void clickTransport(FootFunction f) override { clicks.push_back(f); }
    void toggleSwitch(FootFunction f) override { toggles.push_back(f); }

    std::vector<Press> presses;
    std::vector<FootFunction> clicks;
    std::vector<FootFunction> toggles;
};

juce::MidiMessage cc(int channel, int number, int value)
{
    return juce::MidiMessage::controllerEvent(channel, number, value);
}
juce::MidiMessage noteOn(int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOn(channel, note, (juce::uint8)velocity);
}
juce::MidiMessage noteOff(int channel, int note)
{
    return juce::MidiMessage::noteOff(channel, note);
}
juce::MidiMessage pc(int channel, int number)
{
    return juce::MidiMessage::programChange(channel, number);
}

// Event i lands at sample 10 * i of one block.
juce::MidiBuffer spaced(const std::vector<juce::MidiMessage>& events)
{
    juce::MidiBuffer midi;
    for (size_t i = 0; i < events.size(); ++i)
        midi.addEvent(events[i], (int)i * 10);
    return midi;
}

// A new FootControl starts with the default bindings. Tests that want only their own pedal call
// this first, since REC would otherwise still answer to CC 80, CC 64 and PC 0 as well.
void clearAll(FootControl& feet)
{
    for (const auto& info : footFunctions())
        feet.clearBindings(info.function);
}

// ------------------------------------------------------------ what a press is

struct RuleCase
{
    const char* name;
    MidiBinding binding;
    std::vector<juce::MidiMessage> events;
    // A press expected from event 3 is looked for at sample 30, because spaced() puts the events
    // ten samples apart. An empty list means that nothing may press.
    std::vector<int> pressedEvents; // indices into events
};

using Mode = MidiBinding::CcMode;

// The controller cases pin down the gap between down and up. A pedal goes down at its threshold
// and comes up only more than 8 below it: with threshold 20, the values 13 and 12 still hold it,
// 11 releases it, and the following 25 is a second press. Threshold 1 leaves no room for that gap,
// so there 0 alone counts as up.
std::vector<RuleCase> ruleCases()
{
    const auto momentary = MidiBinding::controller(20);
    // Channel 0 in a binding means any channel; 1 to 16 tie the pedal to that one.
    const auto toggle = MidiBinding::controller(20, 0, Mode::toggle);
    // Sends the values as CC 20 on channel 1, which both bindings above listen to.
    auto values = [](std::initializer_list<int> vs)
    {
        std::vector<juce::MidiMessage> events;
        for (int v : vs)
            events.push_back(cc(1, 20, v));
        return events;
    };
    return {
        {"momentary switch presses on push, not on release",
         momentary,
         values({127, 0, 127, 0}),
         {0, 2}},
        {"momentary: a low first value then a high one", momentary, values({0, 127}), {1}},
        // Threshold 64: down at 64 and above, up again only below 56.
        {"expression pedal shaking around the threshold presses once per push",
         momentary,
         values({10, 40, 63, 64, 62, 60, 57, 70, 90, 127, 80, 56, 55, 30, 64}),
         {3, 14}},
        {"expression pedal with threshold 20: up again below 12",
         MidiBinding::controller(20, 0, Mode::momentary, 20),
         values({0, 19, 20, 13, 12, 11, 25}),
         {2, 6}},
        {"threshold 1: any value above 0 is down, 0 is up",
         MidiBinding::controller(20, 0, Mode::momentary, 1),
         values({0, 1, 0, 1}),
         {1, 3}},
        {"threshold 127: only 127 is down, up again below 119",
         MidiBinding::controller(20, 0, Mode::momentary, 127),
         values({127, 126, 127, 119, 127, 118, 127}),
         {0, 6}},
        {"toggle switch: every change is a press", toggle, values({127, 0, 127, 0}), {0, 1, 2, 3}},
        {"toggle: the first message presses whatever its value",
         toggle,
         values({0, 127, 0}),
         {0, 1, 2}},
        {"toggle: a repeated value is not a press",
         toggle,
         values({127, 127, 0, 0, 127}),
         {0, 2, 4}},
        {"toggle: values between the levels keep the state",
         toggle,
         values({127, 60, 0, 60, 127}),
         {0, 2, 4}},
        {"note-on presses; note-off and velocity 0 do not",
         MidiBinding::note(40),
         {noteOn(1, 40, 100), noteOff(1, 40), noteOn(1, 40, 0), noteOn(1, 41, 100),
          noteOn(1, 40, 1)},
         {0, 4}},
        {"every program change with the number presses",
         MidiBinding::program(5),
         {pc(1, 5), pc(1, 5), pc(1, 6), pc(1, 5)},
         {0, 1, 3}},
        {"a channel-bound pedal ignores the other channels",
         MidiBinding::controller(20, 2),
         {cc(1, 20, 127), cc(2, 20, 127), cc(3, 20, 127)},
         {1}},
        {"an any-channel pedal listens to all sixteen",
         momentary,
         {cc(16, 20, 127), cc(1, 20, 0), cc(5, 20, 127)},
         {0, 2}},
        {"other numbers and other kinds press nothing",
         momentary,
         {cc(1, 21, 127), pc(1, 20), noteOn(1, 20, 127), juce::MidiMessage::pitchWheel(1, 16383),
          juce::MidiMessage::aftertouchChange(1, 20, 127)},
         {}},
    };
}

class PressRules : public ::testing::TestWithParam<RuleCase>
{
};

// Runs each case twice, once with all events in one block and once with a block for each event.
// The first run checks the exact samples, the second that pedal levels survive the end of a block.
TEST_P(PressRules, PressAtTheEventsSamples)
{
    const auto& c = GetParam();
    RecordingTarget target;
    FootControl feet(target);
    clearAll(feet);
    ASSERT_TRUE(feet.addBinding(FootFunction::rec, c.binding));

    // The longest case has 15 events, the last at sample 140, so a block of 512 samples keeps
    // offset clamping out of this test.
    feet.handleMidi(spaced(c.events), 512);

    std::vector<Press> expected;
    for (int i : c.pressedEvents)
        expected.push_back({FootFunction::rec, 10 * i});
    EXPECT_EQ(target.presses, expected);

    // The same events one per block give the same presses: levels carry over.
    RecordingTarget target2;
    FootControl feet2(target2);
    clearAll(feet2);
    feet2.addBinding(FootFunction::rec, c.binding);
    for (const auto& e : c.events)
    {
        juce::MidiBuffer one;
        one.addEvent(e, 0);
        feet2.handleMidi(one, 64);
    }
    // Only the number of presses is compared here, because each event sits at sample 0 of its own
    // block and the offsets of the first run do not apply.
    EXPECT_EQ(target2.presses.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(FootControl, PressRules, ::testing::ValuesIn(ruleCases()),
                         [](const auto& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so each other character becomes an underscore. Two cases
                             // whose names differ only in punctuation would end up with the same
                             // name, which is not allowed.
                             std::string name;
                             // The cast to unsigned char matters because isalnum is undefined for
                             // negative values other than EOF, and plain char may be signed.
                             for (const char* p = info.param.name; *p != 0; ++p)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(FootControlPress, OffsetsAreTheEventsOwnSamplesClampedToTheBlock)
{
    RecordingTarget target;
    FootControl feet(target);
    juce::MidiBuffer midi;
    midi.addEvent(pc(1, 0), 0);   // REC
    midi.addEvent(pc(1, 1), 17);  // STOP
    midi.addEvent(pc(1, 2), 255); // UNDO
    midi.addEvent(pc(1, 3), 900); // CLEAR, beyond the block's end
    // The block has 256 samples, so 255 is the last valid offset. The event at 900 is moved there
    // rather than dropped, and it still comes after UNDO, which is already at 255.
    feet.handleMidi(midi, 256);
    EXPECT_EQ(target.presses, (std::vector<Press>{{FootFunction::rec, 0},
                                                  {FootFunction::stop, 17},
                                                  {FootFunction::undo, 255},
                                                  {FootFunction::clear, 255}}));
}

TEST(FootControlPress, ChangingOneBindingKeepsAHeldPedalHeld)
{
    RecordingTarget target;
    FootControl feet(target);
    juce::MidiBuffer down;
    down.addEvent(cc(1, 64, 127), 0); // REC's second binding, the sustain pedal
    feet.handleMidi(down, 64);
    ASSERT_EQ(target.presses.size(), 1u);

    // Learning another pedal must not make the held one press again when it
    // sends its level once more, not even when REC's bindings move up a slot
    // because one of them was taken away.
    feet.addBinding(FootFunction::stop, MidiBinding::note(50));
    feet.handleMidi(down, 64);
    EXPECT_EQ(target.presses.size(), 1u);
    // CC 80 is REC's first default binding. Giving it to UNDO takes it from REC, so CC 64 moves
    // from slot 1 to slot 0, and its held level has to move with it.
    feet.addBinding(FootFunction::undo, MidiBinding::controller(80));
    ASSERT_EQ(feet.getBindings(FootFunction::rec)[0], MidiBinding::controller(64));
    feet.handleMidi(down, 64);
    EXPECT_EQ(target.presses.size(), 1u);

    // A changed threshold is a new binding: its level starts unknown.
    feet.setControllerBehaviour(FootFunction::rec, MidiBinding::CcMode::momentary, 100);
    // The pedal still sends 127, which is above the new threshold of 100. With its level unknown
    // again, this counts as a fresh push and brings the total to 2.
    feet.handleMidi(down, 64);
    EXPECT_EQ(target.presses.size(), 2u);
}

// ------------------------------------------------------------ defaults

TEST(FootControlDefaults, CommonFootControllersWorkOutOfTheBox)
{
    struct Case
    {
        juce::MidiMessage message;
        // Empty when no function may answer the message.
        std::optional<FootFunction> function;
    };
    // Program numbers are written here as they are sent, from 0, while the descriptions count from
    // 1: pc(1, 0) is the one shown as PC 1. Some cases use other channels, since the default
    // bindings listen to any channel.
    const std::vector<Case> cases{
        {cc(1, 80, 127), FootFunction::rec},
        {cc(7, 81, 127), FootFunction::stop},
        {cc(1, 82, 127), FootFunction::undo},
        {cc(1, 83, 127), FootFunction::clear},
        {cc(1, 64, 127), FootFunction::rec},
        {cc(1, 65, 127), FootFunction::stop},
        {cc(1, 66, 127), FootFunction::undo},
        {cc(1, 67, 127), FootFunction::clear},
        {pc(1, 0), FootFunction::rec},
        {pc(16, 1), FootFunction::stop},
        {pc(1, 2), FootFunction::undo},
        {pc(1, 3), FootFunction::clear},
        {cc(1, 84, 127), FootFunction::autotune},
        {cc(1, 85, 127), FootFunction::vocoder},
        {cc(1, 86, 127), FootFunction::octaver},
        {cc(1, 87, 127), FootFunction::filterz},
        {cc(1, 88, 127), FootFunction::delay},
        {cc(1, 89, 127), FootFunction::scratch},
        {pc(1, 4), FootFunction::autotune},
        {pc(1, 9), FootFunction::scratch},
        {cc(1, 90, 127), std::nullopt},
        {cc(1, 7, 127), std::nullopt},
        {pc(1, 10), std::nullopt},
        {noteOn(1, 60, 100), std::nullopt},
    };

    for (const auto& c : cases)
    {
        // Target and FootControl are new for each case, so no held level or earlier press can leak
        // into the next one.
        RecordingTarget target;
        FootControl feet(target);
        juce::MidiBuffer midi;
        midi.addEvent(c.message, 3);
        feet.handleMidi(midi, 64);
        feet.dispatchPending();

        // Transport functions arrive in presses and effect switches in toggles. Joining both lists
        // means that a message answered by two functions, or twice by the same one, fails as well,
        // not just a message that reaches the wrong function.
        std::vector<FootFunction> pressed;
        for (const auto& p : target.presses)
            pressed.push_back(p.function);
        pressed.insert(pressed.end(), target.toggles.begin(), target.toggles.end());

        const auto text = c.message.getDescription();
        if (c.function)
        {
            EXPECT_EQ(pressed, std::vector<FootFunction>{*c.function}) << text;
        }
        else
        {
            EXPECT_TRUE(pressed.empty()) << text;
        }
    }
}

TEST(FootControlDefaults, NoTwoFunctionsShareAMessageAndSwitchesAreInTheProcessor)
{
    LumiroLooperProcessor processor;
    for (const auto& a : footFunctions())
    {
        // Functions without a switch of their own have no parameter ID, so there is nothing to
        // look up for them.
        if (a.parameterID != nullptr)
        {
            EXPECT_NE(processor.apvts.getParameter(a.parameterID), nullptr) << a.parameterID;
        }
        for (const auto& b : footFunctions())
        {
            if (a.function == b.function)
                continue;
            // Compares whether the same incoming message could trigger both bindings, which is
            // wider than equality: a binding for any channel overlaps one for a single channel
            // although the two are not equal.
            for (const auto& x : BindingTable::defaultBindings(a.function))
                for (const auto& y : BindingTable::defaultBindings(b.function))
                {
                    EXPECT_FALSE(x.sameMessageAs(y)) << a.key << " " << b.key;
                }
        }
    }
}

// ------------------------------------------------------------ the real processor

class FootControlStation : public ::testing::Test
{
  protected:
    // The channel layout has to be set before prepareToPlay, because a JUCE processor allocates
    // for the layout it is prepared with.
    void SetUp() override
    {
        rig::setLayout(processor, 2);
        processor.prepareToPlay(48000.0, 512);
        // Only the looper, so its input is the test's input.
        rig::set(processor, "dlOn", 0.0f);
    }

    // Runs one audio block as the app does, with the pedals first. handleMidi has to come before
    // processBlock for a press to take effect in this block; the other way round, each state check
    // would lag a block behind.
    void block(const juce::MidiBuffer& midi, int numSamples = 512)
    {
        // Old contents are not kept, since the next line fills the buffer again, and the last
        // argument reuses the memory when it is big enough.
        buffer.setSize(2, numSamples, false, false, true);
        rig::fillVoice(buffer, 48000.0, t);
        feet.handleMidi(midi, numSamples);
        // processBlock takes a MIDI buffer it may change, so it gets a copy and the caller's
        // events stay as they are.
        juce::MidiBuffer passed(midi);
        processor.processBlock(buffer, passed);
    }

    // Puts the events at samples 7, 14, 21 and so on, in the order given, so a push and its
    // release can share one block. An empty list picks this overload too and simply runs a block
    // without MIDI.
    void block(std::initializer_list<juce::MidiMessage> events)
    {
        juce::MidiBuffer midi;
        int pos = 0;
        for (const auto& e : events)
            midi.addEvent(e, pos += 7);
        block(midi);
    }

    // getValue gives the normalised value from 0 to 1, so a switch counts as on above one half.
    bool on(const char* id) { return processor.apvts.getParameter(id)->getValue() > 0.5f; }
    LoopState state() { return processor.looperPort().getLoopState(); }

    // The target refers to the processor and feet to the target, so they are declared, and
    // therefore built, in this order.
    LumiroLooperProcessor processor;
    FootControlProcessorTarget target{processor};
    FootControl feet{target};
    juce::AudioBuffer<float> buffer{2, 512};
    std::int64_t t = 0;
};

// Follows one take from start to end. A momentary pedal has to come up before it can press again,
// which is why CC 80 is sent with 0 before each further push. STOP comes as a program change,
// which has no release.
TEST_F(FootControlStation, DefaultPedalsRunTheLoopCycle)
{
    block({cc(1, 80, 127)});
    EXPECT_EQ(state(), LoopState::recording);
    block({cc(1, 80, 0)});
    block({});
    block({cc(1, 80, 127), cc(1, 80, 0)});
    EXPECT_EQ(state(), LoopState::playing);
    EXPECT_EQ(processor.looperPort().getNumLayers(), 1);
    block({pc(1, 1)});
    EXPECT_EQ(state(), LoopState::stopped);
    // The take has a single layer, so undoing it leaves nothing to play and the looper goes back
    // to idle rather than staying stopped.
    block({cc(1, 82, 127)});
    EXPECT_EQ(state(), LoopState::idle);
    // REC lands at sample 7 and CLEAR at sample 14. Both have to be carried out, in that order:
    // were CLEAR handled first, the block would end in recording.
    block({cc(1, 80, 127), cc(1, 83, 127)});
    EXPECT_EQ(state(), LoopState::idle) << "REC then CLEAR in one block";
}

TEST_F(FootControlStation, LearnTakesTheNextPedalAndNothingElse)
{
    feet.startLearning(FootFunction::stop);
    ASSERT_EQ(feet.getLearningFunction(), FootFunction::stop);

    // Not pedal presses: a note-off, bank select, a channel-mode message, a
    // CC below half-way, clock.
    block({noteOff(3, 40), cc(3, 0, 127), cc(3, 32, 127), cc(3, 121, 127), cc(3, 20, 10),
           juce::MidiMessage::midiClock()});
    // Gives a wrongly learnt message the chance to be stored, so that the next check can catch it.
    feet.dispatchPending();
    EXPECT_EQ(feet.getLearningFunction(), FootFunction::stop);

    // REC's pedal while learning: learnt, not pressed.
    const auto recBefore = feet.getBindings(FootFunction::rec);
    block({noteOn(3, 40, 90)});
    feet.dispatchPending();
    EXPECT_EQ(feet.getLearningFunction(), std::nullopt);
    // STOP started with CC 81, CC 65 and PC 1. Learning replaces the whole list with the one new
    // pedal and ties it to the channel it came from, here 3, while the defaults listen to any
    // channel.
    EXPECT_EQ(feet.getBindings(FootFunction::stop),
              std::vector<MidiBinding>{MidiBinding::note(40, 3)});
    EXPECT_EQ(feet.getBindings(FootFunction::rec), recBefore);
    EXPECT_EQ(state(), LoopState::idle);

    // The learnt note presses STOP, on its own channel only.
    block({noteOn(4, 40, 90)});
    EXPECT_EQ(state(), LoopState::idle);
    block({noteOn(3, 40, 90)});
    EXPECT_EQ(state(), LoopState::stopped);
}

TEST_F(FootControlStation, LearningAnotherFunctionsPedalTakesItAway)
{
    feet.startLearning(FootFunction::undo);
    block({cc(1, 83, 127)}); // CLEAR's pedal
    feet.dispatchPending();
    // The learnt binding is CC 83 on channel 1 only, while CLEAR had CC 83 on any channel. The two
    // are not equal but overlap on channel 1, and that is enough for CLEAR to lose its binding;
    // its CC 67 and PC 3 stay.
    EXPECT_EQ(feet.getBindings(FootFunction::undo),
              std::vector<MidiBinding>{MidiBinding::controller(83, 1)});
    EXPECT_EQ(feet.getBindings(FootFunction::clear),
              (std::vector<MidiBinding>{MidiBinding::controller(67), MidiBinding::program(3)}));

    // Record, then the pedal undoes the take's layer instead of clearing.
    block({cc(1, 83, 0), cc(1, 80, 127)});
    // This push ends the take begun in the block before and starts playback with one layer.
    // Undoing that layer is what brings the looper to idle below.
    block({cc(1, 80, 0), cc(1, 80, 127)});
    ASSERT_EQ(state(), LoopState::playing);
    block({cc(1, 83, 127)});
    EXPECT_EQ(state(), LoopState::idle);
}

TEST_F(FootControlStation, LearnCanBeCancelledAndPedalsPressAgain)
{
    feet.startLearning(FootFunction::rec);
    feet.cancelLearning();
    // CC 80 would have been learnt for REC on channel 1 if learning were still armed. Instead the
    // defaults stay as they were and the pedal starts a recording.
    block({cc(1, 80, 127)});
    feet.dispatchPending();
    EXPECT_EQ(feet.getBindings(FootFunction::rec),
              BindingTable::defaultBindings(FootFunction::rec));
    EXPECT_EQ(state(), LoopState::recording);
}

// Switch pedals do not act inside the audio block. Their presses wait until dispatchPending, so
// each check of a parameter follows that call.
TEST_F(FootControlStation, SwitchPedalsToggleTheirParameters)
{
    ASSERT_FALSE(on("atOn"));
    block({cc(1, 84, 127)});
    feet.dispatchPending();
    EXPECT_TRUE(on("atOn"));
    block({cc(1, 84, 0)});
    feet.dispatchPending();
    EXPECT_TRUE(on("atOn")) << "release";
    block({cc(1, 84, 127)});
    feet.dispatchPending();
    EXPECT_FALSE(on("atOn"));

    // Two presses before the message thread looks: back where it was.
    block({pc(1, 8), pc(1, 8)});
    // Each press counts, not just the fact that there was one: two presses flip the switch twice
    // and leave it off, where SetUp put it. The single press that follows turns it on.
    feet.dispatchPending();
    EXPECT_FALSE(on("dlOn"));
    block({pc(1, 8)});
    feet.dispatchPending();
    EXPECT_TRUE(on("dlOn"));

    // A toggle CC switch flips the switch on each of its alternating values.
    feet.setControllerBehaviour(FootFunction::scratch, Mode::toggle, 64);
    // In toggle mode the 0 is a press as well, so three values flip the switch three times: on,
    // off, on. With the default momentary mode the 0 would be a release and change nothing.
    for (int v : {127, 0, 127})
    {
        const bool before = on("scOn");
        block({cc(1, 89, v)});
        feet.dispatchPending();
        EXPECT_NE(on("scOn"), before) << v;
    }
}

TEST_F(FootControlStation, KeysPressTheirFunctions)
{
    // A key presses at the start of the next block.
    EXPECT_TRUE(pressFootKey(feet, juce::KeyPress(juce::KeyPress::spaceKey)));
    block({});
    EXPECT_EQ(state(), LoopState::recording);
    pressFootKey(feet, juce::KeyPress('s'));
    block({});
    EXPECT_EQ(state(), LoopState::stopped);
    pressFootKey(feet, juce::KeyPress(juce::KeyPress::deleteKey));
    block({});
    EXPECT_EQ(state(), LoopState::idle);
    // An effect key acts at once, so the parameter is read with no block and no dispatchPending in
    // between, unlike the transport keys above.
    pressFootKey(feet, juce::KeyPress('3'));
    EXPECT_TRUE(on("octOn"));
    // With Ctrl held, the S key is not taken, and the return value tells the caller so. The block
    // that follows would turn a wrongly queued STOP into a state other than idle.
    EXPECT_FALSE(pressFootKey(feet, juce::KeyPress('s', juce::ModifierKeys::ctrlModifier, 0)));
    block({});
    EXPECT_EQ(state(), LoopState::idle);
}

// ------------------------------------------------------------ keyboard

TEST(FootControlKeys, Shortcuts)
{
    using K = juce::KeyPress;
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    // The three-argument form is key code, modifiers and text character. Letters match in either
    // case and with Shift, but Ctrl or Alt keeps any of the keys tried here from reaching a
    // function.
    const std::vector<std::pair<K, std::optional<FootFunction>>> cases{
        {K(K::spaceKey), FootFunction::rec},
        {K('s'), FootFunction::stop},
        {K('S'), FootFunction::stop},
        {K('S', shift, 'S'), FootFunction::stop},
        {K('u'), FootFunction::undo},
        {K(K::backspaceKey), FootFunction::undo},
        {K('c'), FootFunction::clear},
        {K(K::deleteKey), FootFunction::clear},
        {K('1'), FootFunction::autotune},
        {K('2'), FootFunction::vocoder},
        {K('3'), FootFunction::octaver},
        {K('4'), FootFunction::filterz},
        {K('5'), FootFunction::delay},
        {K('6'), FootFunction::scratch},
        {K('7'), std::nullopt},
        {K('0'), std::nullopt},
        {K('s', ctrl, 0), std::nullopt},
        {K('c', juce::ModifierKeys::altModifier, 0), std::nullopt},
        {K(K::spaceKey, ctrl, 0), std::nullopt},
        {K(K::returnKey), std::nullopt},
        {K('r'), std::nullopt},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(footFunctionForKey(key), expected) << key.getTextDescription();
}

// ------------------------------------------------------------ saving

std::vector<std::vector<MidiBinding>> allBindings(const FootControl& feet)
{
    // One list for each function, in the order of footFunctions(), so that two FootControls can be
    // compared in one go. A function without bindings adds an empty list rather than being left
    // out.
    std::vector<std::vector<MidiBinding>> all;
    for (const auto& info : footFunctions())
        all.push_back(feet.getBindings(info.function));
    return all;
}

// Goes through real XML text instead of passing the tree on directly. Attributes come back from
// text as strings, so loading has to cope with "40" where saving may have written a number. Text
// that does not parse gives an invalid tree.
juce::ValueTree throughXml(const juce::ValueTree& tree)
{
    const auto xml = juce::parseXML(tree.toXmlString());
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
}

TEST(FootControlSaving, WhatIsSavedComesBack)
{
    RecordingTarget target;
    FootControl feet(target);
    feet.clearBindings(FootFunction::stop);
    feet.addBinding(FootFunction::stop, MidiBinding::note(40, 3));
    feet.addBinding(FootFunction::stop, MidiBinding::program(99, 16));
    feet.setControllerBehaviour(FootFunction::rec, Mode::toggle, 40);
    // A function with no bindings has to be saved as such. If it were merely absent from the saved
    // tree, loading would give it its defaults back.
    feet.clearBindings(FootFunction::scratch);
    feet.addBinding(FootFunction::delay, MidiBinding::controller(11, 0, Mode::momentary, 100));

    // Starts out with the defaults, so it matches only if loading replaces them, including for
    // SCRATCH, which must end up empty.
    FootControl restored(target);
    const auto result = restored.loadBindings(throughXml(feet.saveBindings()));
    EXPECT_FALSE(result.usedDefaults);
    EXPECT_EQ(result.ignoredEntries, 0);
    EXPECT_EQ(allBindings(restored), allBindings(feet));
    EXPECT_TRUE(restored.getBindings(FootFunction::scratch).empty());

    // The restored REC pedal is a toggle at 40 (up below 32): 40 and then 31
    // are two presses, 32 would not have been one.
    juce::MidiBuffer midi;
    midi.addEvent(cc(1, 80, 40), 0);
    midi.addEvent(cc(1, 80, 32), 1);
    midi.addEvent(cc(1, 80, 31), 2);
    restored.handleMidi(midi, 8);
    EXPECT_EQ(target.presses.size(), 2u);
}

TEST(FootControlSaving, MissingOrForeignSettingsGiveTheDefaults)
{
    RecordingTarget target;
    // An invalid tree, a tree of another type, and one whose name is a single letter longer than
    // the right one: the type has to match exactly.
    for (const auto& tree : {juce::ValueTree(), juce::ValueTree("PARAMS"),
                             throughXml(juce::ValueTree("FOOT_CONTROLS"))})
    {
        FootControl feet(target);
        // Empties the table first, so the defaults found afterwards can only have come from
        // loadBindings.
        clearAll(feet);
        EXPECT_TRUE(feet.loadBindings(tree).usedDefaults) << tree.getType().toString();
        FootControl fresh(target);
        EXPECT_EQ(allBindings(feet), allBindings(fresh));
    }

    // Ours but empty: every function keeps its defaults, and that is no failure.
    FootControl feet(target);
    clearAll(feet);
    EXPECT_FALSE(feet.loadBindings(juce::ValueTree("FOOT_CONTROL")).usedDefaults);
    FootControl fresh(target);
    EXPECT_EQ(allBindings(feet), allBindings(fresh));
}

TEST(FootControlSaving, DamagedEntriesAreSkippedAndTheRestLoads)
{
    // A bad attribute costs the whole binding instead of being corrected: threshold 0 drops CC 22,
    // and channel 17 drops CC 21. A rejected FUNCTION counts as one ignored entry together with
    // what it contains, so the CC 26 under the second REC is not counted separately.
    const char* text = R"(<FOOT_CONTROL version="1">
  <FUNCTION name="REC">
    <BINDING kind="cc" number="20" channel="2" mode="toggle" threshold="40"/>
    <BINDING kind="cc" number="abc"/>
    <BINDING kind="cc" number="200"/>
    <BINDING kind="cc" number="21" channel="17"/>
    <BINDING kind="pitch" number="1"/>
    <BINDING kind="cc" number="22" threshold="0"/>
    <BINDING kind="cc" number="23" mode="latch"/>
    <BINDING kind="cc" number="24.5"/>
    <BINDING kind="cc"/>
    <SOMETHING kind="cc" number="25"/>
  </FUNCTION>
  <FUNCTION name="REC"><BINDING kind="cc" number="26"/></FUNCTION>
  <FUNCTION name="LOOP"><BINDING kind="cc" number="27"/></FUNCTION>
  <FUNCTION><BINDING kind="cc" number="28"/></FUNCTION>
  <FUNCTION name="STOP">
    <BINDING kind="cc" number="20"/>
    <BINDING kind="program" number="7"/>
    <BINDING kind="note" number="60" channel="1"/>
    <BINDING kind="note" number="61"/>
    <BINDING kind="note" number="62"/>
    <BINDING kind="note" number="63"/>
  </FUNCTION>
  <FUNCTION name="scOn"/>
</FOOT_CONTROL>)";
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);

    RecordingTarget target;
    FootControl feet(target);
    const auto result = feet.loadBindings(juce::ValueTree::fromXml(*xml));
    EXPECT_FALSE(result.usedDefaults);
    // Nine bad bindings under REC, the second REC, LOOP, the nameless one,
    // STOP's CC 20 (REC's already) and its fifth binding.
    EXPECT_EQ(result.ignoredEntries, 14);

    EXPECT_EQ(feet.getBindings(FootFunction::rec),
              std::vector<MidiBinding>{MidiBinding::controller(20, 2, Mode::toggle, 40)});
    // A function holds at most four bindings. CC 20 was refused because REC already has it on
    // channel 2, and so it takes up no place; PC 7 and notes 60, 61 and 62 fill the four, and note
    // 63 is left over.
    EXPECT_EQ(feet.getBindings(FootFunction::stop),
              (std::vector<MidiBinding>{MidiBinding::program(7), MidiBinding::note(60, 1),
                                        MidiBinding::note(61), MidiBinding::note(62)}));
    // The file names this function but lists no bindings for it, and that means none. Only
    // functions that the file leaves out fall back to their defaults.
    EXPECT_TRUE(feet.getBindings(FootFunction::scratch).empty());
    // Not mentioned: defaults, less what the file gave to STOP (PC 7).
    EXPECT_EQ(feet.getBindings(FootFunction::undo),
              BindingTable::defaultBindings(FootFunction::undo));
    // CC 87 is what remains of the defaults here. What the file says outranks a default, so a
    // message cannot end up with two functions after loading.
    EXPECT_EQ(feet.getBindings(FootFunction::filterz),
              std::vector<MidiBinding>{MidiBinding::controller(87)});
}

// ------------------------------------------------------------ last event

TEST(FootControlLastEvent, TheStatusStripSeesTheLatestChannelMessage)
{
    RecordingTarget target;
    FootControl feet(target);
    // A count of 0 tells that nothing has arrived yet, and the description is empty until then.
    EXPECT_EQ(feet.getLastEvent().count, 0u);
    EXPECT_TRUE(feet.describeLastEvent().isEmpty());

    // Program numbers are shown one higher than they are sent, so program 0 reads as PC 1.
    // Controller and note numbers are shown unchanged.
    const std::vector<std::pair<juce::MidiMessage, const char*>> cases{
        {cc(1, 80, 127), "CC 80 = 127 ch 1"},
        {noteOn(10, 36, 100), "Note 36 on ch 10"},
        {noteOff(2, 36), "Note 36 off ch 2"},
        {pc(16, 0), "PC 1 ch 16"},
    };
    std::uint32_t count = 0;
    for (const auto& [message, text] : cases)
    {
        juce::MidiBuffer midi;
        midi.addEvent(message, 0);
        midi.addEvent(juce::MidiMessage::midiClock(), 1); // not shown
        feet.handleMidi(midi, 16);
        EXPECT_EQ(feet.describeLastEvent(), juce::String(text));
        // The count rises by one for each block although the block holds two messages, since the
        // clock is passed over. A note-off is counted like the others.
        EXPECT_EQ(feet.getLastEvent().count, ++count);
    }
}

// ------------------------------------------------------------ real time

TEST(FootControlRealTime, HandlingMidiNeverTouchesTheHeap)
{
    // GTEST_SKIP returns from the test, so nothing below runs without a working counter; a count
    // of 0 would prove nothing then.
    if (!allocation_counter::isAvailable())
        GTEST_SKIP() << "allocation counting is compiled out in sanitizer builds";

    LumiroLooperProcessor processor;
    rig::setLayout(processor, 2);
    processor.prepareToPlay(48000.0, 256);
    FootControlProcessorTarget target(processor);
    FootControl feet(target);

    // Every kind of event: transport and switch presses, releases, unbound
    // messages, clock and SysEx; then the same while learning.
    juce::MidiBuffer midi;
    const std::uint8_t sysex[] = {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7};
    midi.addEvent(cc(1, 80, 127), 0);
    midi.addEvent(cc(1, 80, 0), 10);
    midi.addEvent(cc(1, 84, 127), 20);
    midi.addEvent(pc(2, 9), 30);
    midi.addEvent(noteOn(1, 60, 100), 40);
    midi.addEvent(juce::MidiMessage::midiClock(), 50);
    midi.addEvent(sysex, (int)sizeof(sysex), 60);
    midi.addEvent(cc(1, 7, 100), 70);

    juce::AudioBuffer<float> buffer(2, 256);
    // Written on the audio thread and read here only after join, which orders the two, so a plain
    // integer is enough. It is not reset between the two runs, so it adds up over both.
    std::size_t touched = 0;
    std::int64_t t = 0;
    auto run = [&]
    {
        // The blocks run on a thread of their own and dispatchPending on the test's thread, the
        // same division as between audio and message thread in the app.
        std::thread audio(
            [&]
            {
                // The first block after prepare may still set things up.
                juce::MidiBuffer none;
                // Runs outside the counting scope, so memory taken for the first block is not held
                // against the ones that follow.
                processor.processBlock(buffer, none);
                // The same buffer goes in each time. CC 80 goes down and up within it, so REC is
                // pressed in each of the eight blocks, while CC 84 is never released and can press
                // only once.
                for (int i = 0; i < 8; ++i)
                {
                    rig::fillVoice(buffer, 48000.0, t);
                    juce::MidiBuffer passed;
                    // Opened after the voice has been written and the MIDI buffer made, so only
                    // handleMidi and processBlock are measured.
                    allocation_counter::Scope scope;
                    feet.handleMidi(midi, 256);
                    processor.processBlock(buffer, passed);
                    // Frees are counted along with allocations, because giving memory back on the
                    // audio thread can block just as taking it can.
                    touched += scope.counts().allocations + scope.counts().frees;
                }
            });
        audio.join();
        feet.dispatchPending();
    };

    run();
    EXPECT_EQ(touched, 0u);
    feet.startLearning(FootFunction::undo);
    // Changes the bindings after the first run, so the second covers both an armed learn and a
    // table that was replaced since the audio thread last used it.
    feet.setControllerBehaviour(FootFunction::rec, Mode::toggle, 30);
    run();
    EXPECT_EQ(touched, 0u) << "while learning, after a change of bindings";
}
} // namespace

} // namespace lumiro
