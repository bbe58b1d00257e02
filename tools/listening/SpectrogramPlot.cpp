/*
 * Renders a Spectrogram as a PNG with a logarithmic frequency axis from 40 Hz up to the lower of
 * 20 kHz and the top bin. Each pixel is found by reducing the spectrogram, across time to the
 * loudest column the pixel covers and across frequency to the loudest or interpolated bin. That
 * level is then mapped through a five-stop gradient between -110 and -10 dB. A frequency grid with
 * labels, markers, a colour bar with its dB scale in the right margin, the time scale, the title
 * and an optional legend are drawn over the picture before the file is written.
 */
#include "PlotCanvas.h"
#include "PlotStyle.h"
#include "Plots.h"

#include <algorithm>
#include <cmath>

namespace listening
{
namespace
{
// Below the lowest note of the phrase's chords, up to the top of hearing.
constexpr double lowestHz = 40.0;
constexpr double highestHz = 20000.0;
constexpr double frequencyTicks[] = { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 };
// The colour scale: louder than the top is the top colour, quieter than the bottom is black.
constexpr float topDb = -10.0f;
constexpr float bottomDb = -110.0f;
constexpr float legendStepDb = 20.0f;
// This is the canvas's right margin, holding the gap, the colour bar and its dB labels.
constexpr float legendMargin = 84.0f;
constexpr float legendBarWidth = 12.0f;
constexpr float legendGap = 14.0f;

// Quiet to loud: black through deep blue, magenta and orange to pale yellow, brightness rising all the way.
struct ColourStop
{
    double position;
    juce::uint32 argb;
};
// Stop positions must rise from 0 to 1, the range scalePosition maps the dB span onto.
constexpr ColourStop colourStops[] = { { 0.0, 0xff000000 }, { 0.25, 0xff1d1150 }, { 0.5, 0xff8a1c7c }, { 0.75, 0xfff0603c }, { 1.0, 0xfffff3b0 } };

juce::ColourGradient colourScale()
{
    juce::ColourGradient scale;
    for (const auto& stop : colourStops)
        scale.addColour (stop.position, juce::Colour (stop.argb));
    return scale;
}

// Example: -60 dB gives (-60 + 110) / 100 = 0.5, the middle stop.
float scalePosition (float db) { return std::clamp ((db - bottomDb) / (topDb - bottomDb), 0.0f, 1.0f); }

// Frequencies of 1000 Hz and above are written in thousands with a k.
juce::String frequencyLabel (double hz) { return hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + "k" : juce::String (hz, 0); }
} // namespace

void writeSpectrogramPlot (const Spectrogram& spectrogram, double seconds, const std::vector<double>& markers,
                           const juce::String& title, const juce::File& file)
{
    PlotCanvas canvas (plotWidth, spectrogramHeight, seconds, legendMargin);
    auto& g = canvas.graphics();
    const auto area = canvas.area().toNearestInt();
    // Example: 1025 bins of 23.4375 Hz reach 24000 Hz, so the axis is capped at 20000 Hz.
    const auto top = std::min (highestHz, spectrogram.binHz * (spectrogram.numBins - 1));
    const auto ratio = top / lowestHz;
    // Rows are logarithmic in frequency: 40 Hz is the bottom edge and top the top edge. With a top
    // of 20000 Hz, 400 Hz sits log(10)/log(500), about 0.37, of the height above the bottom.
    const auto yFor = [&] (double hz) { return (float) area.getBottom() - (float) (std::log (hz / lowestHz) / std::log (ratio)) * (float) area.getHeight(); };
    // hzAt inverts yFor for rows counted from the top: row 0 gives top and the full height gives
    // 40 Hz, so pixel row y spans hzAt(y + 1) to hzAt(y).
    const auto hzAt = [&] (double row) { return lowestHz * std::pow (ratio, 1.0 - row / area.getHeight()); };
    const auto scale = colourScale();

    // Each pixel column takes the loudest of the columns it covers, each row the loudest bin it
    // covers, or the two nearest bins blended where rows are finer than bins.
    const int columns = spectrogram.numColumns();
    std::vector<float> loudest ((size_t) spectrogram.numBins);
    juce::Image pixels (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int x = 0; x < area.getWidth() && columns > 0; ++x)
    {
        // Pixel x covers the time from `from` up to `to`, spread over the canvas's duration rather
        // than the spectrogram's length.
        const double from = (double) x / area.getWidth() * canvas.seconds(), to = (double) (x + 1) / area.getWidth() * canvas.seconds();
        // Column c is centred at c * hop + window / 2, so first is the first column centred at or
        // after from, and last is the final one centred before to. Example: with a hop of 0.25 s
        // and a window of 0.5 s, from = 1.0 s gives (1.0 - 0.25) / 0.25 = 3, and column 3 is
        // centred at 1.0 s.
        auto first = (int) std::ceil ((from - spectrogram.windowSeconds / 2.0) / spectrogram.hopSeconds);
        auto last = (int) std::ceil ((to - spectrogram.windowSeconds / 2.0) / spectrogram.hopSeconds) - 1;
        first = std::clamp (first, 0, columns - 1);
        // A pixel narrower than a hop can get last below first; the max keeps one column for it.
        // The clamps hold both indices inside the spectrogram for pixels before the first centre
        // or past the last.
        last = std::clamp (std::max (last, first), 0, columns - 1);
        std::fill (loudest.begin(), loudest.end(), spectrogramFloorDb);
        for (int c = first; c <= last; ++c)
            for (int b = 0; b < spectrogram.numBins; ++b)
                loudest[(size_t) b] = std::max (loudest[(size_t) b], spectrogram.at (c, b));

        for (int y = 0; y < area.getHeight(); ++y)
        {
            // These are fractional bin indices: row y reaches from lowBin up to highBin.
            const auto lowBin = hzAt (y + 1) / spectrogram.binHz, highBin = hzAt (y) / spectrogram.binHz;
            float db;
            // Rows narrower than a bin, as at low frequencies on a log axis, blend the two bins
            // around the row's centre. b0 is capped so b0 + 1 stays a valid bin; a centre at bin
            // 4.3 takes 70 % of bin 4 and 30 % of bin 5.
            if (highBin - lowBin < 1.0)
            {
                const auto centre = hzAt (y + 0.5) / spectrogram.binHz;
                const auto b0 = std::min ((int) centre, spectrogram.numBins - 2);
                const auto frac = (float) (centre - b0);
                db = loudest[(size_t) b0] + (loudest[(size_t) b0 + 1] - loudest[(size_t) b0]) * frac;
            }
            else
            {
                db = spectrogramFloorDb;
                // Wider rows take the loudest whole bin between lowBin and highBin, capped at the
                // last bin; a span of at least one bin always contains one.
                for (auto b = (int) std::ceil (lowBin); b <= std::min ((int) highBin, spectrogram.numBins - 1); ++b)
                    db = std::max (db, loudest[(size_t) b]);
            }
            pixels.setPixelAt (x, y, scale.getColourAtPosition (scalePosition (db)));
        }
    }
    g.drawImageAt (pixels, area.getX(), area.getY());

    // Frequency scale.
    g.setFont (juce::FontOptions (style::labelHeight));
    for (const auto hz : frequencyTicks)
    {
        // Ticks above the axis top are skipped, so 20 kHz is labelled only when the spectrogram
        // reaches it.
        if (hz > top)
            continue;
        const auto y = yFor (hz);
        // Grid lines are partly transparent, so the spectrogram still shows through them.
        g.setColour (style::grid.withAlpha (style::gridOverPictureAlpha));
        g.drawHorizontalLine (juce::roundToInt (y), (float) area.getX(), (float) area.getRight());
        g.setColour (style::text);
        g.drawText (frequencyLabel (hz) + " Hz", juce::Rectangle<float> (0.0f, y - style::labelHeight, (float) area.getX() - style::labelGap, 2.0f * style::labelHeight),
                    juce::Justification::centredRight);
    }

    canvas.drawMarkers (markers, style::marker);

    // The dB legend: the colour bar with its scale.
    const juce::Rectangle<float> bar ((float) area.getRight() + legendGap, (float) area.getY(), legendBarWidth, (float) area.getHeight());
    for (int y = 0; y < (int) bar.getHeight(); ++y)
    {
        // The top row of the bar shows topDb and the bottom row bottomDb; with 250 rows, row 0 is
        // -10 dB and row 249 is -110 dB.
        const auto db = topDb - (topDb - bottomDb) * (float) y / (bar.getHeight() - 1.0f);
        g.setColour (scale.getColourAtPosition (scalePosition (db)));
        g.fillRect (bar.getX(), bar.getY() + (float) y, bar.getWidth(), 1.0f);
    }
    g.setColour (style::text);
    for (auto db = topDb; db >= bottomDb; db -= legendStepDb)
    {
        // The ticks use the same row mapping as the bar, landing at -10, -30 and so on down to
        // -110 dB, which is five whole steps down.
        const auto y = bar.getY() + (topDb - db) / (topDb - bottomDb) * (bar.getHeight() - 1.0f);
        g.drawHorizontalLine (juce::roundToInt (y), bar.getRight(), bar.getRight() + style::tickLength);
        g.drawText (juce::String (juce::roundToInt (db)) + " dB", juce::Rectangle<float> (bar.getRight() + style::labelGap, y - style::labelHeight, legendMargin, 2.0f * style::labelHeight),
                    juce::Justification::centredLeft);
    }

    canvas.drawTimeScale();
    canvas.drawTitle (title);
    if (! markers.empty())
        canvas.drawLegend ({ { "fragment start", style::marker } });
    canvas.writePng (file);
}
} // namespace listening
