/*
 * Draws the input and output meters as pairs of vertical bars in slots taken from the shared
 * editor geometry. Each bar gets a trough, a gradient fill rising from the bottom with a
 * translucent halo, and faint scale lines on top.
 */
#include "PluginEditor.h"

#include "products/EditorGeometry.h"
#include "products/Product.h"

namespace geometry = pelloric::geometry;

namespace
{
constexpr float fillBrightening = 0.28f;
constexpr float haloSpread = 1.1f;
constexpr float minimumFillHeight = 0.5f;
const juce::Colour troughColour { 0xF0030407u };
const juce::Colour scaleLineColour = juce::Colours::white.withAlpha ((juce::uint8) 0x1F);
constexpr juce::uint8 haloAlpha = 0x38;

void drawBar (juce::Graphics& g, const geometry::FloatRect& bar, float level, juce::Colour base)
{
    g.setColour (troughColour);
    g.fillRect (bar.x, bar.y, bar.w, bar.h);

    // The fill height is the geometry's fraction for the level times the bar height; fills of half
    // a pixel or less are skipped, so a near-zero level draws only the trough.
    const float fillHeight = geometry::meterFillFraction (level) * bar.h;
    if (fillHeight > minimumFillHeight)
    {
        const float fillTop = bar.y + bar.h - fillHeight;
        // The gradient runs from the brightened product colour at the fill's bottom to white at
        // its top.
        g.setGradientFill (juce::ColourGradient (base.brighter (fillBrightening), bar.x, fillTop + fillHeight,
                                                 juce::Colours::white, bar.x, fillTop, false));
        g.fillRect (bar.x, fillTop, bar.w, fillHeight);
        g.setColour (base.withAlpha (haloAlpha));
        // The halo reaches 1.1 pixels past each side, and its width is clamped at zero.
        g.fillRect (bar.x - haloSpread, fillTop, std::max (0.0f, bar.w + 2.0f * haloSpread), fillHeight);
    }

    if (bar.w > 0.0f)
    {
        g.setColour (scaleLineColour);
        for (int k = 1; k <= geometry::meterScaleLines; ++k)
            g.fillRect (bar.x, static_cast<float> (geometry::meterScaleRow (bar, k)), bar.w, 1.0f);
    }
}
} // namespace

void PelloricEditor::drawLiveMeterPair (juce::Graphics& g, float left, float right, bool isInput)
{
    // Entry 3 colours the input pair, entry 2 the output pair.
    const auto base = juce::Colour (pelloric::productRow().colours[isInput ? 3u : 2u]);
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    drawBar (g, geometry::meterBar (isInput ? geometry::inputLeftSlotX : geometry::outputLeftSlotX, w, h), left, base);
    drawBar (g, geometry::meterBar (isInput ? geometry::inputRightSlotX : geometry::outputRightSlotX, w, h), right, base);
}
