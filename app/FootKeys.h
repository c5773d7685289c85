#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "footcontrol/FootControl.h"

namespace lumiro
{
// The computer keyboard as a pedal board in the stand-alone station: Space
// REC, S STOP, U or Backspace UNDO, C or Delete CLEAR, 1-6 the switches in
// chain order; only without Ctrl, Alt or Command. Message thread.
std::optional<FootFunction> footFunctionForKey(const juce::KeyPress& key);
juce::String footKeyDescription(FootFunction f);

// Presses the function of a shortcut; false when the key has none.
bool pressFootKey(FootControl& feet, const juce::KeyPress& key);

} // namespace lumiro
