#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace listening
{
// A picture holding one plot: a title above, seconds along the bottom, a value scale on the left,
// room on the right for a legend. Plots draw into area() through xFor() and their own value mapping.
class PlotCanvas
{
public:
    PlotCanvas (int width, int height, double seconds, float rightMargin);

    juce::Graphics& graphics() { return g; }
    juce::Rectangle<float> area() const { return plot; }
    double seconds() const { return duration; }
    float xFor (double t) const;

    void drawTitle (const juce::String& title);
    // A dB scale from `topDb` down to `bottomDb`: grid lines and labels every `stepDb`. Returns the
    // pixel row of a level, clamped to the scale.
    std::function<float (float)> drawDbScale (float topDb, float bottomDb, float stepDb);
    void drawTimeScale();
    // Times to point out, e.g. where fragments start: ticks along the top, faint lines below them.
    void drawMarkers (const std::vector<double>& times, juce::Colour colour);
    // Coloured swatches with names, in a row from the top right.
    void drawLegend (const std::vector<std::pair<juce::String, juce::Colour>>& entries);

    // Throws when the file cannot be written.
    void writePng (const juce::File& file) const;

private:
    juce::Image image;
    juce::Graphics g;
    juce::Rectangle<float> plot;
    double duration;
};
} // namespace listening
