#pragma once

#include <array>
#include <vector>

#include <juce_data_structures/juce_data_structures.h>

#include "footcontrol/FootFunction.h"
#include "footcontrol/MidiBinding.h"

namespace lumiro
{
// Every function's bindings, as a value: up to maxBindingsPerFunction each,
// kept at the front of their slots in the order they were added. One MIDI
// message (kind, number, channel) drives at most one function.
class BindingTable
{
  public:
    static constexpr int maxBindingsPerFunction = 4;
    using FunctionBindings = std::array<MidiBinding, maxBindingsPerFunction>;

    // The table every station starts with (see defaultBindings).
    static BindingTable defaults();
    // Foot controllers commonly send CC 80 upwards or program changes from 0
    // on their switches; a keyboard's pedal jacks send CC 64-67.
    static std::vector<MidiBinding> defaultBindings(FootFunction f);

    const FunctionBindings& slotsOf(FootFunction f) const { return slots[(size_t)f]; }
    std::vector<MidiBinding> bindingsOf(FootFunction f) const;
    // "CC 80, CC 64, PC 1" or "-" when none.
    juce::String describe(FootFunction f) const;

    // Adds a binding, taken away from any other function that had the same
    // message. False (and nothing changed) when it is invalid or f is full.
    bool add(FootFunction f, const MidiBinding& binding);
    // Makes `binding` f's only one, taken away from every other function.
    void assignOnly(FootFunction f, const MidiBinding& binding);
    void clear(FootFunction f) { slots[(size_t)f] = {}; }
    // Sets mode and threshold (clamped to 1..127) of every CC binding of f.
    void setControllerBehaviour(FootFunction f, MidiBinding::CcMode mode, int threshold);
    // Whether any function listens to the same message.
    bool isTaken(const MidiBinding& binding) const;

    // The tree has type "FOOT_CONTROL": one "FUNCTION" per function, one
    // "BINDING" per binding.
    juce::ValueTree toTree() const;
    struct LoadResult
    {
        bool usedDefaults = false; // the tree was missing or not ours
        int ignoredEntries = 0;    // unreadable or conflicting entries skipped
    };
    // Entries that cannot be read (an unknown function, a number out of range,
    // a conflicting message, a fifth binding) are skipped and the rest loads;
    // a function the tree does not list keeps its defaults, one listed without
    // bindings stays cleared; a missing or foreign tree gives the defaults.
    static BindingTable fromTree(const juce::ValueTree& tree, LoadResult& result);

    bool operator==(const BindingTable& other) const { return slots == other.slots; }

  private:
    bool addUnchecked(FootFunction f, const MidiBinding& binding);
    void removeFromOthers(FootFunction keep, const MidiBinding& binding);

    std::array<FunctionBindings, numFootFunctions> slots{};
};

} // namespace lumiro
