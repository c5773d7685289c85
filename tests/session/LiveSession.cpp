/*
 * Plays a script block by block through a processor and writes what went in, what came out and a
 * text timeline of what happened. recordLive prepares the folder and hands over to LivePlayer,
 * whose loop starts devices as they fall due and cuts blocks at the next device's start. Each
 * block first applies and writes down the settings and presses due in it, then processes and
 * stores the audio.
 */
#include "LiveSession.h"

#include "support/AudioFiles.h"
#include "support/FakePlayHead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumiro
{
namespace
{
juce::String number(const char* format, double x)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, x);
    return text;
}

const char* pressName(LoopCommand c)
{
    // Indexed by the command's value, so the order has to follow LoopCommand's and the value has
    // to be from 0 to 3.
    const char* names[] = {"rec", "stop", "undo", "clear"};
    return names[(int)c];
}

// The performance as the audio thread meets it, one block at a time.
class LivePlayer
{
  public:
    LivePlayer(const LiveScript& s, LumiroLooperProcessor& p, const juce::File& folder)
        : script(s), processor(p),
          input(audio_files::wavWriter(folder.getChildFile("input.wav"), s.rate, 2)),
          output(audio_files::wavWriter(folder.getChildFile("output.wav"), s.rate, 2))
    {
    }

    juce::String play()
    {
        line(0, "session 1");
        juce::int64 position = 0;
        size_t device = 0;
        while (position < script.length)
        {
            if (device < script.devices.size() && script.devices[device].from <= position)
                start(script.devices[device++], position);
            const auto nextDevice =
                device < script.devices.size() ? script.devices[device].from : script.length;
            const int size = nextSize();
            // With 512-sample blocks and the next device at 700, the first block is 512 and the
            // second is cut to 188, so the restart falls exactly between blocks.
            const int length = (int)std::min<juce::int64>(size, nextDevice - position);
            block(position, length);
            position += length;
        }
        line(position, "end");
        return timeline;
    }

  private:
    void line(juce::int64 sample, const juce::String& text)
    {
        timeline << juce::String(sample) << " " << text << "\n";
    }

    int nextSize()
    {
        const auto& sizes = *blockSizes;
        return sizes[(sizeIndex++) % sizes.size()];
    }

    void start(const LiveScript::Device& d, juce::int64 position)
    {
        if (position > 0)
            line(position, "stop");
        blockSizes = &d.blockSizes;
        sizeIndex = 0;
        currentSize = d.blockSizes.front();
        line(position, "start " + juce::String((int)script.rate) + " " + juce::String(currentSize));
        processor.releaseResources();
        processor.setPlayConfigDetails(2, 2, script.rate, currentSize);
        processor.prepareToPlay(script.rate, currentSize);
        processor.setPlayHead(&playHead);
    }

    // At 48000 Hz with 256-sample blocks the first sync falls at 24064, the first block start at
    // or after 24000, and the next at 48128, as the half second is counted from the last sync.
    void block(juce::int64 position, int length)
    {
        // As the recorder brings its files up to date now and then.
        if (position >= lastSync + (juce::int64)(script.rate / 2))
            line(lastSync = position, "sync");
        if (length != currentSize)
            line(position, "block " + juce::String(currentSize = length));
        writeSettings(position);
        juce::AudioBuffer<float> in(2, length), out(2, length);
        fillVoice(in, position, script.rate);
        out.makeCopyOf(in);
        // The processor hears silence here, but input.wav still gets the voice; the timeline's
        // "input off" line is what tells the two apart.
        if (!inputOn)
            out.clear();
        for (const auto& [sample, command] : script.presses)
            if (sample >= position && sample < position + length)
            {
                // The post takes an offset within the block: a press at 700 in a block from 512 is
                // posted at 188, while its line keeps 700.
                processor.looperPort().post(command, (int)(sample - position));
                line(sample, juce::String("press ") + pressName(command));
            }
        for (const auto& [sample, count] : script.xruns)
            if (sample >= position && sample < position + length)
                line(sample, "xrun " + juce::String(count));
        playHead.position = play_head::position(
            tempo.bpm, juce::AudioPlayHead::TimeSignature{tempo.numerator, tempo.denominator}, true,
            position);
        juce::MidiBuffer midi;
        processor.processBlock(out, midi);
        input->writeFromAudioSampleBuffer(in, 0, length);
        output->writeFromAudioSampleBuffer(out, 0, length);
    }

