/*
 * Turns MIDI messages and key presses into presses of transport functions and effect switches,
 * through bindings that can be edited, learnt and saved. The message thread owns the bindings and
 * publishes a copy of the whole table after a change; handleMidi picks up the newest copy at the
 * start of a block and matches events against it. Transport presses go to the target at once,
 * while switch presses are counted in atomics that a 10 ms timer empties. For learning, the
 * message thread arms it, the audio thread leaves a candidate, and the timer turns that into a
 * binding.
 */
#include "app/FootControl.h"

#include <algorithm>
#include <cmath>

namespace
{
// Lies above the 24 bits that pack() fills, so a stored candidate is never 0, the value that means
// there is none.
constexpr std::uint32_t candidateFlag = 0x1000000u;
const juce::Identifier rootType{"FOOT_CONTROL"};
const juce::Identifier functionType{"FUNCTION"};
const juce::Identifier bindingType{"BINDING"};
const juce::Identifier nameKey{"name"};
const juce::Identifier kindKey{"kind"};
const juce::Identifier numberKey{"number"};
const juce::Identifier channelKey{"channel"};
const juce::Identifier modeKey{"mode"};
const juce::Identifier thresholdKey{"threshold"};
const juce::Identifier versionKey{"version"};

// These words go into the saved tree and are what readBinding accepts, so both must change
// together.
const char* kindName(MidiBinding::Kind kind)
{
    switch (kind)
    {
    case MidiBinding::Kind::note:
        return "note";
    case MidiBinding::Kind::controller:
        return "cc";
    case MidiBinding::Kind::program:
        return "program";
    case MidiBinding::Kind::none:
        break;
    }
    return "";
}

// The status byte with its channel bits at zero. The -1 makes listensTo turn down an empty slot.
int statusFor(MidiBinding::Kind kind)
{
    switch (kind)
    {
    case MidiBinding::Kind::note:
        return 0x90;
    case MidiBinding::Kind::controller:
        return 0xb0;
    case MidiBinding::Kind::program:
        return 0xc0;
    case MidiBinding::Kind::none:
        break;
    }
    return -1;
}

// Reads three bytes whatever the message, so shorter ones must be padded first, as handleEvent
// does.
std::uint32_t pack(const std::uint8_t* b)
{
    return ((std::uint32_t)b[0] << 16) | ((std::uint32_t)b[1] << 8) | (std::uint32_t)b[2];
}

// A whole number from a saved property: a number, or a string of digits.
// Anything else (text, fractions, missing) is unreadable.
std::optional<int> readInt(const juce::var& v)
{
    // Limited before narrowing, so a huge value cannot wrap round into the valid range. Both
    // limits lie outside what readBinding accepts.
    if (v.isInt() || v.isInt64())
        return (int)juce::jlimit<juce::int64>(-1, 1000, (juce::int64)v);
    if (v.isDouble())
    {
        const double d = (double)v;
        if (std::isfinite(d) && d == std::floor(d) && d >= -1.0 && d <= 1000.0)
            return (int)d;
        return std::nullopt;
    }
    if (v.isString())
    {
        // Properties read back from XML arrive as strings. At most four digits keeps the value
        // well inside an int.
        const auto s = v.toString().trim();
        if (s.isNotEmpty() && s.length() <= 4 && s.containsOnly("0123456789"))
            return s.getIntValue();
    }
    return std::nullopt;
}

// A missing property gets the fallback; one that is there but unreadable gives nullopt, which
// costs the whole binding in readBinding.
std::optional<int> readInt(const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    if (!tree.hasProperty(key))
        return fallback;
    return readInt(tree[key]);
}

std::optional<MidiBinding> readBinding(const juce::ValueTree& tree)
{
    if (!tree.hasType(bindingType))
        return std::nullopt;

    const auto kindText = tree[kindKey].toString();
    MidiBinding b;
    if (kindText == "note")
        b.kind = MidiBinding::Kind::note;
    else if (kindText == "cc")
        b.kind = MidiBinding::Kind::controller;
    else if (kindText == "program")
        b.kind = MidiBinding::Kind::program;
    else
        return std::nullopt;

    const auto modeText = tree.getProperty(modeKey, "momentary").toString();
    if (modeText != "momentary" && modeText != "toggle")
        return std::nullopt;
    b.mode = modeText == "toggle" ? MidiBinding::CcMode::toggle : MidiBinding::CcMode::momentary;

    // The fallback -1 fails the range check below, so a binding without a number is refused, while
    // a missing channel means any channel and a missing threshold means 64.
    const auto number = readInt(tree, numberKey, -1);
    const auto channel = readInt(tree, channelKey, 0);
    const auto threshold = readInt(tree, thresholdKey, 64);
    if (!number || !channel || !threshold || *number < 0 || *number > 127 || *channel < 0 ||
        *channel > 16 || *threshold < 1 || *threshold > 127)
        return std::nullopt;

    b.number = (std::uint8_t)*number;
    b.channel = (std::uint8_t)*channel;
    b.threshold = (std::uint8_t)*threshold;
    return b;
}

juce::ValueTree writeBinding(const MidiBinding& b)
{
    juce::ValueTree tree(bindingType);
    tree.setProperty(kindKey, kindName(b.kind), nullptr);
    tree.setProperty(numberKey, (int)b.number, nullptr);
    tree.setProperty(channelKey, (int)b.channel, nullptr);
    // Only controllers use these two; readBinding fills in momentary and 64 when they are absent.
    if (b.kind == MidiBinding::Kind::controller)
    {
        tree.setProperty(modeKey, b.mode == MidiBinding::CcMode::toggle ? "toggle" : "momentary",
                         nullptr);
        tree.setProperty(thresholdKey, (int)b.threshold, nullptr);
    }
    return tree;
}

std::optional<FootFunction> functionNamed(const juce::String& name)
{
    for (const auto& info : footFunctions())
        if (name == info.key)
            return info.function;
    return std::nullopt;
}

// Keeps a function's bindings at the front of its slots, in their order.
void compact(FootControl::FunctionBindings& slots)
{
    std::stable_partition(slots.begin(), slots.end(),
                          [](const MidiBinding& b) { return b.kind != MidiBinding::Kind::none; });
}
} // namespace

