/*
 * Edits, saves and restores the table that ties MIDI messages to foot functions. New bindings from
 * add, defaults and fromTree are stored by addUnchecked, which looks at one function's slots
 * alone. The rule that a message drives at most one function is therefore kept by its callers: add
 * and assignOnly first take the message away from the others, fromTree skips a message already
 * taken, and the default lists do not overlap. Searches for a free slot rely on bindings sitting
 * at the front, so whatever empties single slots must close the gaps.
 */
#include "footcontrol/BindingTable.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lumiro
{
namespace
{
// These names are the saved format: with a renamed root type, fromTree would answer an existing
// tree with the defaults.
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

// readBinding compares against these same words, so both must change together.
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

// A whole number from a saved property: a number, or a string of digits.
// Anything else (text, fractions, missing) is unreadable.
std::optional<int> readInt(const juce::var& v)
{
    // Clamped while still 64 bits wide, because a plain cast could wrap into range: 4294967356
    // would become 60, but here it becomes 1000 and the caller's range check refuses it.
    if (v.isInt() || v.isInt64())
        return (int)juce::jlimit<juce::int64>(-1, 1000, (juce::int64)v);
    if (v.isDouble())
    {
        const double d = (double)v;
        // The bounds are tested before the cast, which is undefined for a double that does not fit
        // an int. 60.0 gives 60; 60.5, NaN and infinity are unreadable.
        if (std::isfinite(d) && d == std::floor(d) && d >= -1.0 && d <= 1000.0)
            return (int)d;
        return std::nullopt;
    }
    if (v.isString())
    {
        const auto s = v.toString().trim();
        // Four digits at most cannot overflow an int. A sign is refused too, so "80" reads as 80
        // but "-1" is unreadable.
        if (s.isNotEmpty() && s.length() <= 4 && s.containsOnly("0123456789"))
            return s.getIntValue();
    }
    return std::nullopt;
}

// A missing property gives the fallback, but one that is present and unreadable gives nullopt, so
// a damaged value is not mistaken for an omitted one.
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

    // The fallback of -1 lies outside 0..127, which makes the number mandatory. Channel and
    // threshold may be left out: 0 means any channel, and 64 is the usual threshold.
    const auto number = readInt(tree, numberKey, -1);
    const auto channel = readInt(tree, channelKey, 0);
    const auto threshold = readInt(tree, thresholdKey, 64);
    // Must come before the narrowing below, where 300 would turn into 44. The three optionals are
    // tested first, so none is dereferenced while empty.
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
    // Notes and programs are saved without mode and threshold; readBinding then fills in momentary
    // and 64.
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
void compact(BindingTable::FunctionBindings& slots)
{
    // {A, none, B, none} becomes {A, B, none, none}. Without this, adding B again would stop at
    // the gap and store it twice.
    std::stable_partition(slots.begin(), slots.end(),
                          [](const MidiBinding& b) { return b.kind != MidiBinding::Kind::none; });
}
} // namespace

// REC (0) gets CC 80, CC 64 and program 0; SCRATCH (9) gets CC 89 and program 9. The CC ranges
// 80-89 and 64-67 stay apart only while the transport functions are numbered 0 to 3.
std::vector<MidiBinding> BindingTable::defaultBindings(FootFunction f)
{
    const int i = (int)f;
    std::vector<MidiBinding> list{MidiBinding::controller(80 + i)};
    if (isTransport(f))
        list.push_back(MidiBinding::controller(64 + i));
    list.push_back(MidiBinding::program(i));
    return list;
}

BindingTable BindingTable::defaults()
{
    BindingTable table;
    for (const auto& info : footFunctions())
        for (const auto& b : defaultBindings(info.function))
            table.addUnchecked(info.function, b);
    return table;
}

std::vector<MidiBinding> BindingTable::bindingsOf(FootFunction f) const
{
    std::vector<MidiBinding> list;
    for (const auto& b : slots[(size_t)f])
        if (b.kind != MidiBinding::Kind::none)
            list.push_back(b);
    return list;
}

juce::String BindingTable::describe(FootFunction f) const
{
    juce::StringArray parts;
    for (const auto& b : bindingsOf(f))
        parts.add(b.describe());
    return parts.isEmpty() ? juce::String("-") : parts.joinIntoString(", ");
}

// Takes the first slot that is empty or holds the same message, so adding CC 80 again with another
// mode replaces it in place. Returns false, with nothing changed, when all four slots hold other
// messages.
bool BindingTable::addUnchecked(FootFunction f, const MidiBinding& binding)
{
    for (auto& b : slots[(size_t)f])
        if (b.sameMessageAs(binding) || b.kind == MidiBinding::Kind::none)
        {
            b = binding;
            return true;
        }
    return false;
}

void BindingTable::removeFromOthers(FootFunction keep, const MidiBinding& binding)
{
    for (size_t f = 0; f < slots.size(); ++f)
    {
        if (f == (size_t)keep)
            continue;
        // The match includes overlapping channels: taking CC 80 on any channel also removes
        // another function's CC 80 on channel 3.
        for (auto& b : slots[f])
            if (b.sameMessageAs(binding))
                b = {};
        compact(slots[f]);
    }
}

bool BindingTable::add(FootFunction f, const MidiBinding& binding)
{
    if (!binding.isValid())
        return false;
    // Tried on a copy first, since a full f must be noticed before the other functions lose the
    // message.
    auto trial = *this;
    if (!trial.addUnchecked(f, binding))
        return false;
    removeFromOthers(f, binding);
    addUnchecked(f, binding);
    return true;
}

// Stores the binding without an isValid check, so the caller must pass a valid one. Slot 0 keeps
// the row packed at the front.
void BindingTable::assignOnly(FootFunction f, const MidiBinding& binding)
{
    removeFromOthers(f, binding);
    slots[(size_t)f] = {};
    slots[(size_t)f][0] = binding;
}

void BindingTable::setControllerBehaviour(FootFunction f, MidiBinding::CcMode mode, int threshold)
{
    for (auto& b : slots[(size_t)f])
        if (b.kind == MidiBinding::Kind::controller)
        {
            b.mode = mode;
            // Clamped before narrowing, so 300 becomes 127 and 0 becomes 1, both within what
            // isValid accepts.
            b.threshold = (std::uint8_t)juce::jlimit(1, 127, threshold);
        }
}

// Looks at all functions, including the one about to receive the binding, so fromTree also counts
// a repeat within one function as ignored.
bool BindingTable::isTaken(const MidiBinding& binding) const
{
    for (const auto& function : slots)
        for (const auto& b : function)
            if (b.sameMessageAs(binding))
                return true;
    return false;
}

juce::ValueTree BindingTable::toTree() const
{
    juce::ValueTree root(rootType);
    root.setProperty(versionKey, 1, nullptr);
    // A function without bindings is written too: its empty entry is what tells fromTree to leave
    // it cleared instead of giving it the defaults.
    for (const auto& info : footFunctions())
    {
        juce::ValueTree function(functionType);
        function.setProperty(nameKey, info.key, nullptr);
        for (const auto& b : bindingsOf(info.function))
            function.appendChild(writeBinding(b), nullptr);
        root.appendChild(function, nullptr);
    }
    return root;
}

// Listed functions are read first and defaults fill in afterwards, so saved choices win. If a tree
// omits SCRATCH and gives CC 89 to DELAY, SCRATCH receives only program 9.
BindingTable BindingTable::fromTree(const juce::ValueTree& tree, LoadResult& result)
{
    result = {};
    if (!tree.isValid() || !tree.hasType(rootType))
    {
        result.usedDefaults = true;
        return defaults();
    }

    // What the tree says wins; a conflict between two of its functions goes
    // to the first one listed.
    BindingTable table;
    std::array<bool, numFootFunctions> listed{};
    for (const auto& child : tree)
    {
        const auto f =
            child.hasType(functionType) ? functionNamed(child[nameKey].toString()) : std::nullopt;
        // A second entry for the same function is skipped whole and counts as one ignored entry,
        // however many bindings it holds.
        if (!f || listed[(size_t)*f])
        {
            ++result.ignoredEntries;
            continue;
        }
        // Marked before its bindings are read, so a function whose entries all fail stays empty
        // and gets no defaults.
        listed[(size_t)*f] = true;

        for (const auto& entry : child)
        {
            const auto b = readBinding(entry);
            // isTaken has already ruled out a repeat here, so addUnchecked can only fill an empty
            // slot, and fails on a fifth binding.
            if (!b || table.isTaken(*b) || !table.addUnchecked(*f, *b))
                ++result.ignoredEntries;
        }
    }

    // Functions the tree does not know (saved by an older version) keep their
    // defaults, unless the tree gave that message to someone else.
    for (const auto& info : footFunctions())
        if (!listed[(size_t)info.function])
            for (const auto& b : defaultBindings(info.function))
                if (!table.isTaken(b))
                    table.addUnchecked(info.function, b);
    return table;
}

} // namespace lumiro
