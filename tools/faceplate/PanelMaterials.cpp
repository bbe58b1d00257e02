/*
 * Draws the machined-metal parts of a faceplate with JUCE. The brushed grain is written straight
 * into an image's pixels from a seeded random stream, and every other look is layered on top
 * through a Graphics context with gradients, drop shadows and strokes. paintRoundWell and
 * paintScrew both finish in paintRecess, so wells and countersinks share one pocket look: floor
 * fill, a blurred lip shadow clipped to the pocket, and a shaded rim. Text goes through
 * textOutline, then placeText, then printLegend, and capHeight reuses textOutline to measure a
 * digit. Each painter draws over whatever is already there, so a later call covers an earlier one.
 */
#include "PanelMaterials.h"

#include <cmath>
#include <vector>

namespace pelloric::faceplate
{
namespace
{
// Maps nextFloat's 0 to 1 onto -1 to 1, so each use can shade brighter or darker around the base
// colour.
float signedNoise (juce::Random& random) { return random.nextFloat() * 2.0f - 1.0f; }

// Box-filters one row of noise along x, wrapping at the ends, scaled back to unit spread.
void smearAlongRow (const std::vector<float>& noise, std::vector<float>& streak, int reach)
{
    const int width = (int) noise.size();
    const int taps = 2 * reach + 1;
    // The double modulo wraps negative x as well, because C++ % keeps the sign: with width 100, at
    // (-3) reads noise[97] and at (102) reads noise[2].
    const auto at = [&] (int x) { return noise[(size_t) ((x % width + width) % width)]; };
    // Uniform noise on [-1, 1] has variance 1/3; averaging `taps` samples divides it by taps.
    const float unitSpread = std::sqrt (3.0f * (float) taps) / (float) taps;

    // A sliding-window sum: the first window spans -reach..reach, and each step adds the sample
    // entering at x + reach + 1 and drops the one leaving at x - reach, so a row costs width
    // steps, not width × taps. With reach 60 there are 121 taps; the raw sum has spread sqrt (121
    // / 3) ≈ 6.35, and unitSpread ≈ 0.157 brings it back to 1.
    float sum = 0.0f;
    for (int i = -reach; i <= reach; ++i)
        sum += at (i);
    for (int x = 0; x < width; ++x)
    {
        // Stored before the update, so streak[x] is the window centred on x.
        streak[(size_t) x] = sum * unitSpread;
        sum += at (x + reach + 1) - at (x - reach);
    }
}
} // namespace

// Random numbers are drawn in a fixed order for each row: width values for the stroke noise, one
// for the row shade, then one speckle per pixel. The same seed and image size therefore give the
// same grain, and changing the count or order of draws changes every row after it.
void brushMetal (juce::Image& image, juce::Colour metal, juce::uint32 seed)
{
    constexpr int strokeReach = 60;       // px either side that one brush stroke smears
    constexpr float strokeDepth = 0.06f; // brightness swing along the strokes
    constexpr float rowDepth = 0.03f;     // row-to-row swing, the fine lines of the grain
    constexpr float rowMemory = 0.55f;    // neighbouring rows share some of their shade
    constexpr float speckleDepth = 0.012f;

    const int width = image.getWidth(), height = image.getHeight();
    juce::Random random ((juce::int64) seed);
    std::vector<float> noise ((size_t) width), streak ((size_t) width);
    // writeOnly is enough because every pixel is set below, so the image's previous contents never
    // show.
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    float rowShade = 0.0f;
    for (int y = 0; y < height; ++y)
    {
        for (auto& n : noise)
            n = signedNoise (random);
        smearAlongRow (noise, streak, strokeReach);
        // A one-pole blend across rows: starting from 0, a row drawing +1 gives 0.45, and a next
        // row drawing 0 keeps 0.2475, so a shade fades over a few rows instead of flicking row by
        // row.
        rowShade = rowMemory * rowShade + (1.0f - rowMemory) * signedNoise (random);

        for (int x = 0; x < width; ++x)
        {
            // Worked case: streak 1, rowShade 0.45, speckle 0 gives gain 1 + 0.06 + 0.0135 =
            // 1.0735, so a red of 0.7 becomes about 0.75; the clamp keeps near-white metal from
            // passing 1, and alpha 1 keeps the image opaque.
            const float gain = 1.0f + strokeDepth * streak[(size_t) x] + rowDepth * rowShade
                               + speckleDepth * signedNoise (random);
            pixels.setPixelColour (x, y,
                                   juce::Colour::fromFloatRGBA (juce::jlimit (0.0f, 1.0f, metal.getFloatRed() * gain),
                                                                juce::jlimit (0.0f, 1.0f, metal.getFloatGreen() * gain),
                                                                juce::jlimit (0.0f, 1.0f, metal.getFloatBlue() * gain),
                                                                1.0f));
        }
    }
}

// Two fills over the same area. The first runs top to bottom: sheen at 16%, clear by 45% of the
// height, then black rising to 32% at the bottom edge. The second is radial from the centre, with
// its radius set by the distance to the top-left corner, so it reaches full 42% black only in the
// corners.
void lightPlate (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour sheen)
{
    constexpr float sheenAlpha = 0.16f, sheenReach = 0.45f; // light fades out by this share of the height
    constexpr float floorShadeAlpha = 0.32f;
    constexpr float cornerShadeAlpha = 0.42f;

    juce::ColourGradient overhead (sheen.withAlpha (sheenAlpha), area.getTopLeft(), juce::Colours::black.withAlpha (floorShadeAlpha),
                                   area.getBottomLeft(), false);
    overhead.addColour (sheenReach, juce::Colours::transparentBlack);
    g.setGradientFill (overhead);
    g.fillRect (area);

    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, area.getCentre(),
                                             juce::Colours::black.withAlpha (cornerShadeAlpha), area.getTopLeft(), true));
    g.fillRect (area);
}

