#pragma once

#include <array>
#include <cstdint>

#include "footcontrol/BindingTable.h"

namespace lumiro
{
// Decides which functions a MIDI message presses, by the rules of
// MidiBinding, remembering each CC binding's level between messages.
//
// Threads: one thread at a time (the audio thread); never allocates, locks
// or waits.
class PedalMatcher
{
  public:
    // Takes a new table. A binding that is still there keeps its CC level,
    // wherever it moved, so learning one pedal does not re-arm a pedal held
    // down elsewhere; a new or changed binding starts unknown.
    void setTable(const BindingTable& fresh) noexcept;

    // Calls onPress(FootFunction) for every function the message presses, in
    // function order. System messages and messages cut short press nothing.
    template <typename OnPress>
    void match(const std::uint8_t* data, int size, OnPress&& onPress) noexcept
    {
        for (int f = 0; f < numFootFunctions; ++f)
        {
            const auto& slots = table.slotsOf((FootFunction)f);
            for (size_t s = 0; s < slots.size(); ++s)
                if (slots[s].listensTo(data, size) &&
                    pressesNow(slots[s], levels[(size_t)f][s], data))
                    onPress((FootFunction)f);
        }
    }

  private:
    enum class Level : std::uint8_t
    {
        unknown,
        up,
        down
    };
    using Levels =
        std::array<std::array<Level, BindingTable::maxBindingsPerFunction>, numFootFunctions>;

    Level levelOf(const MidiBinding& binding) const noexcept;
    static bool pressesNow(const MidiBinding& binding, Level& level,
                           const std::uint8_t* data) noexcept;

    BindingTable table;
    Levels levels{};
};

} // namespace lumiro
