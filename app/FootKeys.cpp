/*
 * Maps key presses to foot functions, names those keys for display, and triggers the mapped
 * function on a FootControl. The digit keys and their labels both count from autotune, so they
 * follow the order of the FootFunction enum.
 */
#include "app/FootKeys.h"

namespace lumiro
{
std::optional<FootFunction> footFunctionForKey(const juce::KeyPress& key)
{
    // Shift is not tested, so Shift+S still stops.
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return std::nullopt;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey)
        return FootFunction::rec;
    if (code == juce::KeyPress::backspaceKey)
        return FootFunction::undo;
    if (code == juce::KeyPress::deleteKey)
        return FootFunction::clear;

    // Upper-casing the code makes a letter match in either case.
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
    // '3' gives autotune + 2, which is octaver; footKeyDescription() reverses this, so octaver is
    // labelled 3.
    if (code >= '1' && code <= '6')
        return (FootFunction)((int)FootFunction::autotune + code - '1');
    return std::nullopt;
}

juce::String footKeyDescription(FootFunction f)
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
        return juce::String((int)f - (int)FootFunction::autotune + 1);
    }
}

bool pressFootKey(FootControl& feet, const juce::KeyPress& key)
{
    const auto f = footFunctionForKey(key);
    if (!f)
        return false;
    feet.trigger(*f);
    return true;
}

} // namespace lumiro
