#pragma once

#include <optional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "Renderer.h"

namespace lumiro
{
// A picture of a render: input and output of each channel against time, the
// loop state as a band underneath, a marker at every timed action (and, for a
// replay, at what the recorded session did). It keeps
// only the lowest and highest sample of each pixel column, gathered a block
// at a time, so a render of any length takes the same memory.
class WaveformPlot
{
  public:
    WaveformPlot(int numChannels, juce::int64 totalSamples, double sampleRate);

    void add(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
             juce::int64 position);

    // Bar lines are drawn when the render had a tempo.
    void setTempo(std::optional<double> bpm, std::optional<std::pair<int, int>> signature);
    // What a marker stands for; each kind has its colour.
    enum class MarkerKind
    {
        action, // --at
        press,  // a recorded press
        change, // a recorded parameter change
        device  // the recorded device's restarts and dropped cycles
    };
    void addMarker(juce::int64 sample, const juce::String& text,
                   MarkerKind kind = MarkerKind::action);

    juce::Image draw(const std::vector<Renderer::StateChange>& timeline) const;

    static juce::Colour colourFor(LoopState state);

    static constexpr int width = 1400;

  private:
    struct Span
    {
        float lo = 0.0f, hi = 0.0f;
        bool seen = false;
    };
    struct Marker
    {
        juce::int64 sample;
        juce::String text;
        MarkerKind kind;
    };

    // One lane per channel of the input, then of the output.
    std::vector<std::vector<Span>> lanes;
    int numChannels;
    juce::int64 totalSamples;
    double sampleRate;
    std::optional<double> bpm;
    std::pair<int, int> signature{4, 4};
    std::vector<Marker> markers;

    friend class PlotPainter;
};

} // namespace lumiro
