/*
 * Builds the main window's content and turns clicks, keys and menu choices into calls on the
 * Station, which holds the state behind the controls. The update methods read the station back to
 * set captions, colours and values, so the display follows that state rather than the click. A 4
 * Hz timer repeats part of this for changes that did not come from these controls. Messages travel
 * the other way, through station.onMessage into the status strip; the constructor makes that link
 * and the destructor must cut it. File dialogs finish later, in callbacks.
 */
#include "app/StationWindow.h"
#include "editor/Palette.h"

#include "editor/BindingsWindow.h"
#include "app/AudioSettingsPanel.h"
#include "app/FootKeys.h"

namespace lumiro
{
namespace
{
// Ids start at 1 because a JUCE popup menu reports 0 when it is dismissed without a choice. They
// must stay distinct across the three menus, as menuItemSelected() switches on the id alone.
enum MenuItem
{
    audioSettingsItem = 1,
    midiBindingsItem,
    quitItem,
    savePresetItem = 10,
    loadPresetItem,
    exportLoopItem = 20,
    importLoopItem
};

// Time signatures offered for the app's own tempo.
const juce::StringArray signatures{"2/4", "3/4", "4/4", "5/4", "6/8", "7/8", "12/8"};

const juce::Colour barColour = palette::panel;
const juce::Colour mutedColour = palette::alert;
} // namespace

StationComponent::StationComponent(Station& s)
    : station(s), strip(s.getDevices(), s.getAudio(), s.getProcessor(), s.getTempo())
{
    setLookAndFeel(&lnf);
    addAndMakeVisible(menuBar);

    addAndMakeVisible(inputButton);
    inputButton.onClick = [this]
    {
        // The new state is the opposite of what the audio side reports, not of a flag kept in the
        // button, so the two cannot drift apart.
        station.setInputOn(!station.getAudio().isInputOn());
        updateInputButton();
    };

    gigButton.setTooltip("Records the input, the output and every press and change into a "
                         "session folder, to be replayed with lumiro-render --replay.");
    gigButton.onClick = [this]
    {
        // Starting can fail, and its text then goes to the strip as an error. updateGigButton()
        // asks the station again in either case, so the caption shows the outcome and not the
        // wish.
        if (station.isRecordingGig())
            station.stopGigRecording();
        else if (auto error = station.startGigRecording(); error.isNotEmpty())
            station.message(error, true);
        updateGigButton();
    };
    addAndMakeVisible(gigButton);

    tempoLabel.setJustificationType(juce::Justification::centredRight);
    addAndMakeVisible(tempoLabel);
    tempoBox.setRange(30.0, 300.0, 0.1);
    tempoBox.setTextValueSuffix(" bpm");
    tempoBox.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 74, 24);
    // setTempo() takes the tempo and the signature together, so this box passes the current
    // signature on unchanged, and the signature box does the same with the tempo.
    tempoBox.onValueChange = [this]
    {
        const auto& t = station.getTempo();
        station.setTempo(tempoBox.getValue(), t.getNumerator(), t.getDenominator());
    };
    addAndMakeVisible(tempoBox);
    tapButton.onClick = [this]
    {
        // Fractions of a millisecond count here: at 300 bpm taps are 200 ms apart, so 1 ms of
        // error in one interval is already about 1.5 bpm.
        station.tap(juce::Time::getMillisecondCounterHiRes());
        updateTempoControls();
    };
    addAndMakeVisible(tapButton);
    // The first id is 1, since a JUCE combo box keeps 0 for "nothing selected".
    signatureBox.addItemList(signatures, 1);
    signatureBox.onChange = [this]
    {
        // The text itself is parsed: "6/8" gives numerator 6 and denominator 8. An entry added to
        // the list needs a whole number on each side of its slash.
        const auto text = signatureBox.getText();
        station.setTempo(station.getTempo().getBpm(),
                         text.upToFirstOccurrenceOf("/", false, false).getIntValue(),
                         text.fromFirstOccurrenceOf("/", false, false).getIntValue());
    };
    addAndMakeVisible(signatureBox);
    clickButton.onClick = [this] { station.setClickOn(clickButton.getToggleState()); };
    addAndMakeVisible(clickButton);

