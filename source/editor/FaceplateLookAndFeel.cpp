/*
 * Paints each rotary knob as stacked circles centred in its bounds, every radius a share of the
 * shorter side: a dark shadow disc, a gradient rim with two accent strokes, a gradient cap with
 * faint rings, a three-layer pointer and a small centre dot. The accent comes from accentFor,
 * which picks a product colour entry by the knob's "idx" property and brightens it.
 */
#include "FaceplateLookAndFeel.h"

#include "products/Product.h"

namespace
{
constexpr float accentBrightening = 0.22f;

// Radii as shares of the knob's side: outer shadow, rim, cap.
constexpr float shadowRadius = 0.495f, rimRadius = 0.458f, capRadius = 0.372f;
// The pointer runs from 0.055 to 0.274 of the side out from the centre, so it stays inside the cap
// at 0.372.
constexpr float pointerInner = 0.055f, pointerOuter = 0.274f;
// Fixed in pixels, not scaled with the knob.
constexpr float centreDotSize = 8.4f;

void fillCircle (juce::Graphics& g, float cx, float cy, float r) { g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r); }

void strokeCircle (juce::Graphics& g, juce::Rectangle<float> square, float thickness)
{
    g.drawEllipse (square, thickness);
}

// The first and last stops become the colours at the gradient's two end points, so their positions
// are unused; only the stops between them are added with their positions.
juce::ColourGradient gradient (float x1, float y1, float x2, float y2, std::initializer_list<std::pair<double, juce::uint32>> stops)
{
    const auto first = *stops.begin();
    const auto last = *(stops.end() - 1);
    juce::ColourGradient result (juce::Colour (first.second), x1, y1, juce::Colour (last.second), x2, y2, false);
    for (auto it = stops.begin() + 1; it != stops.end() - 1; ++it)
        result.addColour (it->first, juce::Colour (it->second));
    return result;
}
} // namespace

juce::Colour FaceplateLookAndFeel::accentFor (const juce::Component& knob)
{
    // idx 0 takes entry 2, idx 1 entry 3, anything else entry 4.
    const int idx = knob.getProperties().getWithDefault ("idx", 0);
    // getWithDefault gives 0 for a component without the property, so such a knob takes entry 2.
    const size_t entry = idx == 0 ? 2 : idx == 1 ? 3 : 4;
    return juce::Colour (pelloric::productRow().colours[entry]).brighter (accentBrightening);
}

void FaceplateLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The shorter side keeps the knob round in non-square bounds; e.g. 80 by 100 gives size 80,
    // shadow radius 39.6, rim 36.64 and cap 29.76.
    const auto size = static_cast<float> (std::min (width, height));
    const float cx = static_cast<float> (x) + 0.5f * static_cast<float> (width);
    const float cy = static_cast<float> (y) + 0.5f * static_cast<float> (height);
    const float r1 = shadowRadius * size, r2 = rimRadius * size, r3 = capRadius * size;
    const auto accent = accentFor (slider);

    g.setColour (juce::Colour (0xFF05070Au));
    fillCircle (g, cx, cy, r1);

    g.setGradientFill (gradient (cx - r2, cy - r2, cx + r2, cy + r2,
                                 { { 0.0, 0xFF4E5662u }, { 0.42, 0xFF202733u }, { 0.72, 0xFF07090Du }, { 1.0, 0xFF11151Cu } }));
    fillCircle (g, cx, cy, r2);

    // Each accent stroke is inset so that it stays inside the rim disc: first a wide faint one,
    // then a thin strong one.
    const juce::Rectangle<float> rimSquare (cx - r2, cy - r2, 2.0f * r2, 2.0f * r2);
    g.setColour (accent.withAlpha ((juce::uint8) 0x3D));
    strokeCircle (g, rimSquare.reduced (2.0f), 4.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 0xDB));
    strokeCircle (g, rimSquare.reduced (3.5f), 1.35f);

    g.setGradientFill (gradient (cx - 0.7f * r3, cy - 0.8f * r3, cx + 0.9f * r3, cy + 0.9f * r3,
                                 { { 0.0, 0xFF343B47u }, { 0.26, 0xFF202732u }, { 0.56, 0xFF0D1118u }, { 0.82, 0xFF171D26u }, { 1.0, 0xFF05070Au } }));
    fillCircle (g, cx, cy, r3);

    // Machined rings on the cap, faintest innermost.
    constexpr int rings = 7;
    constexpr float firstRing = 0.32f, ringStep = 0.085f;
    constexpr juce::uint8 firstRingAlpha = 0x05;
    for (int k = 0; k < rings; ++k)
    {
        // Radii run from 0.32 to 0.83 of the cap radius (0.32 + 6 × 0.085), and alpha rises by one
        // per ring, from 0x05 to 0x0B.
        const float r = (firstRing + ringStep * static_cast<float> (k)) * r3;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (firstRingAlpha + k)));
        strokeCircle (g, { cx - r, cy - r, 2.0f * r, 2.0f * r }, 0.7f);
    }

    // The angle is measured clockwise from straight up, hence sin for x and minus cos for y, since
    // y grows downward; e.g. sliderPos 0.5 over 1.25π to 2.75π gives 2π, straight up.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float dx = std::sin (angle), dy = -std::cos (angle);
    const juce::Line<float> pointer (cx + pointerInner * size * dx, cy + pointerInner * size * dy,
                                     cx + pointerOuter * size * dx, cy + pointerOuter * size * dy);
    // Three strokes of shrinking width: a soft accent glow, a solid accent line, then a thin white
    // core.
    g.setColour (accent.withAlpha ((juce::uint8) 0x33));
    g.drawLine (pointer, 5.5f);
    g.setColour (accent.withAlpha ((juce::uint8) 0xFA));
    g.drawLine (pointer, 2.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xF2));
    g.drawLine (pointer, 0.75f);

    const juce::Rectangle<float> dot (cx - 0.5f * centreDotSize, cy - 0.5f * centreDotSize, centreDotSize, centreDotSize);
    g.setColour (juce::Colour (0xFF05070Au));
    g.fillEllipse (dot);
    g.setColour (accent.withAlpha ((juce::uint8) 0xBD));
    strokeCircle (g, dot, 1.0f);
}
