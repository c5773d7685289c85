/*
 * Builds the table of foot functions at compile time: four transport rows written out by hand,
 * then one row for each stage of effectChain. The static_asserts tie the enum to the chain, so
 * reordering or adding effects in one place alone stops the build. Lookups index the table
 * directly by enum value.
 */
#include "footcontrol/FootFunction.h"

#include "footcontrol/EffectChain.h"

namespace lumiro
{
namespace
{
// The first effect's enum value doubles as the transport count, 4, so transport functions must
// stay ahead of autotune.
constexpr int numTransport = (int)FootFunction::autotune;
static_assert(numTransport + numEffects == numFootFunctions,
              "one pedal function per effect of the chain, after the transport");

// A switch is saved under its parameter ID.
constexpr FootFunctionInfo switchFor(int effect)
{
    const EffectStage& stage = effectChain[effect];
    return {(FootFunction)(numTransport + effect), stage.onSwitch, stage.pedalName, stage.onSwitch};
}

constexpr std::array<FootFunctionInfo, numFootFunctions> makeTable()
{
    std::array<FootFunctionInfo, numFootFunctions> table{{
        {FootFunction::rec, "REC", "REC", nullptr},
        {FootFunction::stop, "STOP", "STOP", nullptr},
        {FootFunction::undo, "UNDO", "UNDO", nullptr},
        {FootFunction::clear, "CLEAR", "CLEAR", nullptr},
    }};
    // Effect 2 lands in row 4 + 2 = 6, the value of FootFunction::octaver, with the key "octOn".
    for (int effect = 0; effect < numEffects; ++effect)
        table[(std::size_t)(numTransport + effect)] = switchFor(effect);
    return table;
}

// std::strcmp cannot be used in a static_assert, hence this constexpr comparison.
constexpr bool sameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// The enum names the switches in chain order.
static_assert(sameText(switchFor((int)FootFunction::autotune - numTransport).key, "atOn") &&
              sameText(switchFor((int)FootFunction::vocoder - numTransport).key, "vcOn") &&
              sameText(switchFor((int)FootFunction::octaver - numTransport).key, "octOn") &&
              sameText(switchFor((int)FootFunction::filterz - numTransport).key, "fzOn") &&
              sameText(switchFor((int)FootFunction::delay - numTransport).key, "dlOn") &&
              sameText(switchFor((int)FootFunction::scratch - numTransport).key, "scOn"));
} // namespace

const std::array<FootFunctionInfo, numFootFunctions>& footFunctions()
{
    // Being constexpr, the table needs no set-up on first use, so the audio thread can call
    // isTransport without waiting.
    static constexpr std::array<FootFunctionInfo, numFootFunctions> table = makeTable();
    return table;
}

const FootFunctionInfo& infoFor(FootFunction f)
{
    // There is no range check; f must be one of the enum's values.
    return footFunctions()[(std::size_t)f];
}

bool isTransport(FootFunction f)
{
    // The null ID is the sole mark of a transport function. A row given an ID would be treated as
    // a switch.
    return infoFor(f).parameterID == nullptr;
}

} // namespace lumiro
