/*
 * Builds the picture of a render in two phases. While audio runs, add() folds each block into
 * per-column extremes for every lane; markers and tempo are stored beside them. Then draw() hands
 * the finished plot to a short-lived PlotPainter, which works out the layout once in its
 * constructor and paints the parts from fixed vertical offsets. Both phases share the same
 * horizontal margins, so one stored column is exactly one pixel of the lane.
 */
#include "WaveformPlot.h"

#include <algorithm>
#include <cmath>

namespace lumiro
{
namespace
{
const juce::Colour background(0xff111318);
const juce::Colour laneBackground(0xff1c1f26);
const juce::Colour gridColour(0xff343a46);
const juce::Colour textColour(0xffc8ccd4);
const juce::Colour inputColour(0xff5fa8ff);
const juce::Colour outputColour(0xffdfe3ea);
const juce::Colour clipColour(0xffff3dd8);
const juce::Colour markerColour(0xfff0d060);
// The only colour here with an alpha below ff, so waveforms stay visible through the bar lines.
const juce::Colour barColour(0x909a7fe0);
const juce::Colour pressColour(0xffff7070);
const juce::Colour changeColour(0xff56d4c8);
const juce::Colour deviceColour(0xffa0a4ac);

// Beyond this many rows of marker texts a marker keeps its line but not its
// text: a long session's changes would otherwise push the lanes off the picture.
constexpr int maxMarkerRows = 6;

// The action kind leaves the switch and takes markerColour from the final return.
juce::Colour colourFor(WaveformPlot::MarkerKind kind)
{
    switch (kind)
    {
    case WaveformPlot::MarkerKind::press:
        return pressColour;
    case WaveformPlot::MarkerKind::change:
        return changeColour;
    case WaveformPlot::MarkerKind::device:
        return deviceColour;
    case WaveformPlot::MarkerKind::action:
        break;
    }
    return markerColour;
}

// All sizes are in pixels. The left and right margins also set the number of columns in
// WaveformPlot's constructor: 1400 - 92 - 16 = 1292.
constexpr int left = 92, right = 16, top = 12, legendHeight = 26, markerRowHeight = 16;
constexpr int laneHeight = 130, laneGap = 10, bandHeight = 30, axisHeight = 40;

juce::String channelName(int channel, int numChannels)
{
    if (numChannels == 1)
        return "mono";
    return channel == 0 ? "left" : channel == 1 ? "right" : juce::String(channel + 1);
}

// A step of 1, 2 or 5 times a power of ten that gives about `wanted` ticks.
double niceStep(double span, int wanted)
{
    // The span must be above zero for the logarithm. The raw step is rounded up: 30 s with 14
    // wanted gives 2.14, which passes 1 and 2 and becomes 5, so ticks fall at 0, 5 and so on up to
    // 30.
    const double raw = span / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power)
            return m * power;
    return 10.0 * power;
}

juce::String secondsText(double t, double step)
{
    // Shows as many decimals as the step needs: a step of 5 gives "10", 0.5 gives "1.5" and 0.02
    // gives "0.04".
    const int decimals = step >= 1.0 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    return juce::String(t, decimals);
}

void drawDashedVertical(juce::Graphics& g, float x, float y0, float y1)
{
    const float dashes[] = {4.0f, 3.0f};
    g.drawDashedLine(juce::Line<float>(x, y0, x, y1), dashes, 2, 1.0f);
}
} // namespace

// Draws a finished WaveformPlot; one method per part of the picture.
class PlotPainter
{
  public:
    // Lays the picture out from top to bottom, each offset building on the one before, so marker
    // rows have to be counted first. Two channels without markers or tempo give four lanes:
    // lanesTop 44, bandTop 604, axisTop 638 and height 686. A tempo adds 22 pixels for the bar
    // numbers.
    PlotPainter(const WaveformPlot& p, const std::vector<Renderer::StateChange>& t)
        : plot(p), timeline(t)
    {
        const int lanes = (int)plot.lanes.size();
        markerRows = plot.markers.empty() ? 0 : rowsForMarkers();
        lanesTop = top + legendHeight + markerRows * markerRowHeight + 6;
        bandTop = lanesTop + lanes * (laneHeight + laneGap);
        axisTop = bandTop + bandHeight + 4;
        height = axisTop + axisHeight + (plot.bpm ? 22 : 0) + 8;
        // Rounds the peak up to the next half and never goes below full scale: 1.3 gives 1.5, 0.4
        // gives 1.0. All lanes share it, so their heights can be compared.
        scale = std::max(1.0f, std::ceil(peak() * 2.0f) / 2.0f);
    }