// ---------------------------------------------------------------- functions

const std::array<FootFunctionInfo, numFootFunctions>& footFunctions()
{
    // The rows must stand in the order of the FootFunction values, since infoFor uses the value as
    // an index. Saved trees name a function by its key, so an entry saved under a key that has
    // since changed would be ignored. A null last column marks a transport function.
    static const std::array<FootFunctionInfo, numFootFunctions> table{{
        {FootFunction::rec, "REC", "REC", nullptr},
        {FootFunction::stop, "STOP", "STOP", nullptr},
        {FootFunction::undo, "UNDO", "UNDO", nullptr},
        {FootFunction::clear, "CLEAR", "CLEAR", nullptr},
        {FootFunction::autotune, "atOn", "AUTOTUNE", "atOn"},
        {FootFunction::vocoder, "vcOn", "VOCODER", "vcOn"},
        {FootFunction::octaver, "octOn", "OCTAVER", "octOn"},
        {FootFunction::filterz, "fzOn", "FILTERZ", "fzOn"},
        {FootFunction::delay, "dlOn", "DELAY", "dlOn"},
        {FootFunction::scratch, "scOn", "SCRATCH", "scOn"},
    }};
    return table;
}

const FootFunctionInfo& infoFor(FootFunction f)
{
    return footFunctions()[(size_t)f];
}

bool isTransport(FootFunction f)
{
    return infoFor(f).parameterID == nullptr;
}

// ---------------------------------------------------------------- bindings

MidiBinding MidiBinding::note(int number, int channel)
{
    MidiBinding b;
    b.kind = Kind::note;
    b.number = (std::uint8_t)number;
    b.channel = (std::uint8_t)channel;
    return b;
}

MidiBinding MidiBinding::controller(int number, int channel, CcMode mode, int threshold)
{
    MidiBinding b;
    b.kind = Kind::controller;
    b.number = (std::uint8_t)number;
    b.channel = (std::uint8_t)channel;
    b.mode = mode;
    b.threshold = (std::uint8_t)threshold;
    return b;
}

MidiBinding MidiBinding::program(int number, int channel)
{
    MidiBinding b;
    b.kind = Kind::program;
    b.number = (std::uint8_t)number;
    b.channel = (std::uint8_t)channel;
    return b;
}

bool MidiBinding::isValid() const
{
    return kind != Kind::none && number <= 127 && channel <= 16 && threshold >= 1 &&
           threshold <= 127;
}

