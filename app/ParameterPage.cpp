/*
 * Lays out one labelled control per ranged parameter of a processor, in titled frames that flow
 * through three columns. The constructor walks the parameters in the processor's order, opens a
 * group where the title changes and adds a row for each; its closing setSize() leads to resized(),
 * which places the rows and computes the group frames. paint() draws the background, frames and
 * titles from what resized() left behind. From then on the attachments keep parameters and
 * controls in step.
 */
#include "app/ParameterPage.h"
#include "editor/Palette.h"
#include "footcontrol/EffectChain.h"

namespace lumiro
{
namespace
{
// A parameter's group by its ID prefix: the effect's, or the looper's.
bool hasPrefix(const juce::String& id, const char* prefix)
{
    const int length = (int)strlen(prefix);
    // The character after the prefix must be upper case, so "loop" takes "loopLevel" but not
    // "looped", and the length test turns down an ID that is the bare prefix.
    return id.startsWith(prefix) && id.length() > length &&
           juce::CharacterFunctions::isUpperCase(id[length]);
}

juce::String titleFor(const juce::String& id)
{
    for (const auto& effect : effectChain)
        if (hasPrefix(id, effect.prefix))
            return effect.title;
    return hasPrefix(id, "loop") ? "LOOPER" : "OTHER";
}

constexpr int margin = 12;
constexpr int headingHeight = 24;
constexpr int rowHeight = 26;
constexpr int groupGap = 10;
constexpr int nameWidth = 104;
} // namespace

ParameterPage::ParameterPage(juce::AudioProcessor& processor)
{
    setLookAndFeel(&lnf);
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            const auto title = titleFor(ranged->getParameterID());
            // Only the last group is compared, so a group is a run of neighbouring parameters. Its
            // first row is the row count before this one is added: with three rows present, a new
            // group starts at index 3.
            if (groups.empty() || groups.back().title != title)
                groups.push_back({title, (int)rows.size(), 0, {}});
            ++groups.back().numRows;
            addRow(*ranged);
        }
    setSize(760, 500);
}

ParameterPage::~ParameterPage()
{
    // The base component outlives the member lnf, so its pointer to it must be dropped here.
    setLookAndFeel(nullptr);
}

void ParameterPage::addRow(juce::RangedAudioParameter& parameter)
{
    auto row = std::make_unique<Row>();
    row->parameter = &parameter;
    row->name = std::make_unique<juce::Label>(juce::String(), parameter.getName(64));
    row->name->setFont(juce::Font(13.0f));
    addAndMakeVisible(*row->name);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter))
    {
        row->combo = std::make_unique<juce::ComboBox>();
        // Item ids start at 1 because a ComboBox reserves 0 for nothing selected.
        row->combo->addItemList(choice->choices, 1);
        row->comboAttachment =
            std::make_unique<juce::ComboBoxParameterAttachment>(parameter, *row->combo);
        // Ownership moves to control, the one pointer resized() uses for every kind of row. Row
        // declares the attachments after control, so they are destroyed first, while the control
        // they refer to still exists.
        row->control.reset(row->combo.release());
    }
    else if (dynamic_cast<juce::AudioParameterBool*>(&parameter) != nullptr)
    {
        row->toggle = std::make_unique<juce::ToggleButton>();
        auto* toggle = row->toggle.get();
        auto* param = &parameter;
        toggle->onStateChange = [toggle, param]
        { toggle->setButtonText(param->getCurrentValueAsText()); };
        row->toggleAttachment =
            std::make_unique<juce::ButtonParameterAttachment>(parameter, *row->toggle);
        // onStateChange runs only on a change, so the first text is set by hand.
        toggle->setButtonText(parameter.getCurrentValueAsText());
        row->control.reset(row->toggle.release());
    }
    else
    {
        row->slider = std::make_unique<juce::Slider>(juce::Slider::LinearHorizontal,
                                                     juce::Slider::TextBoxRight);
        row->slider->setTextBoxStyle(juce::Slider::TextBoxRight, false, 58, 20);
        row->sliderAttachment =
            std::make_unique<juce::SliderParameterAttachment>(parameter, *row->slider);
        row->control.reset(row->slider.release());
    }
    addAndMakeVisible(*row->control);
    rows.push_back(std::move(row));
}

void ParameterPage::resized()
{
    // Groups flow down a column and start the next one when they do not fit.
    const int numColumns = 3;
    // At a width of 760 this is (760 - 4 * 12) / 3 = 237.
    const int columnWidth = (getWidth() - margin * (numColumns + 1)) / numColumns;
    int column = 0;
    int y = margin;
    for (auto& group : groups)
    {
        const int height = headingHeight + group.numRows * rowHeight + 6;
        // A group of five rows is 24 + 130 + 6 = 160 high. At a height of 500 two such groups sit
        // at y 12 and 182; a third at 352 would end at 512, past 488, and opens the next column.
        // The y > margin test keeps a group taller than the page from leaving an empty column
        // before it.
        if (y + height > getHeight() - margin && y > margin)
        {
            ++column;
            y = margin;
        }
        const int x = margin + column * (columnWidth + margin);
        group.frame = {x, y, columnWidth, height};

        int rowY = y + headingHeight;
        for (int i = group.firstRow; i < group.firstRow + group.numRows; ++i)
        {
            auto& row = *rows[(size_t)i];
            row.name->setBounds(x + 4, rowY, nameWidth, rowHeight - 4);
            row.control->setBounds(x + 4 + nameWidth, rowY, columnWidth - nameWidth - 10,
                                   rowHeight - 4);
            rowY += rowHeight;
        }
        y += height + groupGap;
    }
}

void ParameterPage::paint(juce::Graphics& g)
{
    g.fillAll(palette::background);
    for (const auto& group : groups)
    {
        g.setColour(palette::outline);
        g.drawRect(group.frame.toFloat(), 1.0f);
        g.setColour(palette::text);
        g.setFont(juce::Font(12.0f, juce::Font::bold));
        g.drawText(group.title, group.frame.getX() + 8, group.frame.getY() + 4, 200, 16,
                   juce::Justification::left, true);
    }
}

} // namespace lumiro