// The order matters: floor first, then the lip shadow, then the rim stroke on top. Worked case:
// depth 4 gives a blur radius of 8, a drop of 2 px, and a surround 16 px wider than the pocket on
// each side.
void paintRecess (juce::Graphics& g, const juce::Path& pocket, juce::Colour floor, float depth)
{
    constexpr float shadowAlpha = 0.9f;
    constexpr float blurPerDepth = 2.0f, dropPerDepth = 0.5f;
    constexpr float surroundPerDepth = 4.0f; // enough plate around the pocket for the blur to draw from
    constexpr float lipShadeAlpha = 0.7f, lipLightAlpha = 0.2f, lipWidth = 1.2f;

    g.setColour (floor);
    g.fillPath (pocket);

    // The shadow the upper lip casts: the plate around the pocket, blurred, seen through the pocket.
    const auto bounds = pocket.getBounds();
    juce::Path surround;
    surround.addRectangle (bounds.expanded (depth * surroundPerDepth));
    surround.addPath (pocket);
    // Even-odd filling makes the pocket a hole in the rectangle whichever way its path runs, so
    // the shadow is cast by the frame around the pocket and lands inside it along the upper edge.
    surround.setUsingNonZeroWinding (false);
    {
        // The saved state restores the clip at the end of the block, so the outer half of the lip
        // stroke below is not cut off at the pocket edge.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (pocket);
        juce::DropShadow (juce::Colours::black.withAlpha (shadowAlpha), juce::roundToInt (depth * blurPerDepth),
                          { 0, juce::roundToInt (depth * dropPerDepth) })
            .drawForPath (g, surround);
    }

    // Dark at the top and light at the bottom, so the upper lip reads as shaded and the lower lip
    // as lit from above.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (lipShadeAlpha), bounds.getTopLeft(),
                                             juce::Colours::white.withAlpha (lipLightAlpha), bounds.getBottomLeft(), false));
    g.strokePath (pocket, juce::PathStrokeType (lipWidth));
}

