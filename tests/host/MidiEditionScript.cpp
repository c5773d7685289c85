/*
 * Feeds a known ramp and timed MIDI presses through a processor and checks the recorded loop
 * against arithmetic on the same ramp. A caller turns press positions into events with pressesAs,
 * plays them through run with its own callback, and hands channel 0 to firstTakeMismatch.
 * renderWithTool takes the same positions to an external program instead, so both routes yield
 * samples that can be compared. inputAt is the one source of input and expectation alike, so
 * changing it moves both together.
 */
#include "MidiEditionScript.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "support/AudioFiles.h"

namespace lumiro
{
namespace midi_script
{
float inputAt(std::int64_t n)
{
    // Values are multiples of 1/16384 from 1/16384 to 0.5, never zero, and repeat every 8192
    // samples. The sum of two is at most 1.0 and exact in float, which lets firstTakeMismatch
    // compare with != instead of a tolerance.
    return (float)((n % 8192) + 1) / 16384.0f;
}

const Script& takeAndOverdub()
{
    static const Script script{60000, {1001, 20011, 26000, 31999}};
    return script;
}

std::vector<Event> pressesAs(const std::vector<std::int64_t>& presses,
                             const juce::MidiMessage& press)
{
    std::vector<Event> events;
    for (auto p : presses)
    {
        events.push_back({p, press});
        if (press.isController())
            events.push_back({p + 40, juce::MidiMessage::controllerEvent(
                                          press.getChannel(), press.getControllerNumber(), 0)});
        else if (press.isNoteOn())
            events.push_back(
                {p + 40, juce::MidiMessage::noteOff(press.getChannel(), press.getNoteNumber())});
    }
    return events;
}

std::vector<float> run(int block, std::int64_t length, const std::vector<Event>& events,
                       const Process& process)
{
    std::vector<float> out;
    out.reserve((size_t)length);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (std::int64_t start = 0; start < length; start += block)
    {
        const int n = (int)std::min<std::int64_t>(block, length - start);
        buffer.setSize(2, n, false, false, true);
        midi.clear();
        // The half-open range gives an event to exactly one block, at an offset from that block's
        // start: with blocks of 512, sample 1001 lands in the second at 489. Events need no
        // sorting, as the whole list is scanned for each block.
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent(e.message, (int)(e.sample - start));
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, inputAt(start + i));
        process(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    }
    return out;
}

std::int64_t firstTakeMismatch(const std::vector<float>& out,
                               const std::vector<std::int64_t>& presses)
{
    // An output that ends before the third press is checked only as far as it goes, so an empty
    // one also gives -1.
    const auto end = std::min<std::int64_t>((std::int64_t)out.size(), presses[2]);
    const auto length = presses[1] - presses[0];
    for (std::int64_t n = 0; n < end; ++n)
    {
        float expected = inputAt(n);
        // The loop starts again at its first sample on the second press: with presses at 1001 and
        // 20011, sample 20011 must be inputAt(1001) + inputAt(20011). The second press must come
        // after the first, or the modulo divides by zero.
        if (n >= presses[1])
            expected = inputAt(presses[0] + (n - presses[1]) % length) + expected;
        if (out[(size_t)n] != expected)
            return n;
    }
    return -1;
}

std::vector<float> renderWithTool(std::int64_t length, const std::vector<std::int64_t>& presses)
{
#ifdef LUMIRO_RENDER_TOOL
    const juce::TemporaryFile input(".wav"), output(".wav");
    {
        juce::AudioBuffer<float> ramp(2, (int)length);
        for (int i = 0; i < (int)length; ++i)
            for (int c = 0; c < 2; ++c)
                ramp.setSample(c, i, inputAt(i));
        if (!audio_files::writeWav(input.getFile(), ramp, rate))
            return {};
    }

    juce::StringArray command{LUMIRO_RENDER_TOOL,
                              input.getFile().getFullPathName(),
                              "-o",
                              output.getFile().getFullPathName(),
                              "--float",
                              "--tail",
                              "0"};
    for (const auto* id : {"atOn", "vcOn", "octOn", "fzOn", "dlOn", "scOn"})
        command.addArray({"--set", juce::String(id) + "=off"});
    // The position is passed in seconds, with enough decimals to keep the rounding far below one
    // sample.
    for (auto p : presses)
        command.addArray({"--at", juce::String((double)p / rate, 17), "rec"});

    juce::ChildProcess tool;
    if (!tool.start(command) || !tool.waitForProcessToFinish(120000) || tool.getExitCode() != 0)
    {
        ADD_FAILURE() << command.joinIntoString(" ") << "\n" << tool.readAllProcessOutput();
        return {};
    }

    const auto rendered = audio_files::readAudio(output.getFile());
    if (rendered.getNumChannels() == 0)
        return {};
    return {rendered.getReadPointer(0), rendered.getReadPointer(0) + rendered.getNumSamples()};
#else
    juce::ignoreUnused(length, presses);
    ADD_FAILURE() << "lumiro-render is not built";
    return {};
#endif
}
} // namespace midi_script

} // namespace lumiro
