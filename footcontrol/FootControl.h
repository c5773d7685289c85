#pragma once

// Hands-free control of the station: MIDI pedals drive REC, STOP, UNDO, CLEAR
// and the six effect switches, in the stand-alone app and in the MIDI edition
// of the plug-in alike.
//
// How a front-end uses it
// -----------------------
//   FootControl feet(target);                  // message thread; default bindings
//   feet.loadBindings(savedTree);              // optional
//
//   audio thread, before the block is processed:
//       feet.handleMidi(midi, buffer.getNumSamples());
//
//   status display (any timer):   feet.describeLastEvent()
//   saving:                       feet.saveBindings() / loadBindings(tree)
//   to save when bindings change: feet.addChangeListener(...)
//
// Threads
// -------
// handleMidi() runs on the audio thread (one thread at a time) and never
// allocates, locks, logs or waits. A transport press goes straight to
// FootControlTarget::pressTransport() with the event's sample position inside
// the block, so the looper applies it at that sample. A switch press goes to
// FootControlTarget::pressSwitch() on the audio thread; a target that leaves
// it to the message thread gets a toggleSwitch() there from dispatchPending()
// (a 10 ms timer of this object calls it). A MIDI-learn candidate also
// becomes a binding there. The bindings may be read and changed from any
// thread but the audio thread (a host restores a project from a thread of its
// own); every other member function belongs to the message thread.
//
// MIDI learn: startLearning(f); the next learnable message (isLearnable)
// becomes f's only binding, on that event's channel. The same message is
// removed from every other function. While learning, those events press
// nothing.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "footcontrol/BindingTable.h"
#include "footcontrol/PedalMatcher.h"
#include "rt/LatestValue.h"

namespace lumiro
{
// What the station does when a function is pressed.
class FootControlTarget
{
  public:
    virtual ~FootControlTarget() = default;

    // The thread that calls handleMidi() (the audio thread), before the block
    // is processed: lock-free, no allocation. sampleOffset is the event's
    // position in that block.
    virtual void pressTransport(FootFunction f, int sampleOffset) noexcept = 0;

    // Same thread as pressTransport(). True when the target takes the switch
    // press there; false leaves it to toggleSwitch() on the message thread.
    virtual bool pressSwitch(FootFunction f) noexcept
    {
        juce::ignoreUnused(f);
        return false;
    }

    // Message thread: a key press, applied from the start of the next block.
    virtual void clickTransport(FootFunction f) = 0;

    // Message thread.
    virtual void toggleSwitch(FootFunction f) = 0;
};

class FootControl : public juce::ChangeBroadcaster, private juce::Timer
{
  public:
    static constexpr int maxBindingsPerFunction = BindingTable::maxBindingsPerFunction;

    explicit FootControl(FootControlTarget& target);
    ~FootControl() override;

    // ---- Bindings. Each change notifies change listeners: at once on the
    // message thread, from the message loop when a host restores a project
    // from a thread of its own. Any thread but the audio thread.
    BindingTable getTable() const;
    std::vector<MidiBinding> getBindings(FootFunction f) const { return getTable().bindingsOf(f); }
    // Adds a binding (taken away from any other function that had the same
    // message). Returns false when it is invalid or f already has the maximum.
    bool addBinding(FootFunction f, const MidiBinding& binding);
    void clearBindings(FootFunction f);
    // Sets mode and threshold of every CC binding of f.
    void setControllerBehaviour(FootFunction f, MidiBinding::CcMode mode, int threshold);
    void resetToDefaults();
    juce::String describeBindings(FootFunction f) const { return getTable().describe(f); }

    // ---- Saving (see BindingTable::toTree and fromTree).
    juce::ValueTree saveBindings() const { return getTable().toTree(); }
    using LoadResult = BindingTable::LoadResult;
    LoadResult loadBindings(const juce::ValueTree& tree);

    // ---- MIDI learn (message thread).
    void startLearning(FootFunction f);
    void cancelLearning();
    std::optional<FootFunction> getLearningFunction() const;

    // Presses a function from the message thread (a key, a test, a button).
    void trigger(FootFunction f);

    // ---- Audio thread.
    void handleMidi(const juce::MidiBuffer& midi, int numSamples) noexcept;

    // ---- Last MIDI event received (any thread).
    struct LastEvent
    {
        std::uint32_t count = 0; // events seen so far (0: none yet)
        std::uint8_t bytes[3]{};
    };
    LastEvent getLastEvent() const noexcept;
    // "CC 80 = 127 ch 1", "Note 60 on ch 10", "PC 2 ch 1"; empty before the first.
    juce::String describeLastEvent() const;

    // Finishes on the message thread what the audio thread handed over:
    // switch toggles and a learn candidate. Called by the internal timer;
    // tests call it directly.
    void dispatchPending();

  private:
    void timerCallback() override;
    // Changes the bindings under the lock and hands them to the audio thread.
    template <typename Change> void change(Change&& edit);
    void notifyListeners();
    void handleEvent(const std::uint8_t* data, int size, int sampleOffset) noexcept;
    void press(FootFunction f, int sampleOffset) noexcept;

    FootControlTarget& target;
    mutable juce::CriticalSection bindingsLock; // never taken on the audio thread
    BindingTable bindings;                      // under bindingsLock
    rt::LatestValue<BindingTable> tableToAudio; // message thread -> audio thread
    PedalMatcher matcher;                       // audio thread

    std::atomic<int> learning{-1};
    std::atomic<std::uint32_t> learnCandidate{0}; // audio thread -> message thread
    std::array<std::atomic<int>, numFootFunctions> pendingToggles{}; // audio -> message thread
    std::atomic<std::uint64_t> lastEvent{0};                         // audio thread -> any thread

    JUCE_DECLARE_NON_COPYABLE(FootControl)
};

} // namespace lumiro
