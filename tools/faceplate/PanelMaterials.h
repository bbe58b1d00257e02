#pragma once

#include <juce_graphics/juce_graphics.h>

// How machined surfaces look, independent of where they sit on a plate. Light falls from above.
namespace pelloric::faceplate
{
// Fills the whole image with horizontally brushed metal; the same seed gives the same grain.
void brushMetal (juce::Image& image, juce::Colour metal, juce::uint32 seed);

// Overhead light across the plate and darker corners.
void lightPlate (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour sheen);

// A pocket milled into the plate: dark floor, shadow under the upper lip, lit lower lip.
void paintRecess (juce::Graphics& g, const juce::Path& pocket, juce::Colour floor, float depth);

// A key standing proud of the surface around it.
void paintRaisedKey (juce::Graphics& g, juce::Rectangle<float> key, float corner, juce::Colour body);

// A circular pocket with a chamfered rim, the rim's outer radius rimRadius.
void paintRoundWell (juce::Graphics& g, juce::Point<float> centre, float floorRadius, float rimRadius,
                     juce::Colour floor, juce::Colour plate);

// A dark groove with a light lower edge, as if cut into the plate.
void engraveLine (juce::Graphics& g, juce::Line<float> line, juce::Colour plate);

// A countersunk cross-head screw; slotAngle in radians.
void paintScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle, juce::Colour plate);

// Text as an outline, its baseline on y = 0 and its left edge at x = 0.
juce::Path textOutline (const juce::String& text, const juce::Font& font);

// Places an outline from textOutline with its baseline at baselineY, aligned on x by justification.
juce::Path placeText (juce::Path outline, float x, float baselineY, juce::Justification justification);

// Height of a digit above the baseline, for centring numbers on a line.
float capHeight (const juce::Font& font);

// The platform's default sans serif in the named style, e.g. "Book", "Bold", "ExtraLight".
juce::Font sansFont (float height, const juce::String& style, float tracking);

// Printing on metal: the text, and a faint dark shadow beneath it so it reads on bright grain.
void printLegend (juce::Graphics& g, const juce::Path& text, const juce::FillType& ink);
} // namespace pelloric::faceplate