// Asks whether one incoming message could reach both bindings, so mode and threshold do not
// matter. CC 80 on channel 0 overlaps with CC 80 on channel 3, but channel 3 does not overlap with
// channel 4. An empty slot matches nothing, not even another empty one.
bool MidiBinding::sameMessageAs(const MidiBinding& other) const
{
    return kind != Kind::none && kind == other.kind && number == other.number &&
           (channel == 0 || other.channel == 0 || channel == other.channel);
}

// The low half of the status byte counts channels from 0, so a binding for channel 3 hears a
// controller with status 0xb2. A program change has only one data byte, hence the shorter length.
bool MidiBinding::listensTo(const std::uint8_t* data, int size) const
{
    const int status = statusFor(kind);
    const int needed = kind == Kind::program ? 2 : 3;
    if (status < 0 || size < needed || (data[0] & 0xf0) != status || data[1] != number)
        return false;
    return channel == 0 || (data[0] & 0x0f) + 1 == channel;
}

// Stricter than sameMessageAs: levelOf needs a binding that has not changed at all, so an edited
// mode or threshold makes it a different one.
bool MidiBinding::operator==(const MidiBinding& other) const
{
    return kind == other.kind && number == other.number && channel == other.channel &&
           mode == other.mode && threshold == other.threshold;
}

juce::String MidiBinding::describe() const
{
    juce::String text;
    switch (kind)
    {
    case Kind::note:
        text << "Note " << (int)number;
        break;
    case Kind::controller:
        text << "CC " << (int)number;
        if (mode == CcMode::toggle)
            text << " toggle";
        if (threshold != 64)
            text << " >=" << (int)threshold;
        break;
    case Kind::program:
        // Shown counting from 1, so program 0 reads "PC 1"; the stored number stays as MIDI sends
        // it.
        text << "PC " << (int)number + 1;
        break;
    case Kind::none:
        return {};
    }
    if (channel != 0)
        text << " ch " << (int)channel;
    return text;
}

// How far below the threshold a controller must fall to count as released. Threshold 64 gives 8,
// so release comes below 56; threshold 5 gives 4, so release comes below 1. Stopping at threshold
// - 1 makes the value 0 a release even for the lowest threshold.
int ccHysteresis(int threshold)
{
    return juce::jlimit(0, 8, threshold - 1);
}

// ---------------------------------------------------------------- mailbox

void FootControl::TableMailbox::publish(const Table& table) noexcept
{
    // The slots change hands by index: the writer fills the back one, which the reader cannot
    // reach, and swaps it with the middle. Publishing twice before a fetch replaces the earlier
    // table. The flag must be masked off the returned index before that is used again.
    slots[(size_t)back] = table;
    back = middle.exchange(back | fresh, std::memory_order_acq_rel) & ~fresh;
}

bool FootControl::TableMailbox::fetch() noexcept
{
    if ((middle.load(std::memory_order_acquire) & fresh) == 0)
        return false;
    // Hands the old front slot back without the flag, so the next fetch reports nothing until
    // another publish. A publish between the test and this swap only means that a newer table
    // comes out.
    front = middle.exchange(front, std::memory_order_acq_rel) & ~fresh;
    return true;
}

// ---------------------------------------------------------------- FootControl

FootControl::FootControl(FootControlTarget& t) : target(t)
{
    for (auto& n : pendingToggles)
        n.store(0);
    for (const auto& info : footFunctions())
        for (const auto& b : defaultBindings(info.function))
            addUnchecked(info.function, b);
    publish();
    startTimer(10);
}

FootControl::~FootControl()
{
    stopTimer();
}

std::vector<MidiBinding> FootControl::defaultBindings(FootFunction f)
{
    // Foot controllers commonly send CC 80 upwards or program changes from 0
    // on their switches; a keyboard's pedal jacks send CC 64-67.
    const int i = (int)f;
    // The first function gets CC 80, CC 64 and program 0; autotune, with the value 4, gets CC 84
    // and program 4.
    std::vector<MidiBinding> list{MidiBinding::controller(80 + i)};
    if (isTransport(f))
        list.push_back(MidiBinding::controller(64 + i));
    list.push_back(MidiBinding::program(i));
    return list;
}

std::vector<MidiBinding> FootControl::getBindings(FootFunction f) const
{
    std::vector<MidiBinding> list;
    for (const auto& b : bindings[(size_t)f])
        if (b.kind != MidiBinding::Kind::none)
            list.push_back(b);
    return list;
}

