#pragma once

#include <juce_graphics/juce_graphics.h>

namespace lumiro
{
// The station's colours, used by the plug-in's window and by the app around it.
namespace palette
{
inline const juce::Colour background{0xff0a0a0a}; // the window
inline const juce::Colour panel{0xff161618};      // title band, knob bodies, strips
inline const juce::Colour control{0xff1e1e20};    // buttons and menus
inline const juce::Colour outline{0xff27272a};    // frames and text box edges
inline const juce::Colour dim{0xff52525b};        // subtitles and quiet text
inline const juce::Colour text{0xffa0a0ab};       // labels
inline const juce::Colour accent{0xff00e5ff};     // values, arcs, the title
inline const juce::Colour alert{0xffff3b30};      // muted input, errors
} // namespace palette

} // namespace lumiro
