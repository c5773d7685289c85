/*
 * Builds the plug-in window and connects it to the processor in two ways. Knobs, menus and
 * switches are tied to parameters by attachments, which carry changes in both directions. The
 * looper buttons have no parameter: they send commands through looperPort(), and a timer reads the
 * loop state back to update the status line and the REC caption. TAP writes the delay time
 * parameter directly, and the pedal list is an overlay created on demand.
 */
#include "editor/LumiroLooperEditor.h"
#include "editor/Palette.h"

#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
namespace
{
// A menu lists its parameter's own choices, so the two never disagree.
void fill(juce::ComboBox& box, juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    // An unknown id or a parameter that is not a choice leaves the box empty, since the cast then
    // gives null. Item ids count from 1 because 0 means "nothing selected" to a ComboBox.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(apvts.getParameter(id)))
        box.addItemList(choice->choices, 1);
}
} // namespace

// The processor's window is made here, on the editor's side, so that the
// processor's own code never reaches up into the editor.
juce::AudioProcessorEditor* LumiroLooperProcessor::createEditor()
{
    // The caller takes ownership of the editor, as JUCE expects from createEditor().
    return new LumiroLooperEditor(*this);
}

LumiroLooperEditor::LumiroLooperEditor(LumiroLooperProcessor& p)
    : juce::AudioProcessorEditor(p), processorRef(p),
      tapClock([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    // Set before any child is added, so that makeKnob() can rebuild the text boxes in this look.
    setLookAndFeel(&lnf);

    auto& apvts = processorRef.apvts;

    // PITCH
    addAndMakeVisible(autotuneButton);
    autotuneAttachment = std::make_unique<ButtonAttachment>(apvts, "atOn", autotuneButton);
    addAndMakeVisible(keyBox);
    // Each menu is filled before its attachment is made: the attachment selects the parameter's
    // current choice as it is constructed, and in an empty box there would be nothing to select.
    fill(keyBox, apvts, "atKey");
    keyAttachment = std::make_unique<ComboBoxAttachment>(apvts, "atKey", keyBox);
    addAndMakeVisible(scaleBox);
    fill(scaleBox, apvts, "atScale");
    scaleAttachment = std::make_unique<ComboBoxAttachment>(apvts, "atScale", scaleBox);
    makeKnob(retuneKnob);
    // The attachment also gives the knob its range and value, which is why makeKnob() sets
    // neither.
    retuneAttachment = std::make_unique<SliderAttachment>(apvts, "atSpeed", retuneKnob);
    makeKnob(tuneMixKnob);
    tuneMixAttachment = std::make_unique<SliderAttachment>(apvts, "atMix", tuneMixKnob);
    for (auto* label : {&keyLabel, &scaleLabel, &retuneLabel, &tuneMixLabel})
    {
        label->setJustificationType(juce::Justification::centred);
        addAndMakeVisible(*label);
    }

    // DELAY
    addAndMakeVisible(delayButton);
    delayAttachment = std::make_unique<ButtonAttachment>(apvts, "dlOn", delayButton);
    makeKnob(timeKnob);
    timeAttachment = std::make_unique<SliderAttachment>(apvts, "dlTime", timeKnob);
    makeKnob(feedbackKnob);
    feedbackAttachment = std::make_unique<SliderAttachment>(apvts, "dlFb", feedbackKnob);
    makeKnob(delayMixKnob);
    delayMixAttachment = std::make_unique<SliderAttachment>(apvts, "dlMix", delayMixKnob);
    addAndMakeVisible(modeBox);
    fill(modeBox, apvts, "dlMode");
    modeAttachment = std::make_unique<ComboBoxAttachment>(apvts, "dlMode", modeBox);
    addAndMakeVisible(tapButton);
    tapButton.onClick = [this] { tapTempo(); };
    addAndMakeVisible(delaySyncButton);
    delaySyncAttachment = std::make_unique<ButtonAttachment>(apvts, "dlSync", delaySyncButton);
    addAndMakeVisible(divisionBox);
    fill(divisionBox, apvts, "dlDiv");
    divisionAttachment = std::make_unique<ComboBoxAttachment>(apvts, "dlDiv", divisionBox);
    for (auto* label : {&timeLabel, &feedbackLabel, &delayMixLabel, &modeLabel})
    {
        label->setJustificationType(juce::Justification::centred);
        addAndMakeVisible(*label);
    }

    // LOOPER
    addAndMakeVisible(recButton);
    // These four buttons only pass the press on. What it did to the loop shows at a later timer
    // tick, not in the handler.
    recButton.onClick = [this] { processorRef.looperPort().recordPressed(); };
    addAndMakeVisible(stopButton);
    stopButton.onClick = [this] { processorRef.looperPort().stopPressed(); };
    addAndMakeVisible(undoButton);
    undoButton.onClick = [this] { processorRef.looperPort().undo(); };
    addAndMakeVisible(clearButton);
    clearButton.onClick = [this] { processorRef.looperPort().clear(); };
    addAndMakeVisible(loopSyncButton);
    loopSyncAttachment = std::make_unique<ButtonAttachment>(apvts, "loopSync", loopSyncButton);
    addAndMakeVisible(barsBox);
    fill(barsBox, apvts, "loopBars");
    barsAttachment = std::make_unique<ComboBoxAttachment>(apvts, "loopBars", barsBox);
    statusLabel.setJustificationType(juce::Justification::centred);
    statusLabel.setColour(juce::Label::textColourId, palette::accent);
    addAndMakeVisible(statusLabel);

    // Without pedals the button is never added to the window, so it stays invisible even though
    // resized() gives it bounds.
    if (processorRef.getPedals() != nullptr)
    {
        pedalsButton.setTooltip("MIDI pedals: what each one presses, Learn and Clear");
        pedalsButton.onClick = [this] { showPedals(!pedalsShown()); };
        addAndMakeVisible(pedalsButton);
    }

    setSize(760, 500);
    // About 15 updates a second; until the first tick the label keeps its initial "IDLE".
    startTimer(66);
}

// The Component base outlives the lnf member, so it has to drop its pointer to it first.
LumiroLooperEditor::~LumiroLooperEditor()
{
    setLookAndFeel(nullptr);
}

// Gives a slider the common knob style, with an editable 70 by 16 text box below. The slider must
// be added to the window before the look change is sent, because it finds the look through its
// parent.
void LumiroLooperEditor::makeKnob(juce::Slider& slider)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 70, 16);
    addAndMakeVisible(slider);

    // The text box was made while the slider had no parent, from the default look's
    // colours; rebuild it now that it draws through ours (accent value on a dark outline).
    slider.sendLookAndFeelChange();
}

