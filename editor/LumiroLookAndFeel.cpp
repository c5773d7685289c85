/*
 * Sets the shared colours of the editor windows and draws their rotary knobs. The constructor
 * stores the colours in the look, where components using it find them unless they set their own.
 * The drawing method works only from the area and angles it is given, and takes its colours from
 * the palette and accent.
 */
#include "editor/LumiroLookAndFeel.h"
#include "editor/Palette.h"

#include <cmath>

namespace lumiro
{
LumiroLookAndFeel::LumiroLookAndFeel() : accent(palette::accent)
{
    setColour(juce::ResizableWindow::backgroundColourId, palette::background);
    setColour(juce::Slider::textBoxTextColourId, accent);
    setColour(juce::Slider::textBoxOutlineColourId, palette::outline);
    setColour(juce::Label::textColourId, palette::text);
    setColour(juce::ComboBox::backgroundColourId, palette::control);
    setColour(juce::ComboBox::textColourId, accent);
    setColour(juce::ComboBox::outlineColourId, palette::outline);
    setColour(juce::TextButton::buttonColourId, palette::control);
    setColour(juce::TextButton::textColourOffId, palette::text);
}

LumiroLookAndFeel::~LumiroLookAndFeel() = default;

void LumiroLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle,
                                         float rotaryEndAngle, juce::Slider&)
{
    // A 6 px inset on each side. The clamps below keep an area narrower or lower than 12 px from
    // giving a negative size.
    const float left = (float)x + 6.0f;
    const float top = (float)y + 6.0f;
    const float w = juce::jmax(0.0f, (float)width - 12.0f);
    const float h = juce::jmax(0.0f, (float)height - 12.0f);

    // Half the shorter side, so the round parts fit: a 70 by 74 area gives w = 58, h = 62 and a
    // radius of 29.
    const float radius = juce::jmin(w, h) * 0.5f;
    const float centreX = left + w * 0.5f;
    const float centreY = top + h * 0.5f;

    // The body follows the area (an oval in a non-square one); arc and pointer stay round.
    g.setColour(palette::panel);
    g.fillEllipse(left, top, w, h);
    g.setColour(palette::outline);
    g.drawEllipse(left, top, w, h, 1.0f);

    const float angle =
        rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    g.setColour(accent);
    // The 3 px stroke is centred on this radius and so ends half a pixel inside the body. A knob
    // too small for it gets no arc.
    const float arcRadius = radius - 2.0f;
    if (arcRadius > 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc(centreX, centreY, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle,
                          true);
        g.strokePath(arc, juce::PathStrokeType(3.0f, juce::PathStrokeType::mitered,
                                               juce::PathStrokeType::butt));
    }

    // Angles run clockwise from twelve o'clock; a quarter turn back gives the screen angle.
    const float halfPi = 1.5707964f;
    // At angle 0 the cosine term is 0 and the sine term -1, which points straight up because y
    // grows downwards.
    const float length = radius - 4.0f;
    g.drawLine(centreX, centreY, centreX + length * std::cos(angle - halfPi),
               centreY + length * std::sin(angle - halfPi), 2.5f);
}

} // namespace lumiro
