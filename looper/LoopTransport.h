#pragma once

#include <cstdint>

namespace lumiro
{
enum class LoopState : std::uint8_t
{
    idle = 0,
    recording = 1,
    playing = 2,
    overdubbing = 3,
    stopped = 4
};

// The state's name as tools and logs print it.
constexpr const char* loopStateName(LoopState state) noexcept
{
    switch (state)
    {
    case LoopState::idle:
        return "Idle";
    case LoopState::recording:
        return "Recording";
    case LoopState::playing:
        return "Playing";
    case LoopState::overdubbing:
        return "Overdubbing";
    case LoopState::stopped:
        return "Stopped";
    }
    return "?";
}

// The four transport commands: the main REC/PLAY/DUB button, STOP, UNDO, CLEAR;
// and load, which makes a loop read from a file the only layer (posted only by
// Looper::loadLoop, which hands over the audio).
enum class LoopCommand : std::uint8_t
{
    record,
    stop,
    undo,
    clear,
    load
};

// The most layers a loop holds. REC while playing a full stack does nothing.
constexpr int maxLoopLayers = 128;

// What a command does, decided by the state and the layer count it finds.
// The same table serves the thread that posts a command (to show the state it
// leads to at once) and the audio thread that carries it out, so the two never
// disagree.
struct LoopStep
{
    enum class Action : std::uint8_t
    {
        none,       // nothing changes
        setState,   // only the state changes
        startTake,  // Idle -> Recording
        closeTake,  // the take becomes the first layer and plays from its first sample
        dropTake,   // the take is abandoned
        startPass,  // an overdub pass opens where the loop is
        closePass,  // the pass becomes the newest layer
        dropNewest, // undo
        reset,      // clear
        load        // a loop from a file replaces the loop, stopped
    };

    Action action = Action::none;
    LoopState state = LoopState::idle;
    int layers = 0;

    // Whether the loop length may change (it is fixed when a take closes and
    // returns to 0 when the last layer goes).
    bool changesLength() const noexcept
    {
        return action == Action::closeTake || action == Action::reset || action == Action::load ||
               (action == Action::dropNewest && layers == 0);
    }
};

inline LoopStep loopStepFor(LoopState state, int layers, LoopCommand command) noexcept
{
    using A = LoopStep::Action;
    switch (command)
    {
    case LoopCommand::record:
        switch (state)
        {
        case LoopState::idle:
            return {A::startTake, LoopState::recording, layers};
        case LoopState::recording:
            return {A::closeTake, LoopState::playing, 1};
        case LoopState::playing:
            if (layers >= maxLoopLayers)
                return {A::none, state, layers};
            return {A::startPass, LoopState::overdubbing, layers};
        case LoopState::overdubbing:
            return {A::closePass, LoopState::playing, layers + 1};
        case LoopState::stopped:
            return {A::setState, LoopState::playing, layers};
        }
        break;
    case LoopCommand::stop:
        if (state == LoopState::overdubbing)
            return {A::closePass, LoopState::stopped, layers + 1};
        if (state == LoopState::recording)
            return {A::dropTake, LoopState::stopped, layers};
        if (state == LoopState::stopped)
            return {A::none, state, layers};
        return {A::setState, LoopState::stopped, layers};
    case LoopCommand::undo:
        if (layers == 0)
            return {A::none, state, layers};
        return {A::dropNewest, layers == 1 ? LoopState::idle : state, layers - 1};
    case LoopCommand::clear:
        return {A::reset, LoopState::idle, 0};
    case LoopCommand::load:
        if (state == LoopState::idle || state == LoopState::stopped)
            return {A::load, LoopState::stopped, 1};
        return {A::none, state, layers};
    }
    return {A::none, state, layers};
}

} // namespace lumiro