    // Later parts cover earlier ones: bar lines cross the finished lanes and loop band, and
    // markers lie on top. Markers come last also because drawMarkers() changes the font that the
    // other parts use.
    juce::Image paint()
    {
        juce::Image image(juce::Image::RGB, WaveformPlot::width, height, true);
        juce::Graphics g(image);
        g.fillAll(background);
        g.setFont(juce::Font(13.0f));
        drawLegend(g);
        for (int lane = 0; lane < (int)plot.lanes.size(); ++lane)
            drawLane(g, lane);
        drawLoopBand(g);
        drawBars(g);
        drawTimeAxis(g);
        drawMarkers(g);
        return image;
    }

  private:
    int plotWidth() const { return WaveformPlot::width - left - right; }

    // Sample 0 lands on pixel 92 and totalSamples on 1384. The division is done in double because
    // a float cannot hold the sample counts of a long session exactly; the lower bound of 1 avoids
    // dividing by zero for an empty render.
    float xFor(juce::int64 sample) const
    {
        const auto total = std::max<juce::int64>(1, plot.totalSamples);
        return (float)left + (float)plotWidth() * (float)((double)sample / (double)total);
    }

    float peak() const
    {
        float p = 0.0f;
        for (const auto& lane : plot.lanes)
            for (const auto& s : lane)
                p = std::max({p, std::abs(s.lo), std::abs(s.hi)});
        return p;
    }

    // Marker texts go in rows above the lanes, a new row where they would overlap.
    int rowsForMarkers()
    {
        // Has to match the font set in drawMarkers(), or the measured widths would not fit the
        // drawn texts.
        juce::Font font(12.0f);
        std::vector<float> rowEnds;
        for (const auto& m : plot.markers)
        {
            const float x = xFor(m.sample);
            size_t row = 0;
            // Takes the first row whose last text ends at or before x. With a text from 100 to
            // 160, gap included, a marker at 120 goes to row 1 and one at 160 fits in row 0 again.
            // Markers need not be sorted; an early one that comes late just tends to use a further
            // row.
            while (row < rowEnds.size() && rowEnds[row] > x)
                ++row;
            if (row == (size_t)maxMarkerRows)
            {
                // Every marker gets an entry, even without a row, because drawMarkers() reads
                // markerRow by the marker's index.
                markerRow.push_back(-1);
                continue;
            }
            if (row == rowEnds.size())
                rowEnds.push_back(0.0f);
            rowEnds[row] = x + font.getStringWidthFloat(m.text) + 10.0f;
            markerRow.push_back((int)row);
        }
        return (int)rowEnds.size();
    }

    juce::Rectangle<int> laneArea(int lane) const
    {
        return {left, lanesTop + lane * (laneHeight + laneGap), plotWidth(), laneHeight};
    }

    void drawLegend(juce::Graphics& g) const
    {
        struct Entry
        {
            juce::String text;
            juce::Colour colour;
        };
        std::vector<Entry> entries{{"input", inputColour},
                                   {"output", outputColour},
                                   {"beyond full scale", clipColour},
                                   {"--at action", markerColour}};
        const std::pair<WaveformPlot::MarkerKind, const char*> recorded[] = {
            {WaveformPlot::MarkerKind::press, "press"},
            {WaveformPlot::MarkerKind::change, "parameter change"},
            {WaveformPlot::MarkerKind::device, "device"}};
        // Recorded kinds are listed only when the plot has such markers, so a plain render's
        // legend leaves them out.
        for (const auto& [kind, name] : recorded)
            if (hasMarkers(kind))
                entries.push_back({name, colourFor(kind)});
        for (auto s : {LoopState::idle, LoopState::recording, LoopState::playing,
                       LoopState::overdubbing, LoopState::stopped})
            entries.push_back(
                {juce::String("loop ") + loopStateName(s), WaveformPlot::colourFor(s)});
        if (plot.bpm)
            entries.push_back({"bar line", barColour});

        int x = left;
        for (const auto& e : entries)
        {
            g.setColour(e.colour);
            g.fillRect(x, top + 5, 14, 12);
            g.setColour(textColour);
            // Measured with the font set in paint(), so each entry starts 18 pixels after the text
            // before it.
            const int w = g.getCurrentFont().getStringWidth(e.text);
            g.drawText(e.text, x + 19, top, w + 4, 22, juce::Justification::centredLeft);
            x += 19 + w + 18;
        }
    }

