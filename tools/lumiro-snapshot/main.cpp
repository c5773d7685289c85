// Writes the plug-in window as a PNG: builds the processor and its editor in
// this process, lets the status poll run once, and snapshots the editor.
//
//   lumiro_snapshot [--annotate] [output.png]      (default: lumiro-editor.png)
//
// --annotate numbers every control on the picture and names it in a key
// beside the window: the parameter it moves, or what the button does.

#include <iostream>
#include <memory>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/LumiroLooperEditor.h"
#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
namespace
{
struct Control
{
    juce::Component* component;
    juce::String kind;
    juce::String name;
};

// What a control shows, so that a change of its parameter can be seen.
double reading(juce::Component* c)
{
    if (auto* slider = dynamic_cast<juce::Slider*>(c))
        return slider->getValue();
    if (auto* box = dynamic_cast<juce::ComboBox*>(c))
        return box->getSelectedId();
    if (auto* button = dynamic_cast<juce::Button*>(c))
        return button->getToggleState() ? 1.0 : 0.0;
    return 0.0;
}

juce::String kindOf(juce::Component* c)
{
    if (dynamic_cast<juce::Slider*>(c) != nullptr)
        return "knob";
    if (dynamic_cast<juce::ComboBox*>(c) != nullptr)
        return "menu";
    if (dynamic_cast<juce::ToggleButton*>(c) != nullptr)
        return "switch";
    return "button";
}

// Finds the parameter behind each control by moving every parameter in turn
// and seeing which control follows; the editor's attachments are the only
// source of that pairing.
std::vector<Control> controlsOf(juce::AudioProcessorEditor& editor, juce::AudioProcessor& processor)
{
    // Every control, and of the labels only the status line, which shows the loop.
    auto* lumiro = dynamic_cast<LumiroLooperEditor*>(&editor);
    std::vector<Control> controls;
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::Label*>(child) == nullptr ||
            (lumiro != nullptr && child == &lumiro->statusLabel))
            controls.push_back({child, kindOf(child), {}});

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        std::vector<double> before;
        for (const auto& c : controls)
            before.push_back(reading(c.component));
        const float was = ranged->getValue();
        ranged->setValueNotifyingHost(was < 0.5f ? 1.0f : 0.0f);
        for (size_t i = 0; i < controls.size(); ++i)
            if (reading(controls[i].component) != before[i])
                controls[i].name = ranged->getName(64) + " (" + ranged->getParameterID() + ")";
        ranged->setValueNotifyingHost(was);
    }

    for (auto& c : controls)
        if (c.name.isEmpty())
        {
            auto* button = dynamic_cast<juce::Button*>(c.component);
            c.name = button != nullptr ? button->getButtonText() : juce::String("loop status line");
            c.kind = button != nullptr ? "button" : "display";
        }
    return controls;
}

juce::Image annotate(const juce::Image& window, const std::vector<Control>& controls)
{
    const int keyWidth = 330, rowHeight = 20;
    juce::Image image(juce::Image::RGB, window.getWidth() + keyWidth, window.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff15171c));
    g.drawImageAt(window, 0, 0);
    g.setFont(juce::Font(12.0f, juce::Font::bold));

    for (size_t i = 0; i < controls.size(); ++i)
    {
        const auto number = juce::String((int)i + 1);
        const auto bounds = controls[i].component->getBounds();
        const juce::Rectangle<float> badge((float)bounds.getX() - 6.0f, (float)bounds.getY() - 6.0f,
                                           18.0f, 16.0f);
        g.setColour(juce::Colour(0xffffd24a));
        g.fillRoundedRectangle(badge, 4.0f);
        g.setColour(juce::Colours::black);
        g.drawText(number, badge, juce::Justification::centred);

        const int y = 12 + (int)i * rowHeight;
        g.setColour(juce::Colour(0xffffd24a));
        g.drawText(number, window.getWidth() + 10, y, 22, rowHeight,
                   juce::Justification::centredRight);
        g.setColour(juce::Colour(0xffdfe3ea));
        g.drawText(controls[i].kind + ": " + controls[i].name, window.getWidth() + 40, y,
                   keyWidth - 44, rowHeight, juce::Justification::centredLeft);
    }
    return image;
}
} // namespace

} // namespace lumiro

int main(int argc, char** argv)
{
    using namespace lumiro;
    juce::ScopedJuceInitialiser_GUI juce;

    bool annotated = false;
    juce::String path("lumiro-editor.png");
    for (int i = 1; i < argc; ++i)
        if (juce::String(argv[i]) == "--annotate")
            annotated = true;
        else
            path = argv[i];
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);

    LumiroLooperProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    if (auto* lumiro = dynamic_cast<LumiroLooperEditor*>(editor.get()))
        lumiro->timerCallback();

    auto image = editor->createComponentSnapshot(editor->getLocalBounds());
    if (annotated)
    {
        const auto controls = controlsOf(*editor, processor);
        image = annotate(image, controls);
        for (size_t i = 0; i < controls.size(); ++i)
            std::cout << (i + 1) << "\t" << controls[i].kind << "\t" << controls[i].name << "\n";
    }

    processor.editorBeingDeleted(editor.get());
    editor.reset();

    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
              << ")\n";
    return 0;
}
