#pragma once

#include <vector>

#include <juce_core/juce_core.h>

#include "looper/LoopTransport.h"
#include "session/GigFormat.h"

namespace lumiro
{
// One line of a session's timeline.txt, read back (see GigFormat.h). Only the
// fields of its kind are set.
struct GigEvent
{
    using Kind = gig_format::Word;

    juce::int64 sample = 0;
    Kind kind = Kind::session;
    int line = 0; // in timeline.txt, from 1

    int version = 0;       // session
    double rate = 0.0;     // start, join
    int blockSize = 0;     // start, join, block
    bool playing = false;  // loop
    int position = 0;      // loop
    int length = 0;        // loop
    int layers = 0;        // loop
    juce::String id;       // param
    float value = 0.0f;    // param
    double bpm = 0.0;      // tempo
    int numerator = 0;     // tempo
    int denominator = 0;   // tempo
    bool on = false;       // input
    LoopCommand command{}; // press
    int count = 0;         // xrun
    juce::String text;     // error
};

// The events of timeline.txt in order. A damaged line is skipped and named in
// the problems with its line number; the unfinished last line a crash leaves
// behind is no line at all and is dropped without a word.
struct GigTimeline
{
    std::vector<GigEvent> events;
    juce::StringArray problems;

    static GigTimeline parse(const juce::String& text);
};

} // namespace lumiro
