/*
 * Builds the listening page's content from a demo output folder. The dry phrase comes first. Then,
 * for each named product, every preset line in presets.txt is read in file order, and its render,
 * optional events file and optional impulse are found by number prefix. Each sound's plots are
 * drawn beside it, and every path is recorded relative to the folder. Every failure goes through
 * fail, which throws, so one missing or malformed file stops the whole page.
 */
#include "DemoFolder.h"

#include "EnergyDecay.h"
#include "Plots.h"
#include "ProductTable.h"
#include "Spectrogram.h"
#include "StereoLevels.h"
#include "WavFile.h"

#include <iostream>
#include <stdexcept>

namespace listening
{
namespace
{
// 43 ms windows every 5 ms at 48 kHz: plucks stay sharp in time, low notes still apart.
constexpr int spectrogramOrder = 11;
constexpr int spectrogramHop = 256;
constexpr double levelWindowSeconds = 0.05;
constexpr int decayDecimals = 2;

// Marked [[noreturn]], so productRow may end on it without a return statement.
[[noreturn]] void fail (const juce::String& message) { throw std::runtime_error (message.toStdString()); }

juce::File existing (const juce::File& file)
{
    if (! file.existsAsFile())
        fail ("missing " + file.getFullPathName());
    return file;
}

// One file starting "<n>-" with this extension, or none.
juce::File numbered (const juce::File& folder, int number, const juce::String& extension)
{
    // Not recursive; for number 3 and ".wav" the pattern is "3-*.wav", which does not match
    // "13-x.wav". A missing folder simply yields no files.
    const auto found = folder.findChildFiles (juce::File::findFiles, false, juce::String (number) + "-*" + extension);
    if (found.size() > 1)
        fail ("more than one " + juce::String (number) + "-*" + extension + " in " + folder.getFullPathName());
    // An empty File means none; callers test for that by comparing with juce::File ().
    return found.isEmpty() ? juce::File() : found.getFirst();
}

const pelloric::ProductConfig& productRow (const juce::String& name)
{
    // The first row whose name matches exactly is returned, so the order of config () decides
    // between duplicates.
    for (const auto& row : pelloric::config())
        if (name == row.name)
            return row;
    fail ("no product called " + name);
}

std::vector<double> readMarkers (const juce::File& file)
{
    std::vector<double> times;
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("fragment "))
            times.push_back (line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue());
    return times;
}

// Spectrogram and levels of a sound, written as <stem>-spectrogram.png and <stem>-levels.png.
void drawSound (const Audio& audio, const std::vector<double>& markers, const juce::String& title, const juce::File& stem)
{
    const auto& left = audio.channels.front();
    // A mono sound passes its one channel as both sides of the level plot.
    const auto& right = audio.channels.size() > 1 ? audio.channels[1] : left;
    writeSpectrogramPlot (computeSpectrogram (audio.channels, audio.sampleRate, spectrogramOrder, spectrogramHop), audio.seconds(),
                          markers, title + ": spectrogram", stem.getSiblingFile (stem.getFileName() + "-spectrogram.png"));
    writeLevelPlot (computeStereoLevels (left, right, audio.sampleRate, levelWindowSeconds), audio.seconds(), markers,
                    title + ": level over time", stem.getSiblingFile (stem.getFileName() + "-levels.png"));
}

// Backslashes become forward slashes, so the recorded paths read the same on every platform.
juce::String relative (const juce::File& file, const juce::File& folder) { return file.getRelativePathFrom (folder).replace ("\\", "/"); }
} // namespace