    editor.reset(station.getProcessor().createEditorIfNeeded());
    parameterPage = std::make_unique<ParameterPage>(station.getProcessor());
    tabs.setTabBarDepth(tabHeight);
    tabs.setOutline(0);
    tabs.setIndent(0);
    // The last argument tells the tabs not to delete their pages, because editor and parameterPage
    // own them; with true they would be deleted twice.
    tabs.addTab("STATION", barColour, editor.get(), false);
    tabs.addTab("ALL PARAMETERS", barColour, parameterPage.get(), false);
    addAndMakeVisible(tabs);
    addAndMakeVisible(strip);

    station.onMessage = [this](const juce::String& text, bool isError)
    { strip.showMessage(text, isError); };

    updateInputButton();
    updateGigButton();
    updateTempoControls();
    // Without keyboard focus keyPressed() would not receive the foot keys.
    setWantsKeyboardFocus(true);
    startTimerHz(4);
    // Setting the size calls resized(), so it comes after the pages and the strip are in place.
    // The height is 24 + 34 + 26 + 500 + 44 = 628.
    setSize(editorWidth, menuHeight + barHeight + tabHeight + editorHeight + StatusStrip::height);
}

StationComponent::~StationComponent()
{
    // The order matters. The message callback holds `this`, so it goes first. The tabs then let go
    // of the pages, and the processor is told about the editor while that still exists, so that it
    // keeps no pointer to a deleted one. The look-and-feel is detached last, before the member lnf
    // is destroyed.
    station.onMessage = nullptr;
    tabs.clearTabs();
    station.getProcessor().editorBeingDeleted(editor.get());
    editor.reset();
    setLookAndFeel(nullptr);
}

void StationComponent::timerCallback()
{
    const bool fromJack = station.isTempoFromJack();
    tempoLabel.setText(fromJack ? "JACK TEMPO" : "TEMPO", juce::dontSendNotification);
    // The casts give the list a single element type; the three pointers have different classes and
    // nothing could be deduced from them.
    for (juce::Component* c : {(juce::Component*)&tempoBox, (juce::Component*)&tapButton,
                               (juce::Component*)&signatureBox})
        c->setEnabled(!fromJack);
    // Only a JACK tempo is polled into the controls. With the app's own tempo they stay as they
    // are, so the timer does not overwrite a value while the user is typing it.
    if (fromJack)
        updateTempoControls();
    // Polled as well, so the caption follows a recording that starts or stops without a click on
    // the button.
    updateGigButton();
}

void StationComponent::updateGigButton()
{
    const bool on = station.isRecordingGig();
    gigButton.setButtonText(on ? "RECORDING GIG" : "RECORD GIG");
    gigButton.setColour(juce::TextButton::buttonColourId, on ? mutedColour : palette::control);
    // The button is never toggled on, so JUCE draws it with the "off" text colour in both states;
    // the same holds for the input button.
    gigButton.setColour(juce::TextButton::textColourOffId,
                        on ? juce::Colours::white : palette::accent);
}

void StationComponent::updateInputButton()
{
    const bool on = station.getAudio().isInputOn();
    inputButton.setButtonText(on ? "INPUT ON" : "INPUT MUTED - click to hear it");
    inputButton.setColour(juce::TextButton::buttonColourId,
                          on ? palette::control : mutedColour.darker(0.6f));
    inputButton.setColour(juce::TextButton::textColourOffId,
                          on ? palette::accent : juce::Colours::white);
}

