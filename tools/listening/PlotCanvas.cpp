/*
 * Implements PlotCanvas. The constructor paints the background and the inner plot rectangle; fixed
 * margins around it hold the dB labels on the left, the title and legend on top, and the time
 * labels below. Time from 0 to the duration maps onto the plot width through xFor, which
 * drawTimeScale, drawMarkers and the callers' own series all share. drawDbScale returns its
 * level-to-row mapping, so callers plot in the same coordinates as its grid. writePng encodes
 * whatever has been drawn so far, so it comes after all drawing.
 */
#include "PlotCanvas.h"

#include "PlotStyle.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace listening
{
namespace
{
constexpr float leftMargin = 58.0f;
constexpr float topMargin = 24.0f;
constexpr float bottomMargin = 26.0f;
constexpr float legendSwatch = 14.0f;
constexpr float legendSwatchThickness = 3.0f;
constexpr float markerTick = 6.0f;
constexpr float markerLineAlpha = 0.16f;
// Time labels this far apart at least, so they never run into each other.
constexpr float minimumTickSpacing = 60.0f;
// drawTimeScale takes the first step that leaves at least minimumTickSpacing pixels between ticks,
// or the last entry, 60 s, when none does.
constexpr double tickSteps[] = { 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 60.0 };
// Steps under a second are labelled to the hundredth.
constexpr int fineTickDecimals = 2;
// A plot of nothing still needs a scale.
constexpr double fallbackSeconds = 1.0;
// Keeps the last tick when rounding puts it a hair past the end.
constexpr double tickSlack = 1.0e-9;
} // namespace

// Example: 960 by 220 pixels with a right margin of 16 gives a plot 886 wide and 170 high,
// starting at (58, 24).
PlotCanvas::PlotCanvas (int width, int height, double seconds, float rightMargin)
    : image (juce::Image::RGB, width, height, true),
      g (image),
      plot (leftMargin, topMargin, (float) width - leftMargin - rightMargin, (float) height - topMargin - bottomMargin),
      duration (seconds > 0.0 ? seconds : fallbackSeconds)
{
    g.fillAll (style::background);
    g.setColour (style::plotBackground);
    g.fillRect (plot);
}

// xFor does not clamp: times past the duration land right of the plot, which is why the callers
// clip their series and drawMarkers skips such times.
float PlotCanvas::xFor (double t) const { return plot.getX() + (float) (t / duration) * plot.getWidth(); }

void PlotCanvas::drawTitle (const juce::String& title)
{
    g.setColour (style::text);
    g.setFont (juce::FontOptions (style::titleHeight));
    g.drawText (title, juce::Rectangle<float> (plot.getX(), 0.0f, plot.getWidth(), topMargin), juce::Justification::centredLeft);
}

std::function<float (float)> PlotCanvas::drawDbScale (float topDb, float bottomDb, float stepDb)
{
    const auto area = plot;
    // The lambda copies the plot rectangle and dB bounds, so it stays valid after this call. It
    // needs bottomDb not above topDb, as std::clamp requires. Example: 0 to -66 dB over 170 rows
    // starting at 24 puts -33 dB at row 24 + 85 = 109.
    const auto yFor = [=] (float db) { return area.getY() + (topDb - std::clamp (db, bottomDb, topDb)) / (topDb - bottomDb) * area.getHeight(); };
    g.setFont (juce::FontOptions (style::labelHeight));
    // Lines step down from topDb; the bottom gets a line only when a whole number of steps lands
    // on it.
    for (auto db = topDb; db >= bottomDb; db -= stepDb)
    {
        const auto y = yFor (db);
        g.setColour (style::grid);
        g.drawHorizontalLine (juce::roundToInt (y), plot.getX(), plot.getRight());
        g.setColour (style::text);
        // The label box is two label heights tall, centred on the line and right-aligned against
        // the plot's left edge.
        g.drawText (juce::String (juce::roundToInt (db)) + " dB",
                    juce::Rectangle<float> (0.0f, y - style::labelHeight, plot.getX() - style::labelGap, 2.0f * style::labelHeight),
                    juce::Justification::centredRight);
    }
    return yFor;
}

void PlotCanvas::drawTimeScale()
{
    // If no candidate is wide enough, the loop leaves step at the last one. Example: 10 s over 886
    // pixels gives 44.3 pixels for 0.5 s and 88.6 for 1 s, so the step is 1 s.
    double step = tickSteps[0];
    for (const auto candidate : tickSteps)
    {
        step = candidate;
        if (candidate / duration * plot.getWidth() >= minimumTickSpacing)
            break;
    }
    g.setFont (juce::FontOptions (style::labelHeight));
    // The slack keeps a last tick whose product k * step comes out a hair above the duration
    // through rounding.
    for (int k = 0; k * step <= duration + tickSlack; ++k)
    {
        const auto t = k * step;
        const auto x = xFor (t);
        g.setColour (style::grid);
        g.drawVerticalLine (juce::roundToInt (x), plot.getBottom(), plot.getBottom() + style::tickLength);
        g.setColour (style::text);
        // Steps under a second get two decimals; longer steps are whole seconds, rounded.
        const auto label = step < 1.0 ? juce::String (t, fineTickDecimals) + " s" : juce::String (juce::roundToInt (t)) + " s";
        g.drawText (label, juce::Rectangle<float> (x - minimumTickSpacing / 2.0f, plot.getBottom() + style::tickLength, minimumTickSpacing,
                                                   bottomMargin - style::tickLength),
                    juce::Justification::centred);
    }
}

void PlotCanvas::drawMarkers (const std::vector<double>& times, juce::Colour colour)
{
    // A tick across the top edge marks each; a faint line through the plot links it to what it did.
    for (const auto t : times)
    {
        // Times outside 0 to the duration are skipped, since xFor would place them outside the
        // plot.
        if (t < 0.0 || t > duration)
            continue;
        const auto x = juce::roundToInt (xFor (t));
        g.setColour (colour.withAlpha (markerLineAlpha));
        g.drawVerticalLine (x, plot.getY(), plot.getBottom());
        g.setColour (colour);
        g.drawVerticalLine (x, plot.getY() - markerTick, plot.getY() + markerTick);
    }
}

void PlotCanvas::drawLegend (const std::vector<std::pair<juce::String, juce::Colour>>& entries)
{
    const juce::Font font (juce::FontOptions (style::labelHeight));
    g.setFont (font);
    auto x = plot.getRight();
    // Entries are laid out leftwards from the plot's right edge, walking the list in reverse so
    // they still read in order from left to right. Each entry takes its text width plus a gap,
    // then the swatch plus half a gap, then two gaps before the next entry.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        const auto textWidth = juce::GlyphArrangement::getStringWidth (font, it->first) + style::labelGap;
        x -= textWidth;
        g.setColour (style::text);
        g.drawText (it->first, juce::Rectangle<float> (x, 0.0f, textWidth, topMargin), juce::Justification::centredLeft);
        x -= legendSwatch + style::labelGap / 2.0f;
        g.setColour (it->second);
        g.fillRect (juce::Rectangle<float> (legendSwatch, legendSwatchThickness).withPosition (x, (topMargin - legendSwatchThickness) / 2.0f));
        x -= 2.0f * style::labelGap;
    }
}

void PlotCanvas::writePng (const juce::File& file) const
{
    // FileOutputStream appends; start from an empty file.
    if (file.exists() && ! file.deleteFile())
        throw std::runtime_error ("cannot replace " + file.getFullPathName().toStdString());
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // A stream that failed to open and a failed PNG encoding both throw with the file's full path.
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}
} // namespace listening
