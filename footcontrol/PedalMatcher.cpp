/*
 * Carries each controller binding's level from one table to the next and turns a matched message
 * into a press or no press. Levels sit at the same function and slot as their binding, so table
 * and levels change together.
 */
#include "footcontrol/PedalMatcher.h"

namespace lumiro
{
void PedalMatcher::setTable(const BindingTable& fresh) noexcept
{
    Levels next{};
    for (int f = 0; f < numFootFunctions; ++f)
    {
        const auto& slots = fresh.slotsOf((FootFunction)f);
        for (size_t s = 0; s < slots.size(); ++s)
            next[(size_t)f][s] = levelOf(slots[s]);
    }
    // Only now, since levelOf searches the old table and the old levels for every slot above.
    levels = next;
    table = fresh;
}

PedalMatcher::Level PedalMatcher::levelOf(const MidiBinding& binding) const noexcept
{
    // Only controllers have a level; pressesNow leaves the entries of other kinds untouched.
    if (binding.kind != MidiBinding::Kind::controller)
        return Level::unknown;
    for (int f = 0; f < numFootFunctions; ++f)
    {
        const auto& slots = table.slotsOf((FootFunction)f);
        for (size_t s = 0; s < slots.size(); ++s)
            if (slots[s] == binding)
                return levels[(size_t)f][s];
    }
    return Level::unknown;
}

bool PedalMatcher::pressesNow(const MidiBinding& binding, Level& level,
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
    const Level before = level;
    if (value >= threshold)
        level = Level::down;
    else if (value < threshold - ccHysteresis(threshold))
        level = Level::up;

    // For a value between the two levels neither branch above ran, so level still equals before
    // and neither mode presses.
    if (binding.mode == MidiBinding::CcMode::momentary)
        return level == Level::down && before != Level::down;
    return level != before && level != Level::unknown;
}

} // namespace lumiro
