#pragma once

#include <juce_graphics/juce_graphics.h>

// The listening page's pictures share one look: dark, quiet axes, the signals in clear colours.
namespace listening::style
{
inline const juce::Colour background { 0xff15171c };
inline const juce::Colour plotBackground { 0xff0c0d11 };
inline const juce::Colour grid { 0xff2b2f38 };
inline const juce::Colour text { 0xffc9ced8 };
inline const juce::Colour left { 0xff4fa3ff };
inline const juce::Colour right { 0xffff6b6b };
inline const juce::Colour mid { 0xffe8e8e8 };
inline const juce::Colour side { 0xffffb347 };
inline const juce::Colour marker { 0xff7cf29a };
inline const juce::Colour fit { 0xffffd166 };

constexpr float titleHeight = 14.0f;
constexpr float labelHeight = 11.5f;
constexpr float lineThickness = 1.4f;
// Between a label and what it names.
constexpr float labelGap = 6.0f;
constexpr float tickLength = 4.0f;
// Grid lines drawn over a picture rather than an empty plot.
constexpr float gridOverPictureAlpha = 0.6f;
} // namespace listening::style
