#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace lumiro
{
// A gig session: what the station played, kept so that it can be heard again
// bit for bit. One folder per recording:
//
//   input.wav     the input as the processor takes it (channel 1 and 2 of the
//                 device; while INPUT is off the processor got silence
//                 instead, see "input" below), 32-bit float
//   output.wav    the processor's output (the click is not in it), 32-bit float
//   timeline.txt  every press, change and device event at its sample
//   loop/         the loop's layers, written as each one closes:
//                 layer-N.wav (N from 1, oldest first) and loop.txt
//
// Both WAV files have the session's rate and 2 channels; frame S of each is
// sample S of the timeline. Their headers are brought up to date about once a
// second, so a file cut short by a crash reads as a whole file that ends there.
//
// timeline.txt: one line "SAMPLE WORD [ARGUMENT...]" per event, in the order
// they happened, SAMPLE counted from the recording's first sample (the
// count goes on across device restarts: nothing is processed while the device
// is away). A line cut short by a crash is not a line. The words:
//
//   0 session VERSION       first line (version 1)
//   S start RATE BLOCK      the audio (re)starts here: the processor is prepared
//                           at RATE Hz with blocks of up to BLOCK samples, and
//                           the blocks from S are BLOCK long
//   0 join RATE BLOCK       instead of "start" when the recording began while
//                           the audio already ran: the processor is prepared
//                           here as at a start (live, the effect stages were
//                           started afresh at this block, so both agree); the
//                           loop, if any, goes on (see "loop")
//   0 loop playing|stopped POSITION LENGTH LAYERS
//                           the loop at the first block: LAYERS layers of
//                           LENGTH samples in loop-at-start/layer-N.wav (N from
//                           1, oldest first), playing from POSITION or stopped;
//                           restored after the first start or join with
//                           Looper::restoreLoop()
//   S block N               the blocks from S are N long
//   S param ID VALUE        from the block at S the processor reads VALUE
//                           (printed with 9 significant digits, so it reads
//                           back as the same float); every parameter is
//                           listed at 0
//   S tempo BPM NUM DEN     from the block at S the play head says BPM, NUM/DEN
//                           (listed at 0 and whenever it changes)
//   S input on|off          from the block at S the processor gets the input,
//                           or silence (listed at 0 and on change)
//   S press rec|stop|undo|clear
//                           a press landed at sample S (inside its block)
//   S load N                a loop loaded from a file landed at S (it replaced
//                           the loop, Stopped); its audio is loads/load-N.wav
//   S stop                  the audio stopped (the device went away)
//   S xrun N                the device dropped N cycles near S; what the
//                           processor got stays whole, only the live sound broke
//   S late N                live, the loop's memory came so late that N samples
//                           played in the block at S could not be kept in the
//                           take or pass; a replay waits for its memory and
//                           keeps them, so it may differ from S on
//   S sync                  everything up to S is in the files: written each
//                           time they are brought up to date, so a session cut
//                           short replays to its last sync
//   S end                   the recording closed cleanly
//   S error TEXT...         the recording stopped early, for TEXT
//
// "param", "tempo" and "input" lines fall only at the start of a block. A
// session without "end" or "error" was cut short (the process was killed).
//
// A recording begins at a block where the loop is not recording a take or an
// overdub pass (what such a pass holds so far would be missing), so a
// recording switched on during one begins as it closes.
//
// loop/loop.txt: "layers N", "length SAMPLES", "rate HZ", one per line,
// rewritten after each layer file, so that it never names a layer that is
// not there.
namespace gig_format
{
constexpr int version = 1;
constexpr int channels = 2;

constexpr const char* inputFile = "input.wav";
constexpr const char* outputFile = "output.wav";
constexpr const char* timelineFile = "timeline.txt";
constexpr const char* loopFolder = "loop";
constexpr const char* loopInfoFile = "loop.txt";
constexpr const char* loopAtStartFolder = "loop-at-start";
constexpr const char* loadsFolder = "loads";

// The word that names each kind of timeline line, for the recorder that
// writes them and the reader that reads them back.
enum class Word : std::uint8_t
{
    session,
    start,
    join,
    loop,
    block,
    param,
    tempo,
    input,
    press,
    stop,
    load,
    xrun,
    sync,
    late,
    end,
    error,
    count
};

inline constexpr const char* wordTexts[] = {"session", "start", "join",  "loop", "block", "param",
                                            "tempo",   "input", "press", "stop", "load",  "xrun",
                                            "sync",    "late",  "end",   "error"};
static_assert(std::size(wordTexts) == (size_t)Word::count, "one text per timeline word");

constexpr const char* textOf(Word word)
{
    return wordTexts[(size_t)word];
}

// The press names, in LoopCommand's order (record, stop, undo, clear).
constexpr const char* pressNames[] = {"rec", "stop", "undo", "clear"};
} // namespace gig_format

} // namespace lumiro