    bool hasMarkers(WaveformPlot::MarkerKind kind) const
    {
        return std::any_of(plot.markers.begin(), plot.markers.end(),
                           [&](const auto& m) { return m.kind == kind; });
    }

    void drawBars(juce::Graphics& g) const
    {
        if (!plot.bpm)
            return;
        // The signature's lower number scales the beat, with the tempo counted in quarter notes:
        // 6/8 at 120 gives 6 * 0.5 * 60 / 120 = 1.5 s a bar.
        const double barSeconds =
            plot.signature.first * (4.0 / plot.signature.second) * 60.0 / *plot.bpm;
        const double barSamples = barSeconds * plot.sampleRate;
        const int bars = (int)std::ceil((double)plot.totalSamples / barSamples);
        // Thins out lines and numbers together to about 40 at most: 100 bars give a step of 3, so
        // bars 1, 4, 7 and so on are drawn.
        const int every = std::max(1, (int)std::ceil(bars / 40.0));
        const int labelY = axisTop + axisHeight - 4;
        g.setColour(textColour);
        g.drawText("bar", 4, labelY, left - 12, 18, juce::Justification::centredRight);
        for (int bar = 0; bar <= bars; bar += every)
        {
            // Computed from the bar index instead of by adding up, so rounding to whole samples
            // does not build up along the session.
            const float x = xFor((juce::int64)std::llround(bar * barSamples));
            if (x > (float)(left + plotWidth()))
                break;
            g.setColour(barColour);
            g.drawVerticalLine((int)x, (float)lanesTop, (float)(bandTop + bandHeight));
            g.setColour(textColour);
            g.drawText(juce::String(bar + 1), (int)x + 3, labelY, 40, 18,
                       juce::Justification::centredLeft);
        }
    }

    void drawLane(juce::Graphics& g, int lane) const
    {
        const auto area = laneArea(lane);
        const int channels = plot.numChannels;
        // The lanes hold all input channels first, then all output channels, in the order that
        // add() fills them.
        const bool isInput = lane < channels;
        const auto colour = isInput ? inputColour : outputColour;
        g.setColour(laneBackground);
        g.fillRect(area);

        const float mid = (float)area.getCentreY();
        // Pixels per unit of level, leaving 10 pixels free above and below. A lane of 130 gives 55
        // at scale 1, so level 1 is drawn 55 pixels above the middle.
        const float half = ((float)area.getHeight() * 0.5f - 10.0f) / scale;
        auto yFor = [&](float level) { return mid - level * half; };

        // Drawn before the waveform so that the grid lies behind it.
        drawLevelAxis(g, area, yFor);

        const auto& spans = plot.lanes[(size_t)lane];
        for (int x = 0; x < (int)spans.size(); ++x)
        {
            const auto& s = spans[(size_t)x];
            // With fewer samples than columns some columns receive none; they stay blank instead
            // of showing a false zero level.
            if (!s.seen)
                continue;
            const int px = area.getX() + x;
            g.setColour(colour);
            // The normal colour stops at full scale, and the parts beyond are painted below in the
            // clip colour. The extra pixel keeps a column visible when its lowest and highest
            // sample are equal, as in silence.
            g.drawVerticalLine(px, yFor(std::min(s.hi, 1.0f)), yFor(std::max(s.lo, -1.0f)) + 1.0f);
            g.setColour(clipColour);
            if (s.hi > 1.0f)
                g.drawVerticalLine(px, yFor(s.hi), yFor(1.0f));
            if (s.lo < -1.0f)
                g.drawVerticalLine(px, yFor(-1.0f), yFor(s.lo) + 1.0f);
        }

        g.setColour(colour);
        g.drawText((isInput ? "input, " : "output, ") + channelName(lane % channels, channels),
                   area.getX() + 6, area.getY() + 2, 200, 16, juce::Justification::centredLeft);
    }

