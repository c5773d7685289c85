#pragma once

#include <cstdint>

enum class LoopState : std::uint8_t
{
    Idle = 0,
    Recording = 1,
    Playing = 2,
    Overdubbing = 3,
    Stopped = 4
};

// The state's name as tools and logs print it.
constexpr const char* loopStateName(LoopState state) noexcept
{
    switch (state)
    {
    case LoopState::Idle:
        return "Idle";
    case LoopState::Recording:
        return "Recording";
    case LoopState::Playing:
        return "Playing";
    case LoopState::Overdubbing:
        return "Overdubbing";
    case LoopState::Stopped:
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
    LoopState state = LoopState::Idle;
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
        case LoopState::Idle:
            return {A::startTake, LoopState::Recording, layers};
        case LoopState::Recording:
            return {A::closeTake, LoopState::Playing, 1};
        case LoopState::Playing:
            if (layers >= maxLoopLayers)
                return {A::none, state, layers};
            return {A::startPass, LoopState::Overdubbing, layers};
        case LoopState::Overdubbing:
            return {A::closePass, LoopState::Playing, layers + 1};
        case LoopState::Stopped:
            return {A::setState, LoopState::Playing, layers};
        }
        break;
    case LoopCommand::stop:
        if (state == LoopState::Overdubbing)
            return {A::closePass, LoopState::Stopped, layers + 1};
        if (state == LoopState::Recording)
            return {A::dropTake, LoopState::Stopped, layers};
        if (state == LoopState::Stopped)
            return {A::none, state, layers};
        return {A::setState, LoopState::Stopped, layers};
    case LoopCommand::undo:
        if (layers == 0)
            return {A::none, state, layers};
        return {A::dropNewest, layers == 1 ? LoopState::Idle : state, layers - 1};
    case LoopCommand::clear:
        return {A::reset, LoopState::Idle, 0};
    case LoopCommand::load:
        if (state == LoopState::Idle || state == LoopState::Stopped)
            return {A::load, LoopState::Stopped, 1};
        return {A::none, state, layers};
    }
    return {A::none, state, layers};
}
