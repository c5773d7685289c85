/*
 * Asks at most one question per call: what to do with a recording session that was left open. If
 * the station reports such a session, a modal window with two ticks appears and the function
 * returns at once. The answer arrives later in a callback, which passes the ticks to the station
 * and then deletes both the ticks and the window.
 */
#include "app/UnfinishedGigDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumiro
{
namespace
{
// The two choices, as ticks.
class Choices : public juce::Component
{
  public:
    Choices()
    {
        restore.setToggleState(true, juce::dontSendNotification);
        keep.setToggleState(true, juce::dontSendNotification);
        addAndMakeVisible(restore);
        addAndMakeVisible(keep);
        // AlertWindow places a custom component at the size it has, so it is fixed here: two rows
        // of 28 pixels.
        setSize(420, 56);
    }
    void resized() override
    {
        auto area = getLocalBounds();
        restore.setBounds(area.removeFromTop(28));
        keep.setBounds(area);
    }
    juce::ToggleButton restore{"Play its loop again (layers, length and settings)"};
    juce::ToggleButton keep{"Keep the unfinished recording"};
};
} // namespace

void askAboutUnfinishedGig(Station& station)
{
    const auto folder = station.unfinishedSession();
    if (folder == juce::File())
        return;
    auto* window = new juce::AlertWindow("The last gig recording was not closed",
                                         "The station stopped while recording into\n" +
                                             folder.getFullPathName() +
                                             "\nWhat it recorded until then is there.",
                                         juce::MessageBoxIconType::QuestionIcon);
    // The window does not take ownership of a custom component, so the callback must delete it.
    auto* choices = new Choices();
    window->addCustomComponent(choices);
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Ask again next time", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    window->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [&station, window, choices](int result)
            {
                // "Ask again next time" and Escape give 0, and the session is left as it is.
                if (result == 1)
                    if (auto error = station.settleUnfinished(choices->restore.getToggleState(),
                                                              choices->keep.getToggleState());
                        error.isNotEmpty())
                        station.message(error, true);
                // The ticks have been read by now. The window is deleted here because the final
                // false below tells JUCE not to do so; with true it would be deleted twice.
                delete choices;
                delete window;
            }),
        false);
}

} // namespace lumiro