PageContent analyseDemoFolder (const juce::File& folder, const juce::StringArray& products)
{
    PageContent page;
    const auto phraseFile = existing (folder.getChildFile ("phrase.wav"));
    const auto phrase = readWav (phraseFile);
    // The stem "phrase" gives phrase-spectrogram.png and phrase-levels.png, which are the names
    // recorded just below.
    drawSound (phrase, {}, "dry phrase", folder.getChildFile ("phrase"));
    page.phrase = relative (phraseFile, folder);
    page.phraseSeconds = phrase.seconds();
    page.phraseSpectrogram = "phrase-spectrogram.png";
    page.phraseLevels = "phrase-levels.png";

    for (const auto& name : products)
    {
        const auto& row = productRow (name);
        const auto productFolder = folder.getChildFile (name);
        const auto plots = productFolder.getChildFile ("plots");
        // Creating a folder that already exists succeeds, so rerunning over the same folder does
        // not fail here.
        if (! plots.createDirectory())
            fail ("cannot make " + plots.getFullPathName());

        ProductSection product;
        product.name = name;
        for (size_t k = 0; k < product.knobNames.size(); ++k)
            product.knobNames[k] = row.parameterNames[k];
        if (const auto editor = productFolder.getChildFile ("editor.png"); editor.existsAsFile())
            product.editor = relative (editor, folder);

        // "<n>  <name>  <knob> <knob> <knob>", as the renderer lists them.
        juce::StringArray lines;
        lines.addLines (existing (productFolder.getChildFile ("presets.txt")).loadFileAsString().trim());
        for (const auto& line : lines)
        {
            juce::StringArray words;
            words.addTokens (line, " ", "");
            words.removeEmptyStrings();
            // Worked case: "4  Dark Hall  0.2 0.5 0.8" splits into 4, Dark, Hall, 0.2, 0.5, 0.8.
            // The number is the first word, the knobs are the last three, and the name is the rest
            // rejoined with single spaces, so runs of spaces inside a name collapse.
            if (words.size() < 5)
                fail ("cannot read the preset line \"" + line + "\"");
            PresetSection preset;
            preset.number = words[0].getIntValue();
            for (int k = 0; k < 3; ++k)
                preset.knobs[(size_t) k] = words[words.size() - 3 + k].getFloatValue();
            words.removeRange (words.size() - 3, 3);
            words.remove (0);
            preset.name = words.joinIntoString (" ");

            const auto render = numbered (productFolder, preset.number, ".wav");
            if (render == juce::File())
                fail ("no render of preset " + juce::String (preset.number) + " in " + productFolder.getFullPathName());
            const auto audio = readWav (render);
            std::vector<double> markers;
            if (const auto events = render.withFileExtension ("events"); events.existsAsFile())
            {
                markers = readMarkers (events);
                // fragmentStarts keeps its default when there is no events file.
                preset.fragmentStarts = (int) markers.size();
            }
            // The stem is plots/<n>, so drawSound writes <n>-spectrogram.png and <n>-levels.png
            // there; the paths recorded below repeat that naming.
            const auto stem = plots.getChildFile (juce::String (preset.number));
            drawSound (audio, markers, name + " " + juce::String (preset.number) + ", " + preset.name, stem);
            preset.audio = relative (render, folder);
            preset.audioSeconds = audio.seconds();
            preset.spectrogram = relative (stem.getSiblingFile (stem.getFileName() + "-spectrogram.png"), folder);
            preset.levels = relative (stem.getSiblingFile (stem.getFileName() + "-levels.png"), folder);

            if (const auto impulse = numbered (productFolder.getChildFile ("impulse"), preset.number, ".wav"); impulse != juce::File())
            {
                const auto response = readWav (impulse);
                const auto curve = energyDecayCurveDb (response.channels);
                const auto decay = decayTime60 (curve, response.sampleRate);
                const auto picture = stem.getSiblingFile (stem.getFileName() + "-decay.png");
                // Two decimals: 1.2345 s prints as "1.23 s".
                const auto t60 = decay ? juce::String (decay->seconds, decayDecimals) + " s" : juce::String ("not measurable");
                const auto figure = decay ? "T60 " + t60 + " (fitted from " + juce::String (juce::roundToInt (decay->fitFromDb)) + " to "
                                                + juce::String (juce::roundToInt (decay->fitToDb)) + " dB)"
                                          : "T60 " + t60 + ": the curve never falls 25 dB";
                writeDecayPlot (curve, response.sampleRate, decay,
                                name + " " + juce::String (preset.number) + ", " + preset.name + ": energy decay after a click, " + figure, picture);
                preset.decay = relative (picture, folder);
                preset.t60 = t60;
                std::cout << name << "  " << preset.number << "  " << preset.name << "  " << figure << "\n";
            }
            product.presets.push_back (preset);
        }
        page.products.push_back (product);
    }
    return page;
}
} // namespace listening