juce::String FootControl::describeBindings(FootFunction f) const
{
    juce::StringArray parts;
    for (const auto& b : getBindings(f))
        parts.add(b.describe());
    return parts.isEmpty() ? juce::String("-") : parts.joinIntoString(", ");
}

bool FootControl::addUnchecked(FootFunction f, const MidiBinding& binding)
{
    auto& slots = bindings[(size_t)f];
    // Takes the first slot that overlaps or is empty. Stopping at an empty one relies on compact()
    // having left no gaps, or an overlapping binding further back would be overlooked.
    for (auto& b : slots)
        if (b.sameMessageAs(binding) || b.kind == MidiBinding::Kind::none)
        {
            b = binding;
            return true;
        }
    return false;
}

void FootControl::removeFromOthers(FootFunction keep, const MidiBinding& binding)
{
    for (size_t f = 0; f < bindings.size(); ++f)
    {
        if (f == (size_t)keep)
            continue;
        for (auto& b : bindings[f])
            if (b.sameMessageAs(binding))
                b = {};
        compact(bindings[f]);
    }
}

bool FootControl::addBinding(FootFunction f, const MidiBinding& binding)
{
    if (!binding.isValid())
        return false;

    // Looks for room before anything is touched: a full function must refuse the binding without
    // having taken it from the others already. removeFromOthers leaves this function's slots
    // alone, so addUnchecked then finds the same slot.
    auto trial = bindings[(size_t)f];
    bool fits = false;
    for (auto& b : trial)
        if (b.sameMessageAs(binding) || b.kind == MidiBinding::Kind::none)
        {
            fits = true;
            break;
        }
    if (!fits)
        return false;

    removeFromOthers(f, binding);
    addUnchecked(f, binding);
    changed();
    return true;
}

void FootControl::clearBindings(FootFunction f)
{
    bindings[(size_t)f] = {};
    changed();
}

// Applies to each controller binding of the function at once. A binding that really changes starts
// again at an unknown level on the audio side.
void FootControl::setControllerBehaviour(FootFunction f, MidiBinding::CcMode mode, int threshold)
{
    for (auto& b : bindings[(size_t)f])
        if (b.kind == MidiBinding::Kind::controller)
        {
            b.mode = mode;
            b.threshold = (std::uint8_t)juce::jlimit(1, 127, threshold);
        }
    changed();
}

void FootControl::resetToDefaults()
{
    bindings = {};
    for (const auto& info : footFunctions())
        for (const auto& b : defaultBindings(info.function))
            addUnchecked(info.function, b);
    changed();
}

void FootControl::publish()
{
    mailbox.publish(bindings);
}

void FootControl::changed()
{
    // Published first, so listeners run with the new table already on its way to the audio thread.
    // They run inside this call, so it belongs on the message thread, after the bindings are
    // complete.
    publish();
    sendSynchronousChangeMessage();
}

// ---------------------------------------------------------------- saving

juce::ValueTree FootControl::saveBindings() const
{
    juce::ValueTree root(rootType);
    root.setProperty(versionKey, 1, nullptr);
    // A function with no bindings is written too: being listed is what keeps loadBindings from
    // giving it the defaults back.
    for (const auto& info : footFunctions())
    {
        juce::ValueTree function(functionType);
        function.setProperty(nameKey, info.key, nullptr);
        for (const auto& b : getBindings(info.function))
            function.appendChild(writeBinding(b), nullptr);
        root.appendChild(function, nullptr);
    }
    return root;
}

