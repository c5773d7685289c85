#pragma once

#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/LumiroLookAndFeel.h"

namespace lumiro
{
// Every parameter of the processor by its name, with a control that shows the
// parameter's own value text: a switch as a toggle, a choice as a list, a
// number as a slider. Grouped by effect, in the editor's look, on the same
// 760 x 500 area as the editor.
class ParameterPage : public juce::Component
{
  public:
    explicit ParameterPage(juce::AudioProcessor& processor);
    ~ParameterPage() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The row of one parameter, for tests: its name label and its control.
    struct Row
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::unique_ptr<juce::Label> name;
        std::unique_ptr<juce::Component> control;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::ToggleButton> toggle;
        std::unique_ptr<juce::SliderParameterAttachment> sliderAttachment;
        std::unique_ptr<juce::ComboBoxParameterAttachment> comboAttachment;
        std::unique_ptr<juce::ButtonParameterAttachment> toggleAttachment;
    };
    const std::vector<std::unique_ptr<Row>>& getRows() const { return rows; }

  private:
    struct Group
    {
        juce::String title;
        int firstRow = 0;
        int numRows = 0;
        juce::Rectangle<int> frame;
    };

    void addRow(juce::RangedAudioParameter& parameter);

    LumiroLookAndFeel lnf;
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<Group> groups;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterPage)
};

} // namespace lumiro