void paintRaisedKey (juce::Graphics& g, juce::Rectangle<float> key, float corner, juce::Colour body)
{
    constexpr float shadowAlpha = 0.75f;
    constexpr int shadowRadius = 7;
    const juce::Point<int> shadowDrop { 0, 2 };
    constexpr float topLift = 0.22f, bottomDrop = 0.35f;
    constexpr float edgeLightAlpha = 0.28f, edgeShadeAlpha = 0.45f, edgeWidth = 1.0f;

    juce::Path outline;
    outline.addRoundedRectangle (key, corner);
    // The shadow goes down first so the key body drawn next covers all of it except the blur
    // around and below.
    juce::DropShadow (juce::Colours::black.withAlpha (shadowAlpha), shadowRadius, shadowDrop).drawForPath (g, outline);

    g.setGradientFill (juce::ColourGradient (body.brighter (topLift), key.getTopLeft(), body.darker (bottomDrop),
                                             key.getBottomLeft(), false));
    g.fillPath (outline);

    juce::ColourGradient rim (juce::Colours::white.withAlpha (edgeLightAlpha), key.getTopLeft(),
                              juce::Colours::black.withAlpha (edgeShadeAlpha), key.getBottomLeft(), false);
    // Clear at the middle, so the rim is lit only along the top and shaded only along the bottom.
    rim.addColour (0.5, juce::Colours::transparentBlack);
    g.setGradientFill (rim);
    g.strokePath (outline, juce::PathStrokeType (edgeWidth));
}

// The rim is filled darker at the top and lighter at the bottom, then the pocket is painted over
// its middle, so the rim shows only as the ring between floorRadius and rimRadius. Worked case:
// floorRadius 20 gives depth 2.4, a blur of 5 and a drop of 1.
void paintRoundWell (juce::Graphics& g, juce::Point<float> centre, float floorRadius, float rimRadius,
                     juce::Colour floor, juce::Colour plate)
{
    constexpr float rimShade = 0.9f, rimLight = 0.55f;
    constexpr float outerEdgeAlpha = 0.6f, outerEdgeWidth = 1.2f;
    constexpr float depthShare = 0.12f; // shadow depth as a share of the floor radius

    const auto rim = juce::Rectangle<float> (rimRadius * 2.0f, rimRadius * 2.0f).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (plate.darker (rimShade), rim.getTopLeft(), plate.brighter (rimLight),
                                             rim.getBottomLeft(), false));
    g.fillEllipse (rim);
    g.setColour (juce::Colours::black.withAlpha (outerEdgeAlpha));
    g.drawEllipse (rim, outerEdgeWidth);

    juce::Path pocket;
    pocket.addEllipse (juce::Rectangle<float> (floorRadius * 2.0f, floorRadius * 2.0f).withCentre (centre));
    paintRecess (g, pocket, floor, floorRadius * depthShare);
}

void engraveLine (juce::Graphics& g, juce::Line<float> line, juce::Colour plate)
{
    constexpr float grooveAlpha = 0.6f, grooveDarkening = 1.0f, edgeAlpha = 0.1f, width = 1.0f;
    // The lit edge is the groove's lower side, or its right side when the groove runs down the plate.
    const bool runsAcross = std::abs (line.getEndX() - line.getStartX()) >= std::abs (line.getEndY() - line.getStartY());
    const auto edgeOffset = runsAcross ? juce::Point<float> (0.0f, width) : juce::Point<float> (width, 0.0f);

    g.setColour (plate.darker (grooveDarkening).withAlpha (grooveAlpha));
    g.drawLine (line, width);
    g.setColour (juce::Colours::white.withAlpha (edgeAlpha));
    g.drawLine ({ line.getStart() + edgeOffset, line.getEnd() + edgeOffset }, width);
}