    template <typename YFor>
    void drawLevelAxis(juce::Graphics& g, juce::Rectangle<int> area, YFor yFor) const
    {
        // Lines come every 0.5 up to scale 2 and every 1.0 above that, which keeps the labels of
        // loud renders apart. Scale 1.5 gives seven lines from -1.5 to 1.5.
        const float step = scale > 2.0f ? 1.0f : 0.5f;
        for (float level = -scale; level <= scale + 1e-3f; level += step)
        {
            const float y = yFor(level);
            const bool fullScale = std::abs(std::abs(level) - 1.0f) < 1e-3f;
            g.setColour(fullScale ? clipColour.withAlpha(0.6f) : gridColour);
            g.drawHorizontalLine((int)y, (float)area.getX(), (float)area.getRight());
            g.setColour(textColour);
            g.drawText(juce::String(level, 1), area.getX() - 40, (int)y - 8, 34, 16,
                       juce::Justification::centredRight);
        }
        // The axis title, turned to run up the side of the lane.
        juce::Graphics::ScopedSaveState save(g);
        const float cx = 14.0f, cy = (float)area.getCentreY();
        // The turn is around the centre of the text box, so the box can be given as if it were
        // level. The saved state removes the rotation on return; otherwise the rest of the lane
        // would be drawn turned.
        g.addTransform(
            juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, cx, cy));
        g.setColour(textColour);
        g.drawText("level (1 = full scale)",
                   juce::Rectangle<float>(cx - 70.0f, cy - 8.0f, 140.0f, 16.0f),
                   juce::Justification::centred);
    }

    void drawLoopBand(juce::Graphics& g) const
    {
        g.setColour(textColour);
        g.drawText("loop state", 4, bandTop, left - 12, bandHeight,
                   juce::Justification::centredRight);
        for (size_t i = 0; i < timeline.size(); ++i)
        {
            // Each state lasts until the next change and the last one until the end of the render,
            // so the timeline must be in sample order.
            const auto end = i + 1 < timeline.size() ? timeline[i + 1].sample : plot.totalSamples;
            const int x0 = (int)xFor(timeline[i].sample), x1 = (int)xFor(end);
            // At least one pixel wide, so that a very short state still shows.
            const juce::Rectangle<int> segment(x0, bandTop, std::max(1, x1 - x0), bandHeight);
            g.setColour(WaveformPlot::colourFor(timeline[i].state));
            g.fillRect(segment);
            const juce::String name = loopStateName(timeline[i].state);
            // A name that would not fit with 8 pixels to spare is left out; the colour and the
            // legend still identify the state.
            if (g.getCurrentFont().getStringWidth(name) + 8 <= segment.getWidth())
            {
                g.setColour(juce::Colours::black);
                g.drawText(name, segment, juce::Justification::centred);
            }
        }
    }

    void drawTimeAxis(juce::Graphics& g) const
    {
        const double seconds = (double)plot.totalSamples / plot.sampleRate;
        // The lower limit keeps niceStep() from taking the logarithm of zero when the render is
        // empty.
        const double step = niceStep(std::max(seconds, 1e-3), 14);
        g.setColour(textColour);
        g.drawHorizontalLine(axisTop, (float)left, (float)(left + plotWidth()));
        // The small tolerance keeps the last tick: three steps of 0.1 come to slightly more than
        // 0.3 in floating point and would otherwise miss the end of a 0.3 s render.
        for (int i = 0; i * step <= seconds + 1e-9; ++i)
        {
            const double t = i * step;
            const float x = xFor((juce::int64)std::llround(t * plot.sampleRate));
            g.drawVerticalLine((int)x, (float)axisTop, (float)axisTop + 5.0f);
            g.drawText(secondsText(t, step), (int)x - 30, axisTop + 5, 60, 16,
                       juce::Justification::centred);
        }
        g.drawText("time (s)", 4, axisTop + 5, left - 12, 16, juce::Justification::centredRight);
    }

    void drawMarkers(juce::Graphics& g) const
    {
        g.setFont(juce::Font(12.0f));
        const int rowsTop = top + legendHeight;
        for (size_t i = 0; i < plot.markers.size(); ++i)
        {
            const auto& m = plot.markers[i];
            const float x = xFor(m.sample);
            const int row = markerRow[i];
            const int y = rowsTop + std::max(0, row) * markerRowHeight;
            g.setColour(colourFor(m.kind));
            // The line starts halfway down the marker's own text row, or at the top of the lanes
            // when the marker has no row, and runs through the loop band.
            drawDashedVertical(g, x, row < 0 ? (float)lanesTop : (float)y + 8.0f,
                               (float)(bandTop + bandHeight));
            if (row >= 0)
                g.drawText(m.text, (int)x + 3, y, 300, markerRowHeight,
                           juce::Justification::centredLeft);
        }
    }

    // Both references stay valid because draw() uses the painter as a temporary within a single
    // expression.
    const WaveformPlot& plot;
    const std::vector<Renderer::StateChange>& timeline;
    std::vector<int> markerRow;
    int markerRows = 0, lanesTop = 0, bandTop = 0, axisTop = 0, height = 0;
    float scale = 1.0f;
};

