/*
 * Works the bindings window without a MIDI device: the tests call the rows' button callbacks and
 * set their controls, then read the outcome both from FootControl and from the labels. Window and
 * MIDI input share one FootControl, so a pedal fed in as a message has to show up in its row, and
 * a click in a row has to change the bindings.
 */
#include <gtest/gtest.h>

#include "editor/BindingsWindow.h"
#include "app/FootKeys.h"

namespace lumiro
{
namespace
{
class NullTarget : public FootControlTarget
{
  public:
    void pressTransport(FootFunction, int) noexcept override {}
    void clickTransport(FootFunction) override {}
    void toggleSwitch(FootFunction) override {}
};

class BindingsWindowTest : public ::testing::Test
{
  protected:
    BindingsWindow::Row& row(FootFunction f) { return *window.rows[(size_t)f]; }

    // Takes one message through both halves of FootControl: handleMidi as the audio callback would
    // call it, then dispatchPending for the message thread's share. The tests read bindings and
    // labels right after this returns, so the second call cannot be left out.
    void feed(const juce::MidiMessage& message)
    {
        juce::MidiBuffer midi;
        midi.addEvent(message, 0);
        feet.handleMidi(midi, 32);
        feet.dispatchPending();
    }

    // The order of these three matters: feet is built on target and window on feet, and
    // destruction runs the other way, so the window goes before what it refers to.
    NullTarget target;
    FootControl feet{target};
    BindingsWindow window{feet, footKeyDescription};
};

TEST_F(BindingsWindowTest, ListsEveryFunctionWithItsKeyAndBindings)
{
    EXPECT_EQ(window.getWidth(), BindingsWindow::width);
    EXPECT_EQ(window.getHeight(), BindingsWindow::height);
    for (const auto& info : footFunctions())
    {
        auto& r = row(info.function);
        EXPECT_EQ(r.name.getText(), juce::String(info.displayName));
        EXPECT_EQ(r.keys.getText(), footKeyDescription(info.function));
        EXPECT_EQ(r.bindings.getText(), feet.describeBindings(info.function));
        EXPECT_TRUE(window.getLocalBounds().contains(r.clear.getBounds())) << info.key;
    }
    EXPECT_EQ(row(FootFunction::rec).bindings.getText(), "CC 80, CC 64, PC 1");
    EXPECT_EQ(window.lastEvent.getText(), "Last MIDI: none yet");
}

TEST_F(BindingsWindowTest, LearnButtonArmsShowsAndCancels)
{
    auto& r = row(FootFunction::stop);
    r.learn.onClick();
    EXPECT_EQ(feet.getLearningFunction(), FootFunction::stop);
    EXPECT_EQ(r.learn.getButtonText(), "Cancel");

    feed(juce::MidiMessage::noteOn(3, 40, (juce::uint8)90));
    EXPECT_EQ(feet.getLearningFunction(), std::nullopt);
    EXPECT_EQ(r.learn.getButtonText(), "Learn");
    EXPECT_EQ(r.bindings.getText(), "Note 40 ch 3");
    EXPECT_FALSE(r.mode.isEnabled()) << "no CC pedal to set up";

    r.learn.onClick();
    r.learn.onClick();
    EXPECT_EQ(feet.getLearningFunction(), std::nullopt);
}

TEST_F(BindingsWindowTest, ClearModeThresholdAndDefaults)
{
    auto& rec = row(FootFunction::rec);
    // Item id 2 is toggle. The synchronous notification runs the change handler before the call
    // returns, so the bindings can be read on the following lines.
    rec.mode.setSelectedId(2, juce::sendNotificationSync);
    rec.threshold.setValue(40.0, juce::sendNotificationSync);
    for (const auto& b : feet.getBindings(FootFunction::rec))
        if (b.kind == MidiBinding::Kind::controller)
        {
            EXPECT_EQ(b.mode, MidiBinding::CcMode::toggle);
            EXPECT_EQ(b.threshold, 40);
        }
    EXPECT_EQ(rec.bindings.getText(), "CC 80 toggle >=40, CC 64 toggle >=40, PC 1");

    row(FootFunction::delay).clear.onClick();
    EXPECT_TRUE(feet.getBindings(FootFunction::delay).empty());
    EXPECT_EQ(row(FootFunction::delay).bindings.getText(), "-");
    EXPECT_FALSE(row(FootFunction::delay).clear.isEnabled());

    window.defaults.onClick();
    EXPECT_EQ(feet.getBindings(FootFunction::delay),
              BindingTable::defaultBindings(FootFunction::delay));
    EXPECT_EQ(rec.mode.getSelectedId(), 1);
}

TEST_F(BindingsWindowTest, DrawsInTheStationsColours)
{
    const auto image = window.createComponentSnapshot(window.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(4, 4).getARGB(), 0xff161618u) << "header band";
    EXPECT_EQ(image.getPixelAt(4, window.getHeight() - 4).getARGB(), 0xff0a0a0au);
    EXPECT_EQ(row(FootFunction::rec).bindings.findColour(juce::Label::textColourId).getARGB(),
              0xff00e5ffu);
}
} // namespace

} // namespace lumiro
