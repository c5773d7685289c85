/*
 * Gathers the texts and levels of the status line and draws them. refresh() runs 15 times a
 * second, copies what the device, the looper and the audio side report into the public fields, and
 * asks for a repaint; paint() reads only those fields. Messages arrive separately through
 * showMessage(), which decides whether a text reaches the line or just the hover text.
 */
#include "app/StatusStrip.h"
#include "editor/Palette.h"

#include <cmath>

#include "footcontrol/FootControl.h"

namespace lumiro
{
namespace
{
// Level meter: a peak that falls by this factor per refresh.
constexpr float meterFall = 0.7f;

// Maps a linear peak to a share of the bar: 1.0 is 0 dB and fills it, 0.1 is -20 dB and fills two
// thirds, and silence is held at -60 dB, which gives 0. Peaks above 1.0 are cut to a full bar.
float meterProportion(float peak)
{
    // -60 dB .. 0 dB across the bar.
    const float db = juce::Decibels::gainToDecibels(peak, -60.0f);
    return juce::jlimit(0.0f, 1.0f, (db + 60.0f) / 60.0f);
}
} // namespace

StatusStrip::StatusStrip(juce::AudioDeviceManager& d, StationAudio& a, LumiroLooperProcessor& p,
                         StationTempo& t)
    : devices(d), audio(a), processor(p), tempo(t)
{
    // Fills the fields once, so the first paint does not have to wait for the timer.
    refresh();
    startTimerHz(15);
}

void StatusStrip::showMessage(const juce::String& text, bool isError, double nowMs)
{
    // Done before the early return below, so a notice that an error keeps off the line can still
    // be read in the hover text. The newest message comes first.
    recent.push_front((isError ? "! " : "") + text);
    if (recent.size() > recentMessages)
        recent.pop_back();
    juce::StringArray lines;
    for (const auto& line : recent)
        lines.add(line);
    setTooltip(lines.joinIntoString("\n"));

    // An error shown at 10000 ms drops a notice at 15000 but not one at 18000. A newer error is
    // shown at once and starts the hold again.
    if (!isError && messageIsError && nowMs - errorShownAtMs < errorHoldMs)
        return;
    messageText = text;
    messageIsError = isError;
    if (isError)
        errorShownAtMs = nowMs;
    repaint();
}

void StatusStrip::refresh()
{
    if (auto* device = devices.getCurrentAudioDevice())
        deviceText = device->getTypeName() + ": " + device->getName() + "   " +
                     juce::String(device->getCurrentSampleRate(), 0) + " Hz / " +
                     juce::String(device->getCurrentBufferSizeSamples());
    else
        deviceText = "no audio device";

    // Without a device the rate may be 0; the last good one is kept, so the loop's length can
    // still be given in seconds.
    if (audio.getSampleRate() > 0.0)
        loopRate = audio.getSampleRate();
    const double rate = loopRate;
    const int loopSamples = processor.looperPort().getLoopLength();
    if (loopSamples > 0 && rate > 0.0)
    {
        const double seconds = loopSamples / rate;
        // The tempo counts quarter notes, so 4 / denominator converts a beat. At 120 bpm a bar of
        // 6/8 lasts 6 * 0.5 * 60 / 120 = 1.5 s and one of 4/4 lasts 2 s; a loop of 384000 samples
        // at 48 kHz is then 8 s, or 4 bars of 4/4.
        const double barSeconds =
            tempo.getNumerator() * (4.0 / tempo.getDenominator()) * 60.0 / tempo.getBpm();
        loopText = "loop " + juce::String(seconds, 2) + " s  " +
                   juce::String(seconds / barSeconds, 2) + " bars";
    }
    else
        loopText = "no loop";

    const auto last = audio.getLastMidi();
    midiText = last.count > 0 ? "MIDI " + describeMidiMessage(last.message.getRawData(),
                                                              last.message.getRawDataSize())
                              : juce::String("no MIDI yet");

    // A louder peak shows at once, a quieter one lets the bar fall by about 3 dB per refresh: 1.0,
    // 0.7, 0.49.
    inputLevel = std::max(audio.takeInputPeak(), inputLevel * meterFall);
    outputLevel = std::max(audio.takeOutputPeak(), outputLevel * meterFall);
    repaint();
}

void StatusStrip::paint(juce::Graphics& g)
{
    g.fillAll(palette::panel);
    g.setColour(palette::outline);
    g.drawHorizontalLine(0, 0.0f, (float)getWidth());

    g.setFont(juce::Font(12.0f));
    g.setColour(palette::text);
    g.drawText(deviceText, 10, 3, 250, 18, juce::Justification::centredLeft, true);
    g.setColour(palette::accent);
    g.drawText(loopText, 266, 3, 138, 18, juce::Justification::centredLeft, true);

    // Input and output level, two thin bars.
    const juce::Rectangle<float> meter(440.0f, 5.0f, 100.0f, 14.0f);
    g.setColour(palette::outline);
    g.drawRect(meter, 1.0f);
    g.setColour(palette::accent);
    // The frame takes one pixel on each side, so a full bar is 98 wide; the two bars are 5 high
    // with 2 between them.
    g.fillRect(meter.getX() + 1, meter.getY() + 1,
               (meter.getWidth() - 2) * meterProportion(inputLevel), 5.0f);
    g.fillRect(meter.getX() + 1, meter.getY() + 8,
               (meter.getWidth() - 2) * meterProportion(outputLevel), 5.0f);
    g.setColour(palette::text);
    g.setFont(juce::Font(11.0f, juce::Font::bold));
    g.drawText("IN", 406, 2, 30, 10, juce::Justification::centredRight, false);
    g.drawText("OUT", 406, 11, 30, 10, juce::Justification::centredRight, false);

    g.setFont(juce::Font(12.0f));
    g.setColour(palette::text);
    g.drawText(midiText, 548, 3, getWidth() - 556, 18, juce::Justification::centredLeft, true);

    // A long message is squeezed a little before it is cut; the whole text
    // is in the hover text.
    g.setColour(messageIsError ? palette::alert : palette::dim);
    g.drawFittedText(messageText, 10, 23, getWidth() - 20, 18, juce::Justification::centredLeft, 1,
                     0.8f);
}

} // namespace lumiro
