#pragma once

// Hands-free control of the station: MIDI pedals and the computer keyboard
// drive REC, STOP, UNDO, CLEAR and the six effect switches.
//
// How the app uses it
// -------------------
//   FootControlProcessorTarget target(processor);   // or any FootControlTarget
//   FootControl feet(target);                        // message thread; default bindings
//   feet.loadBindings(settingsTree);                 // optional, from the app's settings
//
//   audio callback, before processor.processBlock(buffer, midi):
//       feet.handleMidi(midi, buffer.getNumSamples());
//
//   main window's keyPressed(key):    return feet.keyPressed(key);
//   status strip (any timer):         feet.describeLastEvent()
//   settings:                         feet.saveBindings() / loadBindings(tree)
//   bindings window:                  BindingsWindow(feet) (app/BindingsWindow.h)
//   to save when bindings change:     feet.addChangeListener(...)
//
// Threads
// -------
// handleMidi() runs on the audio thread (one thread at a time) and never
// allocates, locks, logs or waits. A transport press goes straight to
// FootControlTarget::pressTransport() with the event's sample position inside the block, so the
// looper applies it at that sample. Everything else crosses to the message thread lock-free and is
// finished there by dispatchPending() (a 10 ms timer of this object calls it): effect switches are
// toggled through the parameter, as a click in the editor would do it, so hosts, attachments and
// the saved state all see the change (the effect follows within one timer tick and the next block);
// a MIDI-learn candidate becomes a binding. Every other member function belongs to the message
// thread.
//
// Bindings (what a pedal press is)
// --------------------------------
// Each function has up to maxBindingsPerFunction bindings; one MIDI message
// kind and number (on one channel, or on any) drives at most one function.
//   Note:    a note-on with velocity above 0 is a press; note-offs are ignored.
//   Program: every program change with the number is a press.
//   CC:      the value is "down" at or above the threshold (1..127, 64 unless
//            set) and "up" below threshold - ccHysteresis(threshold), so a
//            shaky expression pedal near the threshold presses once. Between
//            the two levels the previous state holds. Before its first
//            message a CC's state is unknown.
//            Momentary (switches that send high on press and low on release,
//            and expression pedals): a press on each change to "down"; an
//            unknown state counts as "up", so the first high value presses.
//            Toggle (latching switches that send high and low values on
//            alternate presses): a press on each change of state in either
//            direction; the first message after an unknown state always
//            presses, whatever its value.
// MIDI learn: startLearning(f); the next note-on, program change, or CC at
// or above 64 (except bank select 0/32 and channel-mode CCs 120-127) becomes
// f's only binding, on that event's channel (a CC learns as momentary with
// threshold 64). The same message is removed from every other function.
// While learning, those events press nothing.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The ten things a pedal or a key can do, in the order the bindings window
// lists them; the effect switches in chain order.
enum class FootFunction : std::uint8_t
{
    rec,
    stop,
    undo,
    clear,
    autotune,
    vocoder,
    octaver,
    filterz,
    delay,
    scratch
};

constexpr int numFootFunctions = 10;

struct FootFunctionInfo
{
    FootFunction function;
    const char* key;         // name in the saved bindings
    const char* displayName; // shown in the bindings window
    const char* parameterID; // the switch it toggles; nullptr for the transport
};

// The table of functions, indexed by (int)FootFunction.
const std::array<FootFunctionInfo, numFootFunctions>& footFunctions();
const FootFunctionInfo& infoFor(FootFunction f);
bool isTransport(FootFunction f);

// One MIDI message that presses a function.
struct MidiBinding
{
    enum class Kind : std::uint8_t
    {
        none,
        note,
        controller,
        program
    };
    enum class CcMode : std::uint8_t
    {
        momentary,
        toggle
    };

    Kind kind = Kind::none;
    std::uint8_t number = 0;         // note, controller or program number, 0..127
    std::uint8_t channel = 0;        // 1..16, or 0 for any channel
    CcMode mode = CcMode::momentary; // controllers only
    std::uint8_t threshold = 64;     // controllers only, 1..127

    static MidiBinding note(int number, int channel = 0);
    static MidiBinding controller(int number, int channel = 0, CcMode mode = CcMode::momentary,
                                  int threshold = 64);
    static MidiBinding program(int number, int channel = 0);

    bool isValid() const;
    // Same kind and number on a channel both listen to: the same pedal.
    bool sameMessageAs(const MidiBinding& other) const;
    // Kind, number and channel of a raw message match (levels not judged).
    bool listensTo(const std::uint8_t* data, int size) const;
    bool operator==(const MidiBinding& other) const;
    bool operator!=(const MidiBinding& other) const { return !(*this == other); }

    // "CC 80", "CC 11 toggle >= 40 ch 2", "Note C3", "PC 1" (programs count from 1).
    juce::String describe() const;
};

// How far below the threshold a CC value must fall to count as "up" again.
int ccHysteresis(int threshold);

// What the station does when a function is pressed.
class FootControlTarget
{
  public:
    virtual ~FootControlTarget() = default;

