/*
 * Shows the pedal bindings held by a FootControl and lets the user change them. Edits travel one
 * way and display the other: a control's callback calls FootControl, and a change message from it
 * runs refresh(), which rewrites the rows from its current state. Those writes are silent, so a
 * refresh never comes back as an edit. The last MIDI event is polled by a timer instead. The rows
 * must exist before the first layout or refresh, since both dereference every entry of the array.
 */
#include "editor/BindingsWindow.h"
#include "editor/Palette.h"

namespace lumiro
{
namespace
{
// Item ids start at 1 because a ComboBox uses id 0 for "nothing selected".
enum ModeItem
{
    momentaryItem = 1,
    toggleItem = 2
};

// An empty list gives false, as does one holding only bindings of other kinds.
bool hasController(const std::vector<MidiBinding>& list)
{
    for (const auto& b : list)
        if (b.kind == MidiBinding::Kind::controller)
            return true;
    return false;
}
} // namespace

// The rows come first: refresh() and the resized() set off by setSize() both go through them.
// Registering as a listener before the first refresh() leaves no gap in which a change could be
// missed.
BindingsWindow::BindingsWindow(FootControl& footControl, KeyText keys)
    : feet(footControl), keyText(std::move(keys))
{
    setLookAndFeel(&lnf);
    for (const auto& info : footFunctions())
        buildRow(info.function);

    lastEvent.setColour(juce::Label::textColourId, lnf.accent);
    addAndMakeVisible(lastEvent);
    defaults.onClick = [this] { feet.resetToDefaults(); };
    addAndMakeVisible(defaults);
    // A host that sets onClose takes over closing entirely. Without it the button ends the modal
    // state of the enclosing dialog, and with neither present a click does nothing.
    close.onClick = [this]
    {
        if (onClose)
            onClose();
        else if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    };
    addAndMakeVisible(close);

    feet.addChangeListener(this);
    refresh();
    setSize(width, height);
    startTimer(100);
}

// lnf is a member and dies before the Component base, so the component must let go of it here. The
// listener goes too, as the FootControl lives on and would otherwise call a destroyed window.
BindingsWindow::~BindingsWindow()
{
    feet.removeChangeListener(this);
    setLookAndFeel(nullptr);
}

// Makes the controls of one function and stores them at the index given by its enum value.
// resized() lays rows out by that index, so the enum value also decides how far down the row sits.
void BindingsWindow::buildRow(FootFunction f)
{
    auto row = std::make_unique<Row>();
    row->name.setText(infoFor(f).displayName, juce::dontSendNotification);
    row->name.setFont(juce::Font(13.0f, juce::Font::bold));
    // Calling an empty std::function throws, hence the test; the key label then stays blank.
    if (keyText)
        row->keys.setText(keyText(f), juce::dontSendNotification);
    row->keys.setColour(juce::Label::textColourId, palette::dim);
    row->bindings.setColour(juce::Label::textColourId, lnf.accent);

    row->mode.addItem("Momentary", momentaryItem);
    row->mode.addItem("Toggle", toggleItem);
    row->mode.setTooltip("How a CC pedal presses: on each push past the threshold "
                         "(switches, expression pedals), or on every change "
                         "(latching switches)");
    row->threshold.setSliderStyle(juce::Slider::LinearBar);
    // Whole steps, up to the highest value a MIDI controller can send.
    row->threshold.setRange(1.0, 127.0, 1.0);
    row->threshold.setColour(juce::Slider::trackColourId, palette::control);
    row->threshold.setColour(juce::Slider::textBoxOutlineColourId, palette::outline);
    row->threshold.setTooltip("CC value at which the pedal counts as pressed");

    // Both controls share this handler, so changing either sends the pair. The raw row pointer
    // stays good after the move into rows below, because moving a unique_ptr leaves the Row itself
    // where it is.
    auto apply = [this, f, r = row.get()]
    {
        const auto mode = r->mode.getSelectedId() == toggleItem ? MidiBinding::CcMode::toggle
                                                                : MidiBinding::CcMode::momentary;
        feet.setControllerBehaviour(f, mode, (int)r->threshold.getValue());
    };
    row->mode.onChange = apply;
    row->threshold.onValueChange = apply;

    // The button is a toggle: a click on the function now learning cancels, a click on another row
    // starts learning for that row. Its caption is not touched here but in refresh().
    row->learn.onClick = [this, f]
    {
        if (feet.getLearningFunction() == f)
            feet.cancelLearning();
        else
            feet.startLearning(f);
    };
    row->clear.onClick = [this, f] { feet.clearBindings(f); };

    for (juce::Component* c : {(juce::Component*)&row->name, (juce::Component*)&row->keys,
                               (juce::Component*)&row->bindings, (juce::Component*)&row->mode,
                               (juce::Component*)&row->threshold, (juce::Component*)&row->learn,
                               (juce::Component*)&row->clear})
        addAndMakeVisible(*c);
    rows[(size_t)f] = std::move(row);
}

// Returns at once, with the dialog owning the new component. onClose is left unset, so the Close
// button takes the route through the DialogWindow.
void BindingsWindow::open(FootControl& footControl, juce::Component* centreAround, KeyText keys)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(new BindingsWindow(footControl, std::move(keys)));
    options.dialogTitle = "Foot control";
    options.dialogBackgroundColour = palette::background;
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

// Rewrites every row, not just the one that changed. The silent setters matter: with notification,
// setting the mode would run the row's handler and send the new mode together with the old
// threshold.
void BindingsWindow::refresh()
{
    const auto learning = feet.getLearningFunction();
    for (const auto& info : footFunctions())
    {
        auto& row = *rows[(size_t)info.function];
        const auto list = feet.getBindings(info.function);
        const bool isLearning = learning == info.function;

        row.bindings.setText(isLearning ? juce::String("press a pedal...")
                                        : feet.describeBindings(info.function),
                             juce::dontSendNotification);
        row.learn.setButtonText(isLearning ? "Cancel" : "Learn");
        row.learn.setColour(juce::TextButton::textColourOffId,
                            isLearning ? palette::alert : palette::text);
        row.clear.setEnabled(!list.empty());

        // Mode and threshold act on controller bindings only, so they are greyed out without one.
        // With several, the first in the list supplies the values shown.
        const bool cc = hasController(list);
        row.mode.setEnabled(cc);
        row.threshold.setEnabled(cc);
        for (const auto& b : list)
            if (b.kind == MidiBinding::Kind::controller)
            {
                row.mode.setSelectedId(b.mode == MidiBinding::CcMode::toggle ? toggleItem
                                                                             : momentaryItem,
                                       juce::dontSendNotification);
                row.threshold.setValue(b.threshold, juce::dontSendNotification);
                break;
            }
        // Resets the greyed controls, so that a cleared row does not keep showing the values of
        // its former pedal.
        if (!cc)
        {
            row.mode.setSelectedId(momentaryItem, juce::dontSendNotification);
            row.threshold.setValue(64.0, juce::dontSendNotification);
        }
    }
    // Fills the MIDI line now instead of leaving it stale until the next tick.
    timerCallback();
}

void BindingsWindow::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refresh();
}

