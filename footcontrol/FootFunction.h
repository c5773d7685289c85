#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumiro
{
// The ten things a pedal or a key can do, in the order the bindings windows
// list them; the effect switches in chain order.
enum class FootFunction : std::uint8_t
{
    rec,
    stop,
    undo,
    clear,
    autotune,
    vocoder,
    octaver,
    filterz,
    delay,
    scratch
};

constexpr int numFootFunctions = 10;

struct FootFunctionInfo
{
    FootFunction function;
    const char* key;         // name in the saved bindings
    const char* displayName; // shown in the bindings windows
    const char* parameterID; // the switch it toggles; nullptr for the transport
};

// The table of functions, indexed by (int)FootFunction.
const std::array<FootFunctionInfo, numFootFunctions>& footFunctions();
const FootFunctionInfo& infoFor(FootFunction f);
bool isTransport(FootFunction f);

} // namespace lumiro