    // What changed since the last block, as the processor reads it now;
    // everything at the first.
    void writeSettings(juce::int64 position)
    {
        const bool first = position == 0;
        // Later blocks take what fell after the previous block's start, up to and including their
        // own. With starts at 512 and 1024, a change at 600 takes effect at 1024 and one at 512
        // already at 512, so none is applied twice.
        auto due = [&](juce::int64 sample)
        { return first ? sample <= 0 : sample > last && sample <= position; };
        for (const auto& c : script.changes)
            if (due(c.sample))
            {
                auto* p = processor.apvts.getParameter(c.id);
                p->setValueNotifyingHost(p->convertTo0to1(c.value));
                // At the first block the loop below writes every parameter, so a line here would
                // be a duplicate.
                if (!first)
                    writeParam(position, c.id);
            }
        if (first)
            for (const auto* id : LumiroLooperProcessor::parameterIDs)
                writeParam(0, id);
        for (const auto& t : script.tempos)
            if (due(t.sample))
                tempo = t;
        for (const auto& t : script.tempos)
            if (first || due(t.sample))
            {
                line(position, "tempo " + number("%.17g", tempo.bpm) + " " +
                                   juce::String(tempo.numerator) + " " +
                                   juce::String(tempo.denominator));
                break;
            }
        const bool wasOn = inputOn;
        for (const auto& i : script.inputSwitches)
            if (due(i.sample))
                inputOn = i.on;
        if (first || inputOn != wasOn)
            line(position, inputOn ? "input on" : "input off");
        last = position;
    }

    void writeParam(juce::int64 position, const juce::String& id)
    {
        // The value is read back from the processor, after the parameter's range has acted on it.
        // Nine significant digits are enough to restore a float exactly, as 17 are for the tempo's
        // double.
        line(position, "param " + id + " " +
                           number("%.9g", processor.apvts.getRawParameterValue(id)->load()));
    }

    const LiveScript& script;
    LumiroLooperProcessor& processor;
    std::unique_ptr<juce::AudioFormatWriter> input, output;
    LiveScript::Tempo tempo{0, 120.0, 4, 4};
    play_head::Fake playHead;
    juce::String timeline;
    // Points into the script and is null until the first start, so the first device has to begin
    // at 0.
    const std::vector<int>* blockSizes = nullptr;
    size_t sizeIndex = 0;
    int currentSize = 0;
    juce::int64 lastSync = 0;
    bool inputOn = true;
    juce::int64 last = -1;
};
} // namespace

void fillVoice(juce::AudioBuffer<float>& block, juce::int64 position, double rate)
{
    // Seeded from the block's start, so the same block gets the same noise again, but other block
    // sizes give other noise. The tone depends only on the absolute sample and the rate, so it
    // runs on smoothly across blocks.
    juce::Random noise(position + 1);
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const double t = (double)(position + i) / rate;
        // 208 Hz, between two notes of the scale, so that a pitch corrector moves it.
        const double phase = juce::MathConstants<double>::twoPi * 208.0 * t +
                             0.6 * std::sin(juce::MathConstants<double>::twoPi * 5.0 * t);
        const double tone =
            0.3 * std::sin(phase) + 0.12 * std::sin(2.0 * phase) + 0.05 * std::sin(3.0 * phase);
        const float s = (float)tone + 0.01f * (noise.nextFloat() - 0.5f);
        block.setSample(0, i, s);
        block.setSample(1, i, 0.8f * s);
    }
}

void recordLive(const LiveScript& script, LumiroLooperProcessor& processor,
                const juce::File& folder)
{
    folder.createDirectory();
    juce::String timeline;
    {
        // This plays the performance many times faster than real time, where
        // the looper's memory thread would fall behind as it never does on a
        // device; waiting for it gives what a device at its pace gets.
        processor.setNonRealtime(true);
        LivePlayer player(script, processor, folder);
        timeline = player.play();
    }
    // The play head was a member of the player that has just gone, so the processor has to let go
    // of its pointer.
    processor.setPlayHead(nullptr);
    folder.getChildFile("timeline.txt").replaceWithText(timeline);
}

} // namespace lumiro
