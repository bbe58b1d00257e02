/*
 * Builds the whole listening page as one HTML string from PageContent. The header holds navigation
 * links and the dry phrase; each product gets a section, and each preset an article with its
 * knobs, figures, audio player and pictures. Text from the content passes through escaped and
 * every file path through href before it enters the markup. Picture sizes come from the constants
 * shared with the plot writers, so the width and height attributes match the PNGs.
 */
#include "ListeningPage.h"

#include "Plots.h"

namespace listening
{
namespace
{
constexpr int knobDecimals = 2;
constexpr int secondsDecimals = 3;

// Ampersands are replaced first, so the ampersands of the entities added afterwards are not
// escaped again: "a<b" becomes "a&lt;b", not "a&amp;lt;b".
juce::String escaped (const juce::String& text)
{
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

// A relative path with each segment escaped for a URL.
juce::String href (const juce::String& path)
{
    juce::StringArray segments;
    segments.addTokens (path, "/", "");
    for (auto& s : segments)
        s = juce::URL::addEscapeChars (s, false);
    return escaped (segments.joinIntoString ("/"));
}

// data-seconds is the file's own length, which the browser's reading must match.
juce::String audioPlayer (const juce::String& path, double seconds)
{
    // The length is written to the thousandth of a second.
    return "<audio controls preload=\"metadata\" src=\"" + href (path) + "\" data-seconds=\"" + juce::String (seconds, secondsDecimals)
           + "\"></audio>";
}

juce::String picture (const juce::String& path, int width, int height, const juce::String& alt)
{
    return "<img src=\"" + href (path) + "\" width=\"" + juce::String (width) + "\" height=\"" + juce::String (height) + "\" alt=\""
           + escaped (alt) + "\">";
}

const char* const styleSheet = R"(
:root { color-scheme: dark; --bg: #15171c; --panel: #1d2027; --text: #c9ced8; --dim: #8a909c; --accent: #ffd166; }
body { margin: 0; background: var(--bg); color: var(--text); font: 15px/1.45 "DejaVu Sans", sans-serif; }
header, section { max-width: 1000px; margin: 0 auto; padding: 16px 20px; }
h1 { font-size: 26px; margin: 8px 0; }
h2 { font-size: 22px; border-bottom: 1px solid #2b2f38; padding-bottom: 6px; }
h3 { font-size: 17px; margin: 0 0 4px; }
nav a { color: var(--accent); margin-right: 18px; }
.product-head { display: flex; gap: 20px; align-items: flex-start; flex-wrap: wrap; }
.product-head img { width: 440px; height: auto; border-radius: 6px; }
article { background: var(--panel); border-radius: 8px; padding: 12px 14px; margin: 14px 0; }
article img, .phrase img { display: block; max-width: 100%; height: auto; margin-top: 8px; }
.knobs span { margin-right: 14px; color: var(--dim); }
.knobs b { color: var(--text); }
.figure { color: var(--accent); }
audio { width: 100%; max-width: 620px; }
.note { color: var(--dim); }
)";
} // namespace

juce::String listeningPageHtml (const PageContent& content)
{
    juce::String html;
    html << "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         << "<title>Pelloric: every factory preset</title>\n<style>" << styleSheet << "</style>\n</head>\n<body>\n";

    html << "<header>\n<h1>Pelloric: every factory preset</h1>\n"
         << "<p class=\"note\">The demo phrase through each factory preset of each product, as <code>make demo</code> rendered it. "
         << "Spectrograms show level by time and frequency; the level plots show left, right, mid (L+R)/2 and side (L&minus;R)/2, "
         << "so width and hollowing can be seen as well as heard.</p>\n<nav>";
    // These link targets match the section ids below, since both are built from the same escaped
    // product name.
    for (const auto& product : content.products)
        html << "<a href=\"#" << escaped (product.name) << "\">" << escaped (product.name) << "</a>";
    html << "</nav>\n<div class=\"phrase\">\n<h3>The dry phrase</h3>\n" << audioPlayer (content.phrase, content.phraseSeconds) << "\n"
         << picture (content.phraseSpectrogram, plotWidth, spectrogramHeight, "spectrogram of the dry phrase") << "\n"
         << picture (content.phraseLevels, plotWidth, levelPlotHeight, "levels of the dry phrase") << "\n</div>\n</header>\n";

    for (const auto& product : content.products)
    {
        html << "<section id=\"" << escaped (product.name) << "\">\n<h2>" << escaped (product.name) << "</h2>\n<div class=\"product-head\">\n";
        if (product.editor.isNotEmpty())
            html << "<img src=\"" << href (product.editor) << "\" alt=\"" << escaped (product.name) << " editor\">\n";
        // Every product section carries its own player for the dry phrase, next to the editor
        // picture when there is one.
        html << "<div><p>The dry phrase, for comparison:</p>\n" << audioPlayer (content.phrase, content.phraseSeconds) << "\n</div>\n</div>\n";

        for (const auto& preset : product.presets)
        {
            // Article ids join the escaped product name and the preset number with a hyphen, so
            // they are distinct as long as each product's preset numbers are.
            html << "<article id=\"" << escaped (product.name) << "-" << preset.number << "\">\n<h3>" << preset.number << " &middot; "
                 << escaped (preset.name) << "</h3>\n<p class=\"knobs\">";
            // Knob values and knob names share indices; both are three-element arrays, so every
            // index stays in range. Values are shown to two decimals.
            for (size_t k = 0; k < preset.knobs.size(); ++k)
                html << "<span>" << escaped (product.knobNames[k]) << " <b>" << juce::String (preset.knobs[k], knobDecimals) << "</b></span>";
            // The T60 and fragment figures appear only where the content has them: an empty t60
            // string or an unset fragmentStarts leaves its span out.
            if (preset.t60.isNotEmpty())
                html << "<span>T60 <b class=\"figure\">" << escaped (preset.t60) << "</b></span>";
            if (preset.fragmentStarts)
                html << "<span>fragments started <b class=\"figure\">" << *preset.fragmentStarts << "</b></span>";
            html << "</p>\n" << audioPlayer (preset.audio, preset.audioSeconds) << "\n"
                 << picture (preset.spectrogram, plotWidth, spectrogramHeight, "spectrogram of " + preset.name) << "\n"
                 << picture (preset.levels, plotWidth, levelPlotHeight, "levels of " + preset.name) << "\n";
            // The decay picture is added only when its path is non-empty, that is, where an
            // impulse response was rendered.
            if (preset.decay.isNotEmpty())
                html << picture (preset.decay, plotWidth, decayPlotHeight, "energy decay of " + preset.name + " after a click") << "\n";
            html << "</article>\n";
        }
        html << "</section>\n";
    }
    html << "</body>\n</html>\n";
    return html;
}
} // namespace listening