FootControl::LoadResult FootControl::loadBindings(const juce::ValueTree& tree)
{
    LoadResult result;
    if (!tree.isValid() || !tree.hasType(rootType))
    {
        result.usedDefaults = true;
        // This already publishes and notifies, so the early return needs no changed() of its own.
        resetToDefaults();
        return result;
    }

    // What the tree says wins; a conflict between two of its functions goes
    // to the first one listed.
    bindings = {};
    std::array<bool, numFootFunctions> listed{};
    for (const auto& child : tree)
    {
        const auto f =
            child.hasType(functionType) ? functionNamed(child[nameKey].toString()) : std::nullopt;
        // An unknown name or a second entry for the same function is skipped whole and counts as
        // one, however many bindings it holds.
        if (!f || listed[(size_t)*f])
        {
            ++result.ignoredEntries;
            continue;
        }
        // Set before the bindings are read, so a function whose entries all prove unreadable stays
        // empty and gets no defaults.
        listed[(size_t)*f] = true;

        for (const auto& entry : child)
        {
            const auto b = readBinding(entry);
            bool taken = false;
            // Searches the function's own bindings as well, so a repeated message is counted as
            // ignored instead of replacing the first.
            if (b)
                for (const auto& other : bindings)
                    for (const auto& o : other)
                        taken = taken || o.sameMessageAs(*b);
            if (!b || taken || !addUnchecked(*f, *b))
                ++result.ignoredEntries;
        }
    }

    // Functions the tree does not know (saved by an older version) keep their
    // defaults, unless the tree gave that message to someone else.
    for (const auto& info : footFunctions())
    {
        if (listed[(size_t)info.function])
            continue;
        // Each default is tested by itself: if the tree gave CC 80 to another function, an
        // unlisted REC still gets CC 64 and program 0 where those are free.
        for (const auto& b : defaultBindings(info.function))
        {
            bool taken = false;
            for (const auto& other : bindings)
                for (const auto& o : other)
                    taken = taken || o.sameMessageAs(b);
            if (!taken)
                addUnchecked(info.function, b);
        }
    }

    changed();
    return result;
}

// ---------------------------------------------------------------- learn

void FootControl::startLearning(FootFunction f)
{
    // Cleared before arming; the other way round, this could wipe out the first press meant for
    // the new function.
    learnCandidate.store(0, std::memory_order_relaxed);
    learning.store((int)f, std::memory_order_release);
    sendSynchronousChangeMessage();
}

void FootControl::cancelLearning()
{
    // Disarmed first. With learning at -1 dispatchPending leaves candidates alone, and one that
    // the audio thread stores late is cleared by the next startLearning.
    learning.store(-1, std::memory_order_release);
    learnCandidate.store(0, std::memory_order_relaxed);
    sendSynchronousChangeMessage();
}

std::optional<FootFunction> FootControl::getLearningFunction() const
{
    const int f = learning.load(std::memory_order_acquire);
    if (f < 0)
        return std::nullopt;
    return (FootFunction)f;
}

// Accepts only messages that look like a press, so letting go of a pedal is not learnt. CC 0 and
// 32 are bank select, which often comes just before a program change, and channel mode messages
// start at 120.
bool FootControl::learnable(const std::uint8_t* data, int size) noexcept
{
    const int kind = data[0] & 0xf0;
    if (kind == 0xc0)
        return size >= 2;
    if (size < 3)
        return false;
    if (kind == 0x90)
        return data[2] > 0;
    if (kind == 0xb0)
    {
        const int cc = data[1];
        return cc != 0 && cc != 32 && cc < 120 && data[2] >= 64;
    }
    return false;
}

// The binding gets the channel the message came on, never 0 for any. A candidate of 0x1b2507f has
// status 0xb2 and number 0x50, so it becomes CC 80 on channel 3; the masks drop the flag.
std::optional<MidiBinding> FootControl::bindingFromEvent(std::uint32_t packed)
{
    const int status = (int)((packed >> 16) & 0xff);
    const int number = (int)((packed >> 8) & 0x7f);
    const int channel = (status & 0x0f) + 1;
    switch (status & 0xf0)
    {
    case 0x90:
        return MidiBinding::note(number, channel);
    case 0xb0:
        return MidiBinding::controller(number, channel);
    case 0xc0:
        return MidiBinding::program(number, channel);
    default:
        return std::nullopt;
    }
}

// Replaces all of the function's bindings, unlike addBinding, which keeps those that do not
// overlap.
void FootControl::assignLearnt(FootFunction f, const MidiBinding& binding)
{
    removeFromOthers(f, binding);
    bindings[(size_t)f] = {};
    bindings[(size_t)f][0] = binding;
}

void FootControl::dispatchPending()
{
    const int f = learning.load(std::memory_order_acquire);
    // The exchange reads and empties the candidate in one step. Of several presses between two
    // ticks only the last is learnt.
    if (f >= 0)
        if (const auto packed = learnCandidate.exchange(0, std::memory_order_acq_rel); packed != 0)
        {
            // Done before changed(), so that a listener asking getLearningFunction finds learning
            // finished.
            learning.store(-1, std::memory_order_release);
            if (const auto b = bindingFromEvent(packed))
                assignLearnt((FootFunction)f, *b);
            changed();
        }

    // Two presses between ticks cancel out: the switch ends where two clicks
    // would leave it, without flicking it on and off.
    for (const auto& info : footFunctions())
        if (!isTransport(info.function))
            if (pendingToggles[(size_t)info.function].exchange(0, std::memory_order_acq_rel) % 2 !=
                0)
                target.toggleSwitch(info.function);
}