void StationComponent::updateTempoControls()
{
    const auto& t = station.getTempo();
    // No notification is sent, or onValueChange would write the shown value back to the station.
    // That value may differ from the real tempo: the box rounds to 0.1 and stops at 30 and 300, so
    // 123.456 shows as 123.5.
    tempoBox.setValue(t.getBpm(), juce::dontSendNotification);
    // setText() also shows a signature that is not among the offered ones.
    signatureBox.setText(juce::String(t.getNumerator()) + "/" + juce::String(t.getDenominator()),
                         juce::dontSendNotification);
    clickButton.setToggleState(station.getAudio().isClickOn(), juce::dontSendNotification);
}

void StationComponent::resized()
{
    auto area = getLocalBounds();
    menuBar.setBounds(area.removeFromTop(menuHeight));

    // At the full width of 760 the bar is 748 pixels inside its margins, and the pieces use all of
    // it: 324 from the left up to the gig button, 424 from the right down to the tempo label.
    // Widening one control means narrowing another.
    auto bar = area.removeFromTop(barHeight).reduced(6, 4);
    inputButton.setBounds(bar.removeFromLeft(206));
    bar.removeFromLeft(6);
    gigButton.setBounds(bar.removeFromLeft(112));
    clickButton.setBounds(bar.removeFromRight(80));
    bar.removeFromRight(6);
    signatureBox.setBounds(bar.removeFromRight(70));
    bar.removeFromRight(6);
    tapButton.setBounds(bar.removeFromRight(54));
    bar.removeFromRight(6);
    tempoBox.setBounds(bar.removeFromRight(132));
    tempoLabel.setBounds(bar.removeFromRight(70));

    strip.setBounds(area.removeFromBottom(StatusStrip::height));
    // The tabs take what is left, 628 - 24 - 34 - 44 = 526 pixels, which is the 26 of the tab
    // buttons plus the 500 of the editor. They must therefore be placed last.
    tabs.setBounds(area);
}

void StationComponent::paint(juce::Graphics& g)
{
    g.fillAll(palette::background);
    g.setColour(barColour);
    g.fillRect(0, menuHeight, getWidth(), barHeight);
}

bool StationComponent::keyPressed(const juce::KeyPress& key)
{
    // The result tells JUCE whether the key was used; on false it offers the key to the parent
    // component.
    return pressFootKey(station.getFootControl(), key);
}

juce::StringArray StationComponent::getMenuBarNames()
{
    return {"Station", "Preset", "Loop"};
}

// The index counts in the order of getMenuBarNames(), so a menu added or moved there must change
// here too; any index other than 0 and 1 gets the loop menu.
juce::PopupMenu StationComponent::getMenuForIndex(int index, const juce::String&)
{
    juce::PopupMenu menu;
    if (index == 0)
    {
        menu.addItem(audioSettingsItem, "Audio settings...");
        menu.addItem(midiBindingsItem, "MIDI bindings...");
        menu.addSeparator();
        menu.addItem(quitItem, "Quit");
    }
    else if (index == 1)
    {
        menu.addItem(savePresetItem, "Save preset...");
        menu.addItem(loadPresetItem, "Load preset...");
    }
    else
    {
        menu.addItem(exportLoopItem, "Export loop as WAV...");
        menu.addItem(importLoopItem, "Import WAV as loop...");
    }
    return menu;
}

void StationComponent::chooseFile(bool save, const juce::String& title,
                                  const juce::String& patterns,
                                  std::function<void(const juce::File&)> then)
{
    // launchAsync() returns at once, so the chooser is kept in a member to outlive this call.
    // Opening another one replaces it.
    chooser = std::make_unique<juce::FileChooser>(
        title, juce::File::getSpecialLocation(juce::File::userDocumentsDirectory), patterns);
    const int flags = (save ? juce::FileBrowserComponent::saveMode |
                                  juce::FileBrowserComponent::warnAboutOverwriting
                            : juce::FileBrowserComponent::openMode) |
                      juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync(flags,
                         [then](const juce::FileChooser& fc)
                         {
                             // A cancelled dialog yields an empty File, and `then` is not called.
                             const auto file = fc.getResult();
                             if (file != juce::File())
                                 then(file);
                         });
}

