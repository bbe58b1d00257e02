#pragma once

#include "ProductTraits.h"

#include <algorithm>
#include <cmath>

// Where the editor's live controls sit, as pure arithmetic on the window size. The faceplate
// generator paints from the same numbers, so artwork and controls cannot drift apart.
namespace pelloric::geometry
{
constexpr float designWidth = 1448.0f;
constexpr float designHeight = 1086.0f;

constexpr int defaultWidth = 1100, defaultHeight = 825;
constexpr int minWidth = 820, minHeight = 615;
constexpr int maxWidth = 1600, maxHeight = 1200;

// A rectangle as fractions of the window's width and height.
struct Fractions
{
    float x, y, w, h;
};

struct IntRect
{
    int x, y, w, h;
    bool operator== (const IntRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct FloatRect
{
    float x, y, w, h;
};

constexpr Fractions previousButton { 0.276f, 0.098f, 0.067f, 0.052f };
constexpr Fractions presetButton { 0.344f, 0.098f, 0.254f, 0.052f };
constexpr Fractions nextButton { 0.599f, 0.098f, 0.055f, 0.052f };
constexpr Fractions diceButton { 0.657f, 0.098f, 0.047f, 0.052f };
constexpr Fractions versionBadge { 0.873f, 0.125f, 0.075f, 0.024f };

// Meter slots: left and right bar of each pair, sharing y and size; bars sit inset in their slots.
constexpr float inputLeftSlotX = 0.0573f, inputRightSlotX = 0.0808f;
constexpr float outputLeftSlotX = 0.9075f, outputRightSlotX = 0.9303f;
constexpr float meterSlotY = 0.278f, meterSlotWidth = 0.012f, meterSlotHeight = 0.27f;
constexpr float meterInsetX = 0.0019f, meterInsetY = 0.0035f;
constexpr float meterInsetXBothSides = 0.0038f, meterInsetYBothSides = 0.007f;

// Top-strip buttons: coordinates truncated toward zero.
inline IntRect topButtonBounds (const Fractions& f, float width, float height)
{
    return { static_cast<int> (f.x * width), static_cast<int> (f.y * height), static_cast<int> (f.w * width),
             static_cast<int> (f.h * height) };
}

inline FloatRect fractionBounds (const Fractions& f, float width, float height)
{
    return { f.x * width, f.y * height, f.w * width, f.h * height };
}

inline int roundHalfAway (float v) { return static_cast<int> (std::lround (v)); }

// Knob k (0..2) in design coordinates scaled to the window: rounded to nearest, halves away from zero.
inline IntRect knobBounds (const KnobGeometry& knobs, int k, float width, float height)
{
    const float sx = width / designWidth, sy = height / designHeight;
    const float s = std::min (sx, sy);
    const int size = roundHalfAway (knobs.diameter * s);
    const int half = size / 2;
    const int top = roundHalfAway (knobs.centreY * sy) - half;
    const int x = roundHalfAway (knobs.centreX[(size_t) k] * sx) - half;
    return { x, top, size, size };
}

// The bar inside a meter slot whose left edge is at slotX (a fraction of the width).
inline FloatRect meterBar (float slotX, float width, float height)
{
    return { slotX * width + meterInsetX * width, meterSlotY * height + meterInsetY * height,
             meterSlotWidth * width - meterInsetXBothSides * width, meterSlotHeight * height - meterInsetYBothSides * height };
}

constexpr int meterScaleLines = 9;
constexpr float meterRangeDb = 60.0f;

// Share of the bar a peak level fills on the 60 dB scale.
inline float meterFillFraction (float level)
{
    constexpr float floorLevel = 0.0001f;
    const float l = std::clamp (level, 0.0f, 1.0f);
    const float db = std::max (20.0f * std::log10 (std::max (l, floorLevel)), -meterRangeDb);
    return std::clamp ((db + meterRangeDb) / meterRangeDb, 0.0f, 1.0f);
}

// Row of scale line k (1..9) in a bar, truncated toward zero.
inline int meterScaleRow (const FloatRect& bar, int k)
{
    return static_cast<int> (bar.y + static_cast<float> (k) * bar.h / 10.0f);
}
} // namespace pelloric::geometry