void FootControl::timerCallback()
{
    dispatchPending();
}

// ---------------------------------------------------------------- keyboard

std::optional<FootFunction> FootControl::functionForKey(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Shift is let through, and letters are compared in upper case below, so "s" and "S" do the
    // same.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return std::nullopt;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey)
        return FootFunction::rec;
    if (code == juce::KeyPress::backspaceKey)
        return FootFunction::undo;
    if (code == juce::KeyPress::deleteKey)
        return FootFunction::clear;

    switch (juce::CharacterFunctions::toUpperCase((juce::juce_wchar)code))
    {
    case 'S':
        return FootFunction::stop;
    case 'U':
        return FootFunction::undo;
    case 'C':
        return FootFunction::clear;
    default:
        break;
    }
    // Counts on the six switches following autotune without a gap: '3' gives autotune + 2, the
    // octaver.
    if (code >= '1' && code <= '6')
        return (FootFunction)((int)FootFunction::autotune + code - '1');
    return std::nullopt;
}

juce::String FootControl::keyDescription(FootFunction f)
{
    switch (f)
    {
    case FootFunction::rec:
        return "Space";
    case FootFunction::stop:
        return "S";
    case FootFunction::undo:
        return "U / Backspace";
    case FootFunction::clear:
        return "C / Delete";
    default:
        // The inverse of the digits in functionForKey: autotune gives 1 and scratch 6.
        return juce::String((int)f - (int)FootFunction::autotune + 1);
    }
}

bool FootControl::keyPressed(const juce::KeyPress& key)
{
    const auto f = functionForKey(key);
    // Answering false lets a key without a function go on to other handlers.
    if (!f)
        return false;
    trigger(*f);
    return true;
}

void FootControl::trigger(FootFunction f)
{
    if (isTransport(f))
        target.clickTransport(f);
    else
        target.toggleSwitch(f);
}

// ---------------------------------------------------------------- audio thread

void FootControl::takeNewTable() noexcept
{
    if (!mailbox.fetch())
        return;

    // A binding that is still there keeps its CC level, wherever it moved,
    // so learning one pedal does not re-arm a pedal held down elsewhere; a
    // new or changed binding starts unknown.
    const Table& fresh = mailbox.current();
    // Built on the side because levelOf still searches the old audioTable and levels; both may be
    // replaced only after the loop.
    Levels next{};
    for (size_t f = 0; f < fresh.size(); ++f)
        for (size_t s = 0; s < fresh[f].size(); ++s)
            next[f][s] = levelOf(fresh[f][s]);
    levels = next;
    audioTable = fresh;
}

// Mode and threshold must match too, since a level judged by another threshold says nothing about
// this one.
FootControl::Level FootControl::levelOf(const MidiBinding& binding) const noexcept
{
    if (binding.kind != MidiBinding::Kind::controller)
        return Level::unknown;
    for (size_t f = 0; f < audioTable.size(); ++f)
        for (size_t s = 0; s < audioTable[f].size(); ++s)
            if (audioTable[f][s] == binding)
                return levels[f][s];
    return Level::unknown;
}

void FootControl::handleMidi(const juce::MidiBuffer& midi, int numSamples) noexcept
{
    // Once per block, so all events of a block meet the same table.
    takeNewTable();
    // An empty block gives 0, which keeps the limits for jlimit in order.
    const int lastSample = std::max(0, numSamples - 1);
    for (const auto event : midi)
        handleEvent(event.data, event.numBytes, juce::jlimit(0, lastSample, event.samplePosition));
}