void StationComponent::menuItemSelected(int itemId, int)
{
    switch (itemId)
    {
    case audioSettingsItem:
        showAudioSettings();
        break;
    case midiBindingsItem:
        BindingsWindow::open(station.getFootControl(), this, footKeyDescription);
        break;
    case exportLoopItem:
        chooseFile(true, "Export loop (mix and layers)", "*.wav",
                   [this](const juce::File& file)
                   {
                       // The station gets the folder and the bare name instead of the chosen file:
                       // take.wav in Documents is passed as Documents and "take".
                       const auto error = station.exportLoop(file.getParentDirectory(),
                                                             file.getFileNameWithoutExtension());
                       if (error.isNotEmpty())
                           station.message(error, true);
                   });
        break;
    case importLoopItem:
        chooseFile(false, "Import a WAV as the loop", "*.wav;*.aif;*.aiff;*.flac",
                   [this](const juce::File& file)
                   {
                       const auto error = station.importLoop(file);
                       if (error.isNotEmpty())
                           station.message(error, true);
                   });
        break;
    case quitItem:
        juce::JUCEApplicationBase::quit();
        break;
    case savePresetItem:
        chooseFile(true, "Save preset", "*.lumiro",
                   [this](const juce::File& file)
                   {
                       // The ending is added when the typed name has none and replaces a different
                       // one: "verse" and "verse.txt" both become verse.lumiro.
                       const auto error = station.savePreset(file.withFileExtension("lumiro"));
                       // An empty error means success, so one call reports both outcomes, and its
                       // second argument marks the text as an error only when there is one.
                       station.message(error.isEmpty() ? "Preset saved: " + file.getFileName()
                                                       : error,
                                       error.isNotEmpty());
                   });
        break;
    case loadPresetItem:
        chooseFile(false, "Load preset", "*.lumiro",
                   [this](const juce::File& file)
                   {
                       const auto error = station.loadPreset(file);
                       station.message(error.isEmpty() ? "Preset loaded: " + file.getFileName()
                                                       : error,
                                       error.isNotEmpty());
                   });
        break;
    default:
        break;
    }
}

// The dialog is created on first use and then kept. Closing it only hides it, so a later call
// shows the same one again and brings it to the front.
void StationComponent::showAudioSettings()
{
    // Not modal: a dialog left behind the main window (without a window
    // manager nothing raises it) would otherwise block the menus unseen.
    if (audioSettings == nullptr)
    {
        auto& jackMidi = station.getAudio().getJackMidi();
        juce::DialogWindow::LaunchOptions options;
        // The dialog owns the panel. The panel gets a function instead of a name, so the port name
        // can be asked for afresh; the reference inside it relies on the station's audio outliving
        // the dialog.
        options.content.setOwned(new AudioSettingsPanel(station.getDevices(), [&jackMidi]
                                                        { return jackMidi.getPortName(); }));
        options.dialogTitle = "Audio settings";
        options.dialogBackgroundColour = palette::background;
        options.componentToCentreAround = this;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        audioSettings.reset(options.create());
    }
    audioSettings->setVisible(true);
    audioSettings->toFront(true);
}

StationWindow::StationWindow(Station& station)
    : juce::DocumentWindow("Lumiro Station", palette::background,
                           juce::DocumentWindow::allButtons & ~juce::DocumentWindow::maximiseButton)
{
    setUsingNativeTitleBar(true);
    // The window takes ownership in setContentOwned(), so `content` is a plain pointer that must
    // not be deleted here. The true there sizes the window to the content, and centreWithSize()
    // relies on that size.
    content = new StationComponent(station);
    setContentOwned(content, true);
    setResizable(false, false);
    centreWithSize(getWidth(), getHeight());
}

void StationWindow::closeButtonPressed()
{
    // Closing the window ends the app; the window does not delete itself here.
    juce::JUCEApplicationBase::quit();
}

} // namespace lumiro