// Does nothing when the processor has no pedals. The panel is created on the first call and then
// kept, so later calls only change its visibility.
void LumiroLooperEditor::showPedals(bool show)
{
    auto* pedals = processorRef.getPedals();
    if (pedals == nullptr)
        return;
    if (pedalsPanel == nullptr)
    {
        pedalsPanel = std::make_unique<BindingsWindow>(*pedals);
        // Replaces the panel's default of closing a dialog, as there is none here. Hiding rather
        // than deleting keeps the panel alive while its own button's click handler is still
        // running.
        pedalsPanel->onClose = [this] { showPedals(false); };
        // Added hidden; setVisible() below decides whether it shows.
        addChildComponent(*pedalsPanel);
        // The panel sets its size in its constructor, so it can be centred at once: (760 - 700) /
        // 2 puts it 30 px from the left edge.
        pedalsPanel->setTopLeftPosition((getWidth() - pedalsPanel->getWidth()) / 2,
                                        (getHeight() - pedalsPanel->getHeight()) / 2);
    }
    pedalsPanel->setVisible(show);
    // Brings the panel above the other controls without taking the keyboard focus.
    if (show)
        pedalsPanel->toFront(false);
    // Set here and not in the click handler, so that the button is also right after the panel's
    // own Close.
    pedalsButton.setToggleState(show, juce::dontSendNotification);
}

void LumiroLooperEditor::paint(juce::Graphics& g)
{
    g.fillAll(palette::background);

    g.setColour(palette::panel);
    g.fillRect(0, 0, getWidth(), juce::jmin(54, getHeight()));

    g.setColour(palette::accent);
    g.setFont(juce::Font(26.0f, juce::Font::bold));
    g.drawText("LUMIRO  LOOPER  STATION", 20, 12, 460, 30, juce::Justification::left, true);

    // Same bold face as the title, only smaller.
    g.setColour(palette::dim);
    g.setFont(g.getCurrentFont().withHeight(12.0f));
    g.drawText("LOOP  +  ZR7 DELAY  +  AUTOTUNE", 20, 36, 460, 14, juce::Justification::left, true);

    g.setColour(palette::outline);
    // Frames of the PITCH, DELAY and LOOPER panels. Nothing links them to the control positions in
    // resized(), so a panel that moves needs changes in both methods.
    g.drawRect(juce::Rectangle<float>(16.0f, 70.0f, 360.0f, 180.0f), 1.0f);
    g.drawRect(juce::Rectangle<float>(388.0f, 70.0f, 356.0f, 180.0f), 1.0f);
    g.drawRect(juce::Rectangle<float>(16.0f, 268.0f, 728.0f, 216.0f), 1.0f);

    g.setColour(palette::text);
    g.setFont(juce::Font(12.0f, juce::Font::bold));
    g.drawText("PITCH", 28, 78, 200, 16, juce::Justification::left, true);
    g.drawText("DELAY", 400, 78, 200, 16, juce::Justification::left, true);
    g.drawText("LOOPER", 28, 276, 200, 16, juce::Justification::left, true);
}

