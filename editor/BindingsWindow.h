#pragma once

#include <array>
#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "footcontrol/FootControl.h"
#include "editor/LumiroLookAndFeel.h"

namespace lumiro
{
// The list of pedal bindings in the station's look: one row per function
// with its bindings, the behaviour of its CC pedal, Learn and Clear; below,
// the last MIDI event received, a button back to the defaults and one that
// closes the list. The stand-alone app shows it in a window of its own, the
// MIDI edition's plug-in window over its panels.
// Message thread only; the FootControl must outlive it.
class BindingsWindow : public juce::Component, private juce::ChangeListener, private juce::Timer
{
  public:
    // The key a function has in the front-end, for the KEY column; none
    // leaves the column empty.
    using KeyText = std::function<juce::String(FootFunction)>;

    explicit BindingsWindow(FootControl& footControl, KeyText keyText = {});
    ~BindingsWindow() override;

    // Opens the component in a dialog window of its own (closed by its close
    // buttons, deleted when closed).
    static void open(FootControl& footControl, juce::Component* centreAround, KeyText keyText = {});

    // What Close does; by default it closes the dialog window holding the list.
    std::function<void()> onClose;

    void paint(juce::Graphics& g) override;
    void resized() override;

    struct Row
    {
        juce::Label name;
        juce::Label keys;
        juce::Label bindings;
        juce::ComboBox mode;
        juce::Slider threshold;
        juce::TextButton learn{"Learn"};
        juce::TextButton clear{"Clear"};
    };

    // Public so that tests can reach the controls.
    std::array<std::unique_ptr<Row>, numFootFunctions> rows;
    juce::Label lastEvent;
    juce::TextButton defaults{"Defaults"};
    juce::TextButton close{"Close"};

    static constexpr int width = 700;
    static constexpr int rowHeight = 30;
    static constexpr int top = 64;
    static constexpr int height = top + numFootFunctions * rowHeight + 52;

  private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void refresh();
    void buildRow(FootFunction f);

    FootControl& feet;
    KeyText keyText;
    LumiroLookAndFeel lnf;
};

} // namespace lumiro