    // The thread that calls handleMidi() (the audio thread), before the block
    // is processed: lock-free, no allocation. sampleOffset is the event's
    // position in that block.
    virtual void pressTransport(FootFunction f, int sampleOffset) noexcept = 0;

    // Message thread: a key press, applied from the start of the next block.
    virtual void clickTransport(FootFunction f) = 0;

    // Message thread.
    virtual void toggleSwitch(FootFunction f) = 0;
};

class FootControl : public juce::ChangeBroadcaster, private juce::Timer
{
  public:
    static constexpr int maxBindingsPerFunction = 4;
    using FunctionBindings = std::array<MidiBinding, maxBindingsPerFunction>;

    explicit FootControl(FootControlTarget& target);
    ~FootControl() override;

    // ---- Bindings (message thread). Each change notifies change listeners.
    std::vector<MidiBinding> getBindings(FootFunction f) const;
    // Adds a binding (taken away from any other function that had the same
    // message). Returns false when it is invalid or f already has the maximum.
    bool addBinding(FootFunction f, const MidiBinding& binding);
    void clearBindings(FootFunction f);
    // Sets mode and threshold of every CC binding of f.
    void setControllerBehaviour(FootFunction f, MidiBinding::CcMode mode, int threshold);
    void resetToDefaults();
    static std::vector<MidiBinding> defaultBindings(FootFunction f);
    // "CC 80, CC 64, PC 1" or "-" when none.
    juce::String describeBindings(FootFunction f) const;

    // ---- Saving. The tree has type "FOOT_CONTROL".
    juce::ValueTree saveBindings() const;
    struct LoadResult
    {
        bool usedDefaults = false; // the tree was missing or not ours
        int ignoredEntries = 0;    // unreadable or conflicting entries skipped
    };
    // A function the tree does not mention keeps its default bindings; one it
    // lists with no bindings stays cleared.
    LoadResult loadBindings(const juce::ValueTree& tree);

    // ---- MIDI learn (message thread).
    void startLearning(FootFunction f);
    void cancelLearning();
    std::optional<FootFunction> getLearningFunction() const;

    // ---- Keyboard (message thread).
    // Space REC, S STOP, U or Backspace UNDO, C or Delete CLEAR, 1-6 the
    // switches in chain order; only without Ctrl, Alt or Command.
    static std::optional<FootFunction> functionForKey(const juce::KeyPress& key);
    static juce::String keyDescription(FootFunction f);
    // Presses the function of a shortcut; false when the key has none.
    bool keyPressed(const juce::KeyPress& key);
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
    // "CC 80 = 127 ch 1", "Note C3 on ch 10", "PC 2 ch 1"; empty before the first.
    juce::String describeLastEvent() const;
    static juce::String describeMessage(const std::uint8_t* data, int size);

    // Finishes on the message thread what the audio thread handed over:
    // switch toggles and a learn candidate. Called by the internal timer;
    // tests call it directly.
    void dispatchPending();

  private:
    using Table = std::array<FunctionBindings, numFootFunctions>;

    // A value handed from one writer thread to one reader thread without
    // locks: the writer fills a spare slot and swaps it into the middle; the
    // reader swaps the middle out when it is newer.
    class TableMailbox
    {
      public:
        void publish(const Table& table) noexcept;
        // True when a newer table arrived since the last call.
        bool fetch() noexcept;
        const Table& current() const noexcept { return slots[(size_t)front]; }

      private:
        static constexpr int fresh = 4;
        std::array<Table, 3> slots{};
        std::atomic<int> middle{1};
        int back = 0;
        int front = 2;
    };

    enum class Level : std::uint8_t
    {
        unknown,
        up,
        down
    };

    void timerCallback() override;
    void changed();
    void publish();
    void assignLearnt(FootFunction f, const MidiBinding& binding);
    void removeFromOthers(FootFunction keep, const MidiBinding& binding);
    bool addUnchecked(FootFunction f, const MidiBinding& binding);

    void takeNewTable() noexcept;
    Level levelOf(const MidiBinding& binding) const noexcept;
    void handleEvent(const std::uint8_t* data, int size, int sampleOffset) noexcept;
    bool pressesNow(const MidiBinding& binding, Level& level, const std::uint8_t* data) noexcept;
    void press(FootFunction f, int sampleOffset) noexcept;
    static bool learnable(const std::uint8_t* data, int size) noexcept;
    static std::optional<MidiBinding> bindingFromEvent(std::uint32_t packed);

    FootControlTarget& target;
    Table bindings{};
    TableMailbox mailbox;

    // Audio thread only: CC levels per binding slot of the current table.
    using Levels = std::array<std::array<Level, maxBindingsPerFunction>, numFootFunctions>;
    Levels levels{};
    Table audioTable{};

    std::atomic<int> learning{-1};
    std::atomic<std::uint32_t> learnCandidate{0};
    std::array<std::atomic<int>, numFootFunctions> pendingToggles{};
    std::atomic<std::uint64_t> lastEvent{0};

    JUCE_DECLARE_NON_COPYABLE(FootControl)
};
