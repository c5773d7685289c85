#pragma once

#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/ParameterPage.h"
#include "app/Station.h"
#include "app/StatusStrip.h"
#include "editor/LumiroLookAndFeel.h"

namespace lumiro
{
// The editor's look, with room around the tab captions.
class StationLookAndFeel : public LumiroLookAndFeel
{
  public:
    static constexpr int tabPadding = 28;
    int getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth) override
    {
        return LumiroLookAndFeel::getTabButtonBestWidth(button, tabDepth) + tabPadding;
    }
};

// The app's window content: a menu bar, a bar with the input switch and the
// tempo, the plug-in's own 760 x 500 editor on the first tab and every
// parameter on the second, and the status strip at the bottom.
class StationComponent : public juce::Component, public juce::MenuBarModel, private juce::Timer
{
  public:
    static constexpr int editorWidth = 760;
    static constexpr int editorHeight = 500;
    static constexpr int menuHeight = 24;
    static constexpr int barHeight = 34;
    static constexpr int tabHeight = 26;

    explicit StationComponent(Station& station);
    ~StationComponent() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int index, const juce::String& name) override;
    void menuItemSelected(int itemId, int menuIndex) override;

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }
    StatusStrip& getStrip() { return strip; }
    juce::TabbedComponent& getTabs() { return tabs; }

    void showAudioSettings();

  private:
    // Shows a tempo that JACK's transport sets, and locks the app's own.
    void timerCallback() override;
    void updateInputButton();
    void updateGigButton();
    void updateTempoControls();
    void chooseFile(bool save, const juce::String& title, const juce::String& patterns,
                    std::function<void(const juce::File&)> then);

    Station& station;
    StationLookAndFeel lnf;
    juce::MenuBarComponent menuBar{this};
    juce::TextButton inputButton;
    juce::TextButton gigButton{"RECORD GIG"};
    juce::Label tempoLabel{{}, "TEMPO"};
    juce::Slider tempoBox{juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft};
    juce::TextButton tapButton{"TAP"};
    juce::ComboBox signatureBox;
    juce::ToggleButton clickButton{"CLICK"};
    juce::TabbedComponent tabs{juce::TabbedButtonBar::TabsAtTop};
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<ParameterPage> parameterPage;
    StatusStrip strip;
    // Shows the strip's hover text: the recent messages in full.
    juce::TooltipWindow tooltips{this, 500};
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::DialogWindow> audioSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StationComponent)
};

class StationWindow : public juce::DocumentWindow
{
  public:
    explicit StationWindow(Station& station);
    void closeButtonPressed() override;

    StationComponent& getContent() { return *content; }

  private:
    StationComponent* content;
};

} // namespace lumiro