void BindingsWindow::timerCallback()
{
    const auto text = feet.describeLastEvent();
    lastEvent.setText("Last MIDI: " + (text.isEmpty() ? juce::String("none yet") : text),
                      juce::dontSendNotification);
}

void BindingsWindow::paint(juce::Graphics& g)
{
    g.fillAll(palette::background);
    g.setColour(palette::panel);
    g.fillRect(0, 0, getWidth(), 40);

    g.setColour(lnf.accent);
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText("FOOT CONTROL", 16, 8, 300, 24, juce::Justification::left, true);

    g.setColour(palette::text);
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    // The headings repeat the column positions of resized() by hand, each 4 px further right: 12
    // becomes 16, 198 becomes 202. Move a column in both places.
    const int y = top - 18;
    g.drawText("FUNCTION", 16, y, 100, 14, juce::Justification::left, true);
    if (keyText)
        g.drawText("KEY", 108, y, 90, 14, juce::Justification::left, true);
    g.drawText("MIDI", 202, y, 216, 14, juce::Justification::left, true);
    g.drawText("CC PEDAL", 424, y, 150, 14, juce::Justification::left, true);

    // The frame starts 4 px above the first row, and the extra 8 px of height leave the same
    // margin below the last.
    g.setColour(palette::outline);
    g.drawRect(juce::Rectangle<float>(8.0f, (float)top - 4.0f, (float)getWidth() - 16.0f,
                                      (float)(numFootFunctions * rowHeight) + 8.0f),
               1.0f);
}

// Row i starts at top + i * rowHeight, so the third one is at 64 + 2 * 30 = 124. The controls are
// lower than the row by 4 or 8 px, which makes the gaps between rows.
void BindingsWindow::resized()
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = *rows[i];
        const int y = top + (int)i * rowHeight;
        row.name.setBounds(12, y, 92, rowHeight - 4);
        row.keys.setBounds(104, y, 94, rowHeight - 4);
        row.bindings.setBounds(198, y, 222, rowHeight - 4);
        row.mode.setBounds(420, y + 2, 112, rowHeight - 8);
        row.threshold.setBounds(536, y + 2, 40, rowHeight - 8);
        row.learn.setBounds(582, y + 2, 56, rowHeight - 8);
        row.clear.setBounds(642, y + 2, 50, rowHeight - 8);
    }
    // The footer starts 14 px below the rows and is 26 px high; of the 52 px that the window
    // height reserves for it, 12 remain as bottom margin.
    const int footer = top + numFootFunctions * rowHeight + 14;
    lastEvent.setBounds(12, footer, 420, 26);
    defaults.setBounds(width - 196, footer, 88, 26);
    close.setBounds(width - 100, footer, 88, 26);
}

} // namespace lumiro