// Sizes all storage up front, at 1292 spans for each lane, so add() never allocates. At least one
// channel is needed, since add() reads the column count from the first lane.
WaveformPlot::WaveformPlot(int channels, juce::int64 total, double rate)
    : lanes((size_t)(2 * channels), std::vector<Span>((size_t)(width - left - right))),
      numChannels(channels), totalSamples(total), sampleRate(rate)
{
}

// Both buffers need numChannels channels, and position + i has to stay below totalSamples: a
// sample at totalSamples itself would map to one column past the end. How the audio is split into
// blocks makes no difference to the result.
void WaveformPlot::add(const juce::AudioBuffer<float>& input,
                       const juce::AudioBuffer<float>& output, juce::int64 position)
{
    const auto columns = (juce::int64)lanes[0].size();
    const auto total = std::max<juce::int64>(1, totalSamples);
    for (int lane = 0; lane < (int)lanes.size(); ++lane)
    {
        const auto& buffer = lane < numChannels ? input : output;
        const float* samples = buffer.getReadPointer(lane % numChannels);
        auto& spans = lanes[(size_t)lane];
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Integer arithmetic gives each sample one column: with 129200 samples in total,
            // sample 250 goes to 250 * 1292 / 129200 = 2. Multiplying before dividing keeps the
            // fraction from being lost early.
            auto& span = spans[(size_t)((position + i) * columns / total)];
            // The first sample replaces the initial zeros; otherwise a column lying wholly around
            // 0.5 would seem to reach down to 0.
            span.lo = span.seen ? std::min(span.lo, samples[i]) : samples[i];
            span.hi = span.seen ? std::max(span.hi, samples[i]) : samples[i];
            span.seen = true;
        }
    }
}

// An empty tempo switches off the bar lines, their legend entry and the extra height; a missing
// signature counts as 4/4.
void WaveformPlot::setTempo(std::optional<double> tempo, std::optional<std::pair<int, int>> sig)
{
    bpm = tempo;
    signature = sig.value_or(std::make_pair(4, 4));
}

void WaveformPlot::addMarker(juce::int64 sample, const juce::String& text, MarkerKind kind)
{
    markers.push_back({sample, text, kind});
}

// Changes nothing in the plot, but shows only what has been added so far, so audio, markers and
// tempo have to be in place before the call.
juce::Image WaveformPlot::draw(const std::vector<Renderer::StateChange>& timeline) const
{
    return PlotPainter(*this, timeline).paint();
}

// Used for both the loop band and the legend, so the two cannot disagree.
juce::Colour WaveformPlot::colourFor(LoopState state)
{
    switch (state)
    {
    case LoopState::recording:
        return juce::Colour(0xffe04848);
    case LoopState::playing:
        return juce::Colour(0xff4cc872);
    case LoopState::overdubbing:
        return juce::Colour(0xffef9a3c);
    case LoopState::stopped:
        return juce::Colour(0xff4a7fd8);
    case LoopState::idle:
        break;
    }
    return juce::Colour(0xff5a5f6b);
}

} // namespace lumiro
