/*
 * Draws an energy-decay curve to a PNG on a PlotCanvas. The time span ends a little after the
 * curve first reaches -90 dB, and the dB scale runs from 0 down to -90 in 15 dB steps. The curve
 * is sampled once per pixel column, and when a fit exists the fitted decay is added as a dashed
 * line. Both lines are drawn inside a clip to the plot area, and the scales, title and legend are
 * added once the clip is lifted.
 */
#include "PlotCanvas.h"
#include "PlotStyle.h"
#include "Plots.h"

#include <algorithm>

namespace listening
{
namespace
{
constexpr float topDb = 0.0f;
constexpr float bottomDb = -90.0f;
constexpr float scaleStepDb = 15.0f;
constexpr float rightMargin = 16.0f;
// The curve is drawn as far as it stays above the bottom of the scale, and a little further.
constexpr double shownPastBottom = 1.1;
constexpr float dashLengths[] = { 6.0f, 4.0f };
} // namespace

void writeDecayPlot (const std::vector<float>& curveDb, double sampleRate, const std::optional<DecayTime>& decay,
                     const juce::String& title, const juce::File& file)
{
    // When the curve never reaches -90 dB this is the curve's length, so the whole curve is shown.
    const auto reachesBottom = std::find_if (curveDb.begin(), curveDb.end(), [] (float db) { return db <= bottomDb; }) - curveDb.begin();
    // Worked case: at 48 kHz, reaching -90 dB at sample 96000 gives 105600 samples, which is 2.2
    // s, capped at the curve's length.
    const auto seconds = std::min ((double) curveDb.size(), (double) reachesBottom * shownPastBottom) / sampleRate;
    PlotCanvas canvas (plotWidth, decayPlotHeight, seconds, rightMargin);
    auto& g = canvas.graphics();
    const auto area = canvas.area();
    const auto yFor = canvas.drawDbScale (topDb, bottomDb, scaleStepDb);

    g.saveState();
    g.reduceClipRegion (area.toNearestInt());
    // One point per pixel column: the curve only falls, so the column's first sample stands for it.
    juce::Path line;
    const auto shownSamples = (size_t) std::min ((double) curveDb.size(), seconds * sampleRate);
    for (int x = 0; x <= (int) area.getWidth(); ++x)
    {
        // Worked case: width 800 and 105600 shown samples puts x 400 at sample 52800; the min
        // keeps the last column, x equal to the width, on the final sample.
        const auto k = std::min (shownSamples - 1, (size_t) ((double) x / area.getWidth() * (double) shownSamples));
        const juce::Point<float> p { area.getX() + (float) x, yFor (curveDb[k]) };
        if (x == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }
    g.setColour (style::mid);
    g.strokePath (line, juce::PathStrokeType (style::lineThickness));

    if (decay)
    {
        // The fitted rate, from 0 dB down to -60 dB.
        const auto slope = -decayDepthDb / decay->seconds;
        // Where the fitted line crosses 0 dB: with seconds 2 and intercept -3, the slope is -30
        // dB/s and it crosses at -0.1 s, before the area, so the clip trims the start.
        const auto startsAt = -decay->interceptDb / slope;
        juce::Path fitted;
        fitted.startNewSubPath (canvas.xFor (startsAt), yFor (topDb));
        fitted.lineTo (canvas.xFor (startsAt + decay->seconds), yFor (-(float) decayDepthDb));
        juce::Path dashed;
        // A dash pattern of 6 on and 4 off; createDashedStroke returns an outline, which is why it
        // is filled rather than stroked.
        juce::PathStrokeType (style::lineThickness).createDashedStroke (dashed, fitted, dashLengths, 2);
        g.setColour (style::fit);
        g.fillPath (dashed);
    }
    // Lifting the clip here lets the scales, title and legend below draw outside the plot area.
    g.restoreState();

    canvas.drawTimeScale();
    canvas.drawTitle (title);
    std::vector<std::pair<juce::String, juce::Colour>> legend { { "energy still to come", style::mid } };
    if (decay)
        legend.push_back ({ "fitted decay", style::fit });
    canvas.drawLegend (legend);
    canvas.writePng (file);
}
} // namespace listening