// The countersink is 1.3 times the head's radius and takes its 0.3 × radius overhang as the recess
// depth: radius 10 gives a 13 px pocket with depth 3. The head then covers the pocket's middle
// with a radial gradient from the up-left bright spot out to the corner of its box.
void paintScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle, juce::Colour plate)
{
    constexpr float countersinkScale = 1.3f, countersinkDarkening = 1.2f;
    constexpr float headEdgeAlpha = 0.4f, headEdgeWidth = 1.0f;
    constexpr float slotLightDrop = 1.0f;
    constexpr float headLift = 0.9f, headShade = 0.6f;
    constexpr float highlightOffset = 0.4f; // the dome's bright spot sits up and left by this share of the radius
    constexpr float slotLength = 1.3f, slotWidth = 0.22f; // shares of the radius
    constexpr float slotAlpha = 0.8f, slotLightAlpha = 0.18f;

    const auto head = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    juce::Path countersink;
    countersink.addEllipse (head.expanded (radius * (countersinkScale - 1.0f)));
    paintRecess (g, countersink, plate.darker (countersinkDarkening), radius * (countersinkScale - 1.0f));

    const auto spot = centre.translated (-radius * highlightOffset, -radius * highlightOffset);
    g.setGradientFill (juce::ColourGradient (plate.brighter (headLift), spot, plate.darker (headShade),
                                             head.getBottomRight(), true));
    g.fillEllipse (head);
    g.setColour (juce::Colours::black.withAlpha (headEdgeAlpha));
    g.drawEllipse (head, headEdgeWidth);

    // Two passes, at 0 and a quarter turn, make the cross.
    for (const float turn : { 0.0f, juce::MathConstants<float>::halfPi })
    {
        juce::Path slot;
        // Built centred on the origin so the rotation turns the slot about its own middle before
        // it is moved to the screw's centre.
        slot.addRoundedRectangle (-radius * slotLength / 2.0f, -radius * slotWidth / 2.0f, radius * slotLength,
                                  radius * slotWidth, radius * slotWidth / 2.0f);
        const auto place = juce::AffineTransform::rotation (slotAngle + turn).translated (centre);
        g.setColour (juce::Colours::white.withAlpha (slotLightAlpha));
        // The light copy is shifted 1 px down on screen after rotating, and the dark slot then
        // covers most of it, leaving a thin lit lower edge.
        g.fillPath (slot, place.translated (0.0f, slotLightDrop));
        g.setColour (juce::Colours::black.withAlpha (slotAlpha));
        g.fillPath (slot, place);
    }
}

juce::Path textOutline (const juce::String& text, const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline;
}

juce::Path placeText (juce::Path outline, float x, float baselineY, juce::Justification justification)
{
    const auto bounds = outline.getBounds();
    // Alignment uses the outline's ink bounds rather than glyph advances, so the visible edge
    // lands on x. Worked case: right justification, x 200, width 50 gives left 150. Subtracting
    // bounds.getX () removes the first glyph's side bearing.
    const float left = justification.testFlags (juce::Justification::right)                 ? x - bounds.getWidth()
                       : justification.testFlags (juce::Justification::horizontallyCentred) ? x - bounds.getWidth() / 2.0f
                                                                                              : x;
    outline.applyTransform (juce::AffineTransform::translation (left - bounds.getX(), baselineY));
    return outline;
}

// Points above the baseline have negative y, so negating the top of "0" gives its height: a top at
// -7.2 returns 7.2.
float capHeight (const juce::Font& font) { return -textOutline ("0", font).getBounds().getY(); }

juce::Font sansFont (float height, const juce::String& style, float tracking)
{
#if JUCE_MAJOR_VERSION >= 8
    // From JUCE 8 a font is built from FontOptions; earlier versions take the name, style and
    // height directly.
    const juce::Font font (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), style, height));
#else
    const juce::Font font (juce::Font::getDefaultSansSerifFontName(), style, height);
#endif
    return font.withExtraKerningFactor (tracking);
}

void printLegend (juce::Graphics& g, const juce::Path& text, const juce::FillType& ink)
{
    constexpr float shadowAlpha = 0.55f;
    const juce::Point<int> shadowDrop { 0, 1 };
    constexpr int shadowRadius = 2;
    // The shadow is drawn before the ink, 1 px down with radius 2, so the text covers it and only
    // a dark fringe shows below.
    juce::DropShadow (juce::Colours::black.withAlpha (shadowAlpha), shadowRadius, shadowDrop).drawForPath (g, text);
    g.setFillType (ink);
    g.fillPath (text);
}
} // namespace pelloric::faceplate
