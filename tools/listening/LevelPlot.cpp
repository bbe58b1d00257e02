/*
 * Draws one level plot as a PNG. A PlotCanvas supplies the frame, the time mapping xFor, and a dB
 * scale whose returned mapping places each value vertically. The four level series are stroked
 * inside a clip of the plot area. Markers, the time scale, the title and the legend are then drawn
 * over them before the file is written.
 */
#include "PlotCanvas.h"
#include "PlotStyle.h"
#include "Plots.h"

#include <algorithm>

namespace listening
{
namespace
{
// The phrase peaks near -6 dBFS; below -66 dBFS the tail is inaudible beside it.
constexpr float topDb = 0.0f;
constexpr float bottomDb = -66.0f;
constexpr float scaleStepDb = 12.0f;
constexpr float rightMargin = 16.0f;
} // namespace

void writeLevelPlot (const StereoLevels& levels, double seconds, const std::vector<double>& markers,
                     const juce::String& title, const juce::File& file)
{
    PlotCanvas canvas (plotWidth, levelPlotHeight, seconds, rightMargin);
    auto& g = canvas.graphics();
    const auto area = canvas.area();
    // The scale runs from 0 to -66 dB in 12 dB steps, so grid lines fall at 0, -12 and so on down
    // to -60; -66 itself gets no line, since the next step would be -72.
    const auto yFor = canvas.drawDbScale (topDb, bottomDb, scaleStepDb);

    // Side under mid under the two channels, so the channels stay readable where they meet.
    const std::pair<const std::vector<float>*, juce::Colour> series[] = {
        { &levels.side, style::side }, { &levels.mid, style::mid }, { &levels.right, style::right }, { &levels.left, style::left }
    };
    // The clip keeps clamped values and times past the canvas's duration from spilling into the
    // margins, and restoreState lifts it before anything is drawn in them.
    g.saveState();
    g.reduceClipRegion (area.toNearestInt());
    for (const auto& [values, colour] : series)
    {
        juce::Path line;
        for (size_t k = 0; k < values->size(); ++k)
        {
            // Each window's value sits at the window's centre: with windows of 0.05 s, value k = 2
            // is drawn at 0.125 s.
            const juce::Point<float> p { canvas.xFor ((k + 0.5) * levels.windowSeconds), yFor ((*values)[k]) };
            if (k == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
        }
        g.setColour (colour);
        g.strokePath (line, juce::PathStrokeType (style::lineThickness));
    }
    g.restoreState();

    canvas.drawMarkers (markers, style::marker);
    canvas.drawTimeScale();
    canvas.drawTitle (title);
    std::vector<std::pair<juce::String, juce::Colour>> legend { { "left", style::left }, { "right", style::right }, { "mid", style::mid }, { "side", style::side } };
    // The marker entry joins the legend only when there are marker times to draw.
    if (! markers.empty())
        legend.push_back ({ "fragment start", style::marker });
    canvas.drawLegend (legend);
    canvas.writePng (file);
}
} // namespace listening