// Absolute positions for the fixed window size; the current size is not read, so a larger window
// would only gain empty space.
void LumiroLooperEditor::resized()
{
    autotuneButton.setBounds(28, 98, 140, 24);
    keyLabel.setBounds(28, 132, 80, 14);
    keyBox.setBounds(28, 148, 80, 26);
    scaleLabel.setBounds(120, 132, 90, 14);
    scaleBox.setBounds(120, 148, 90, 26);
    retuneLabel.setBounds(228, 86, 70, 14);
    // The 90 px height includes the 16 px text box under the knob.
    retuneKnob.setBounds(228, 100, 70, 90);
    tuneMixLabel.setBounds(300, 86, 70, 14);
    tuneMixKnob.setBounds(300, 100, 70, 90);

    delayButton.setBounds(400, 98, 120, 24);
    timeLabel.setBounds(398, 128, 70, 14);
    timeKnob.setBounds(398, 142, 70, 90);
    feedbackLabel.setBounds(474, 128, 70, 14);
    feedbackKnob.setBounds(474, 142, 70, 90);
    delayMixLabel.setBounds(550, 128, 70, 14);
    delayMixKnob.setBounds(550, 142, 70, 90);
    modeLabel.setBounds(632, 100, 96, 14);
    modeBox.setBounds(632, 116, 96, 24);
    delaySyncButton.setBounds(632, 146, 96, 22);
    divisionBox.setBounds(632, 170, 96, 24);
    tapButton.setBounds(632, 200, 96, 34);

    // Four equal buttons with 8 px between them: 32 + 167 + 8 = 207, then 382 and 557.
    recButton.setBounds(32, 304, 167, 38);
    stopButton.setBounds(207, 304, 167, 38);
    undoButton.setBounds(382, 304, 167, 38);
    clearButton.setBounds(557, 304, 167, 38);
    loopSyncButton.setBounds(28, 356, 110, 24);
    barsBox.setBounds(148, 356, 130, 26);
    statusLabel.setBounds(300, 352, 428, 34);
    // Sits in the title band, its right edge at 744 in line with the panel frames.
    pedalsButton.setBounds(656, 14, 88, 26);
}

// The function must not be empty, as the next tap calls it without a test.
void LumiroLooperEditor::setTapClock(std::function<double()> clock)
{
    tapClock = std::move(clock);
}

// A press that yields no gap leaves the parameter alone. Otherwise the gap in milliseconds is
// normalised to 0..1, the form in which the host is told of it, and the attachment then moves the
// TIME knob to match.
void LumiroLooperEditor::tapTempo()
{
    // The gap is mapped as measured; the parameter snaps it to whole
    // milliseconds itself. (The parameter's own convertTo0to1 would round
    // first and hand the host a different normalised value.)
    if (const auto gap = processorRef.tapTempo().press(tapClock()))
        if (auto* time = processorRef.apvts.getParameter("dlTime"))
            time->setValueNotifyingHost(time->getNormalisableRange().convertTo0to1((float)*gap));
}

// Depends on its arguments alone, so it can be called without an editor. The alert colour marks
// the two states that record, recording and overdubbing.
LumiroLooperEditor::LoopStatus LumiroLooperEditor::describeLoop(LoopState state, int numLayers)
{
    const juce::Colour calm = palette::accent;
    const juce::Colour hot = palette::alert;

    LoopStatus status;
    switch (state)
    {
    case LoopState::recording:
        // The escapes are UTF-8 bytes and need the explicit wrapper, since a plain char literal is
        // taken as ASCII. The space after the last escape also ends it: a letter from A to F there
        // would be read as another hex digit.
        status = {juce::String(juce::CharPointer_UTF8("\xe2\x97\x8f REC")), hot, "TAKE"};
        break;
    case LoopState::playing:
        status = {juce::String(juce::CharPointer_UTF8("\xe2\x96\xb6 PLAY")), calm, "OVERDUB"};
        break;
    case LoopState::overdubbing:
        status = {juce::String(juce::CharPointer_UTF8("\xe2\x97\x8f OVERDUB")), hot, "TAKE"};
        break;
    case LoopState::stopped:
        status = {juce::String(juce::CharPointer_UTF8("\xe2\x96\xa0 STOPPED")), calm, "TAKE"};
        break;
    // A value outside the enum is shown as idle too.
    case LoopState::idle:
    default:
        status = {"IDLE", calm, "REC"};
        break;
    }

    // Appended after the switch because each case assigns the whole struct. Playing with two
    // layers ends in "PLAY   layers: 2".
    status.text << "   layers: " << numLayers;
    return status;
}

// Polls the looper, so the display also follows changes that did not come from this window's
// buttons. The REC caption is compared first, and a tick without a change leaves the button
// untouched.
void LumiroLooperEditor::timerCallback()
{
    const auto& looper = processorRef.looperPort();
    const auto status = describeLoop(looper.getLoopState(), looper.getNumLayers());

    statusLabel.setText(status.text, juce::dontSendNotification);
    statusLabel.setColour(juce::Label::textColourId, status.colour);
    if (recButton.getButtonText() != status.recCaption)
        recButton.setButtonText(status.recCaption);
}

} // namespace lumiro