void FootControl::handleEvent(const std::uint8_t* data, int size, int sampleOffset) noexcept
{
    // System messages (clock, active sensing, SysEx) press nothing and would
    // only flood the status display.
    if (size < 1 || data[0] < 0x80 || data[0] >= 0xf0)
        return;

    // Zeros stand in for missing bytes, so the code below can read three. The real size is still
    // passed on, since listensTo and learnable refuse messages that are too short.
    const std::uint8_t b[3] = {data[0], size > 1 ? data[1] : (std::uint8_t)0,
                               size > 2 ? data[2] : (std::uint8_t)0};
    const auto packed = pack(b);
    // Count and bytes share one 64-bit word, so a reader cannot get the bytes of one event with
    // the count of another. Load and store are separate steps, which works only while a single
    // thread writes.
    const auto count =
        (std::uint64_t)(std::uint32_t)(lastEvent.load(std::memory_order_relaxed) >> 32) + 1;
    lastEvent.store((count << 32) | packed, std::memory_order_release);

    if (learning.load(std::memory_order_acquire) >= 0 && learnable(b, size))
    {
        // Returns without a press, so the pedal being learnt does not also act. Messages that
        // cannot be learnt, such as a release, go on to the bindings.
        learnCandidate.store(candidateFlag | packed, std::memory_order_release);
        return;
    }

    for (size_t f = 0; f < audioTable.size(); ++f)
        for (size_t s = 0; s < audioTable[f].size(); ++s)
        {
            const auto& binding = audioTable[f][s];
            // The order matters: pressesNow changes the stored level, so it may run only for a
            // message this binding listens to.
            if (binding.listensTo(b, size) && pressesNow(binding, levels[f][s], b))
                press((FootFunction)f, sampleOffset);
        }
}

bool FootControl::pressesNow(const MidiBinding& binding, Level& level,
                             const std::uint8_t* data) noexcept
{
    switch (binding.kind)
    {
    case MidiBinding::Kind::note:
        return data[2] > 0;
    case MidiBinding::Kind::program:
        return true;
    case MidiBinding::Kind::controller:
        break;
    case MidiBinding::Kind::none:
        return false;
    }

    const int value = data[2];
    const int threshold = binding.threshold;
    // Between the two limits the level stays as it was. With threshold 64, a momentary pedal
    // sending 70, 60, 50 and 64 presses at 70, holds at 60, releases at 50 and presses again at
    // 64.
    const Level before = level;
    if (value >= threshold)
        level = Level::down;
    else if (value < threshold - ccHysteresis(threshold))
        level = Level::up;

    if (binding.mode == MidiBinding::CcMode::momentary)
        return level == Level::down && before != Level::down;
    // In toggle mode a change in either direction is a press, including the first move out of
    // unknown.
    return level != before && level != Level::unknown;
}

void FootControl::press(FootFunction f, int sampleOffset) noexcept
{
    // The offset goes along so the press keeps its place in the block. Toggles are only counted
    // here, and the next dispatchPending calls the target from the message thread.
    if (isTransport(f))
        target.pressTransport(f, sampleOffset);
    else
        pendingToggles[(size_t)f].fetch_add(1, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------- last event

FootControl::LastEvent FootControl::getLastEvent() const noexcept
{
    const auto v = lastEvent.load(std::memory_order_acquire);
    LastEvent e;
    e.count = (std::uint32_t)(v >> 32);
    // The cast to a byte cuts off the bits above, so the count does not leak in.
    e.bytes[0] = (std::uint8_t)(v >> 16);
    e.bytes[1] = (std::uint8_t)(v >> 8);
    e.bytes[2] = (std::uint8_t)v;
    return e;
}

juce::String FootControl::describeLastEvent() const
{
    const auto e = getLastEvent();
    if (e.count == 0)
        return {};
    return describeMessage(e.bytes, 3);
}

juce::String FootControl::describeMessage(const std::uint8_t* data, int size)
{
    if (size < 1)
        return {};
    const int kind = data[0] & 0xf0;
    const int number = size > 1 ? data[1] : 0;
    const int value = size > 2 ? data[2] : 0;
    const juce::String channel = " ch " + juce::String((data[0] & 0x0f) + 1);

    switch (kind)
    {
    case 0x90:
        // A note-on with velocity 0 is a note-off in MIDI, and pressesNow does not count it as a
        // press either.
        return "Note " + juce::String(number) + (value > 0 ? " on" : " off") + channel;
    case 0x80:
        return "Note " + juce::String(number) + " off" + channel;
    case 0xb0:
        return "CC " + juce::String(number) + " = " + juce::String(value) + channel;
    case 0xc0:
        return "PC " + juce::String(number + 1) + channel;
    case 0xa0:
        return "Aftertouch" + channel;
    case 0xd0:
        return "Pressure" + channel;
    case 0xe0:
        return "Pitch bend" + channel;
    default:
        return {};
    }
}
