/*
 * Paints one product's faceplate into an opaque image at the design size, from a PlateContent
 * holding its name, knob names, five colours and knob layout. paintFaceplate turns the colours
 * into a Palette, brushes the metal with a seed taken from the name, then calls the painters in a
 * fixed order: frame and screws, maker's mark, header groove, preset transport, the input and
 * output meter pairs, the wordmark and the knob deck. Later painters draw over earlier ones, so
 * moving a call changes what covers what. Every position comes from the shared geometry functions,
 * converted here into JUCE rectangles in design pixels.
 */
#include "FaceplatePainter.h"

#include "PanelMaterials.h"

#include <algorithm>
#include <cmath>

namespace pelloric::faceplate
{
namespace
{
namespace geo = pelloric::geometry;

// The plate's size in design pixels; paintFaceplate truncates these to ints for the image, so
// every coordinate below is one image pixel.
constexpr float width = geo::designWidth, height = geo::designHeight;

// A 1 px line drawn here fills exactly one pixel row.
constexpr float pixelCentre = 0.5f;

// Knob travel: 270 degrees clockwise from lower left, angle 0 pointing up.
constexpr float knobStartAngle = 1.25f * juce::MathConstants<float>::pi;
// End minus start is 1.5 pi, the 270 degrees of travel; the knob scale's tick angles are spread
// evenly between these two.
constexpr float knobEndAngle = 2.75f * juce::MathConstants<float>::pi;

// Integer geometry goes through an int rectangle so the float result keeps the whole-pixel edges;
// float geometry is copied as it is.
juce::Rectangle<float> toRectangle (const geo::IntRect& r) { return juce::Rectangle<int> (r.x, r.y, r.w, r.h).toFloat(); }
juce::Rectangle<float> toRectangle (const geo::FloatRect& r) { return { r.x, r.y, r.w, r.h }; }

// A top-strip button laid out from its fractions of the plate, at this plate's size.
juce::Rectangle<float> topButton (const geo::Fractions& f) { return toRectangle (geo::topButtonBounds (f, width, height)); }

// Each meter slot shares the vertical position and size fractions; only its horizontal fraction
// differs.
juce::Rectangle<float> meterSlot (float slotX)
{
    return toRectangle (geo::fractionBounds ({ slotX, geo::meterSlotY, geo::meterSlotWidth, geo::meterSlotHeight }, width, height));
}

// Knob k of the product's layout, as placed on a plate of this size; the painters use k from 0 to
// 2.
juce::Rectangle<float> knob (const PlateContent& content, int k)
{
    return toRectangle (geo::knobBounds (content.knobs, k, width, height));
}

// Wraps a rounded rectangle in a Path, the form that paintRecess and printLegend take.
juce::Path roundedBox (juce::Rectangle<float> box, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (box, corner);
    return p;
}

// The product's colours turned into the plate's materials: rows 0 and 1 for metal and print.
struct Palette
{
    juce::Colour plate, sheen, ink, pocket;
    std::array<juce::Colour, 3> knobAccents;
    juce::Colour inputAccent, outputAccent;

    // Each row is capped or floored so any product colour still reads as dark metal with pale
    // print. For instance, a base row of brightness 0.5 gives a plate of 0.2, while 0.1 stays 0.1;
    // a light row of saturation 0.4 and brightness 0.7 gives ink of saturation 0.18 and brightness
    // 0.86. The input accent reuses row 3 and the output accent row 2, the same colours as the
    // second and first knob accents.
    explicit Palette (const std::array<std::uint32_t, 5>& colours)
    {
        constexpr float plateBrightnessCap = 0.2f; // keeps every plate dark, whatever its row says
        constexpr float sheenBrightnessCap = 0.6f;
        constexpr float inkBrightnessFloor = 0.86f, inkSaturationCap = 0.18f;
        constexpr float pocketDarkening = 1.4f;

        const juce::Colour base (colours[0]), light (colours[1]);
        plate = base.withBrightness (std::min (base.getBrightness(), plateBrightnessCap));
        sheen = light.withBrightness (std::min (light.getBrightness(), sheenBrightnessCap));
        ink = light.withSaturation (std::min (light.getSaturation(), inkSaturationCap))
                  .withBrightness (std::max (light.getBrightness(), inkBrightnessFloor));
        // Taken from the capped plate, not the raw row, so pocket depth follows the plate's
        // brightness cap.
        pocket = plate.darker (pocketDarkening);
        knobAccents = { juce::Colour (colours[2]), juce::Colour (colours[3]), juce::Colour (colours[4]) };
        inputAccent = juce::Colour (colours[3]);
        outputAccent = juce::Colour (colours[2]);
    }
};

// Shared margins: the meter bezels set the plate's side margins.
constexpr float bezelPad = 9.0f;
// Distance from each plate edge to a screw's centre, on both axes.
constexpr float screwInset = 30.0f;

// The two slots' union grown by bezelPad on every side, so the bezel is 18 px wider and taller
// than the pair.
juce::Rectangle<float> meterBezel (float leftSlotX, float rightSlotX)
{
    return meterSlot (leftSlotX).getUnion (meterSlot (rightSlotX)).expanded (bezelPad);
}

// The input bezel's left edge and the output bezel's right edge; the header groove and the knob
// deck span between them so all three share the side margins.
float plateMarginLeft() { return meterBezel (geo::inputLeftSlotX, geo::inputRightSlotX).getX(); }
float plateMarginRight() { return meterBezel (geo::outputLeftSlotX, geo::outputRightSlotX).getRight(); }

// Lighting goes first so the edge lines and screws land on top of it.
void paintFrame (juce::Graphics& g, const Palette& palette)
{
    constexpr float screwRadius = 10.0f;
    constexpr std::array<float, 4> screwTurns { 0.35f, 1.2f, 0.8f, 0.15f }; // radians; real screws never line up
    constexpr float edgeLightAlpha = 0.25f, edgeShadeAlpha = 0.6f, edgeThickness = 1.0f;

    // The sheen colour is the light row capped at brightness 0.6.
    lightPlate (g, { width, height }, palette.sheen);

    g.setColour (juce::Colours::white.withAlpha (edgeLightAlpha));
    g.fillRect (0.0f, 0.0f, width, edgeThickness);
    g.setColour (juce::Colours::black.withAlpha (edgeShadeAlpha));
    g.fillRect (0.0f, height - edgeThickness, width, edgeThickness);

    // Corner order is top left, top right, bottom left, bottom right; screwTurns[i] gives each
    // corner its own slot angle.
    const std::array<juce::Point<float>, 4> corners { { { screwInset, screwInset },
                                                        { width - screwInset, screwInset },
                                                        { screwInset, height - screwInset },
                                                        { width - screwInset, height - screwInset } } };
    for (size_t i = 0; i < corners.size(); ++i)
        paintScrew (g, corners[i], screwRadius, screwTurns[i], palette.plate);
}

// Maker's mark and name at the left of the top strip, clear of the preset buttons.
void paintMaker (juce::Graphics& g, const Palette& palette)
{
    constexpr float markRadius = 13.0f, markStroke = 2.6f;
    constexpr float tailAngle = 0.75f * juce::MathConstants<float>::pi; // down and right: 0 is up, clockwise
    constexpr float tailInner = 0.45f, tailOuter = 1.45f;                // shares of the mark radius
    constexpr float markToName = 14.0f;
    constexpr float nameHeight = 23.0f, nameTracking = 0.06f;

    // The mark is centred on the previous button's row, and its left edge lines up with the left
    // input slot's left edge.
    const auto row = topButton (geo::previousButton);
    const juce::Point<float> centre { meterSlot (geo::inputLeftSlotX).getX() + markRadius, row.getCentreY() };

    juce::Path mark;
    mark.addEllipse (juce::Rectangle<float> (markRadius * 2.0f, markRadius * 2.0f).withCentre (centre));
    // A point along the tail's angle at a share of the mark radius: with radius 13, the tail runs
    // from 5.85 px inside the circle to 18.85 px, out past its edge.
    const auto tail = [&] (float share) {
        return centre.getPointOnCircumference (markRadius * share, tailAngle);
    };
    mark.startNewSubPath (tail (tailInner));
    mark.lineTo (tail (tailOuter));
    juce::Path stroked;
    // The stroke becomes a filled outline, because printLegend fills paths and does not stroke
    // them.
    juce::PathStrokeType (markStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroked, mark);
    printLegend (g, stroked, palette.ink);

    const auto font = sansFont (nameHeight, "Bold", nameTracking);
    // The name begins 14 px right of the circle; dropping its baseline by half the cap height
    // centres the capitals on the mark.
    printLegend (g, placeText (textOutline (PELLORIC_MAKER_NAME, font), centre.x + markRadius + markToName,
                               centre.y + capHeight (font) / 2.0f, juce::Justification::left),
                 palette.ink);
}

void paintHeaderGroove (juce::Graphics& g, const Palette& palette)
{
    constexpr float grooveBelowStrip = 42.0f;
    // Rounding and then adding half a pixel puts the 1 px line on one row: a bottom of 80.3 plus
    // 42 gives 122.3, rounded to 122, drawn at 122.5.
    const float y = std::round (topButton (geo::previousButton).getBottom() + grooveBelowStrip) + pixelCentre;
    engraveLine (g, { plateMarginLeft(), y, plateMarginRight(), y }, palette.plate);
}

// A rounded triangle centred on the key: for a key 50 px tall it is 18 px high and 16.2 px wide,
// its tip on the side it points to.
juce::Path arrow (juce::Rectangle<float> key, bool pointsRight)
{
    constexpr float arrowHeightShare = 0.36f; // of the key's height
    constexpr float arrowAspect = 0.9f;       // width over height
    constexpr float arrowCorner = 2.0f;

    const float h = key.getHeight() * arrowHeightShare, w = h * arrowAspect;
    const auto box = juce::Rectangle<float> (w, h).withCentre (key.getCentre());
    juce::Path p;
    if (pointsRight)
        p.addTriangle (box.getTopLeft(), box.getBottomLeft(), { box.getRight(), box.getCentreY() });
    else
        p.addTriangle (box.getTopRight(), box.getBottomRight(), { box.getX(), box.getCentreY() });
    return p.createPathWithRoundedCorners (arrowCorner);
}

// A die face whose side is 46 % of the key's height, with five pips cut in the pocket colour: one
// in the middle and one at each corner, offset by d on both axes.
void paintDice (juce::Graphics& g, juce::Rectangle<float> key, const Palette& palette)
{
    constexpr float sideShare = 0.46f;   // of the key's height
    constexpr float cornerShare = 0.22f; // of the side
    constexpr float pipShare = 0.1f;     // pip radius, of the side
    constexpr float pipSpread = 0.26f;   // outer pips' distance from the middle, of the side

    const float side = key.getHeight() * sideShare;
    const auto face = juce::Rectangle<float> (side, side).withCentre (key.getCentre());
    printLegend (g, roundedBox (face, side * cornerShare), palette.ink);

    g.setColour (palette.pocket);
    const float r = side * pipShare, d = side * pipSpread;
    for (const auto offset : { juce::Point<float> (0.0f, 0.0f), juce::Point<float> (-d, -d), juce::Point<float> (d, -d),
                               juce::Point<float> (-d, d), juce::Point<float> (d, d) })
        g.fillEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (face.getCentre() + offset));
}

// Previous, preset window, next and dice sit in one milled tray; the live buttons only tint them.
void paintTransport (juce::Graphics& g, const Palette& palette)
{
    constexpr float trayPad = 7.0f, trayCorner = 11.0f, trayDepth = 4.0f, trayShade = 0.35f;
    constexpr float keyInset = 3.5f, keyCorner = 7.0f, keyLift = 0.45f;
    constexpr float windowDepth = 6.0f, windowGlossAlpha = 0.05f, windowGlossShare = 0.5f, windowDarkening = 1.0f;
    constexpr float legendHeight = 14.0f, legendTracking = 0.25f, legendAlpha = 0.5f, legendGap = 9.0f;

    const auto previous = topButton (geo::previousButton), preset = topButton (geo::presetButton);
    const auto next = topButton (geo::nextButton), dice = topButton (geo::diceButton);
    // The tray is the union of the previous and dice buttons grown by 7 px, so any button lying
    // between them shares the tray.
    const auto tray = previous.getUnion (dice).expanded (trayPad);

    paintRecess (g, roundedBox (tray, trayCorner), juce::Colours::black.withAlpha (trayShade), trayDepth);

    const auto keyBody = palette.plate.brighter (keyLift);
    // The preset button is left out here; it is cut as a sunken window below instead of a raised
    // key.
    for (const auto& key : { previous, next, dice })
        paintRaisedKey (g, key.reduced (keyInset), keyCorner, keyBody);

    printLegend (g, arrow (previous, false), palette.ink);
    printLegend (g, arrow (next, true), palette.ink);
    paintDice (g, dice, palette);

    const auto window = preset.reduced (keyInset);
    // The window is sunk deeper than the tray and darker than the pocket, and a faint white
    // gradient over its top half reads as glass.
    paintRecess (g, roundedBox (window, keyCorner), palette.pocket.darker (windowDarkening), windowDepth);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (windowGlossAlpha), window.getTopLeft(),
                                             juce::Colours::transparentWhite, window.getBottomLeft(), false));
    g.fillRoundedRectangle (window.withHeight (window.getHeight() * windowGlossShare), keyCorner);

    const auto legend = sansFont (legendHeight, "Bold", legendTracking);
    // The small "preset" label sits centred over the preset button, 9 px above the tray's top
    // edge.
    printLegend (g, placeText (textOutline ("preset", legend), preset.getCentreX(), tray.getY() - legendGap,
                               juce::Justification::horizontallyCentred),
                 palette.ink.withAlpha (legendAlpha));
}

// One stereo pair: two slots in a bezel, the dB scale on the side facing the plate's middle.
void paintMeterPair (juce::Graphics& g, const Palette& palette, float leftSlotX, float rightSlotX, const juce::String& title,
                     juce::Colour accent, bool scaleOnRight)
{
    constexpr float bezelCorner = 9.0f, bezelDepth = 3.0f, bezelShade = 0.3f;
    constexpr float slotCorner = 3.0f, slotDepth = 3.0f, slotDarkening = 1.0f;
    constexpr float tickGap = 5.0f, majorTick = 11.0f, minorTick = 6.0f, tickWidth = 1.0f;
    constexpr float majorAlpha = 0.75f, minorAlpha = 0.4f;
    constexpr float numberHeight = 16.0f, numberGap = 6.0f, numberAlpha = 0.8f;
    constexpr float unitHeight = 13.0f, unitAlpha = 0.5f;
    constexpr float titleHeight = 21.0f, titleTracking = 0.12f, titleGap = 24.0f;
    constexpr float accentGap = 9.0f, accentThickness = 2.0f, accentShare = 0.45f, accentAlpha = 0.85f;
    constexpr int labelEvery = 2; // every other scale line carries a number

    const auto bezel = meterBezel (leftSlotX, rightSlotX);
    paintRecess (g, roundedBox (bezel, bezelCorner), juce::Colours::black.withAlpha (bezelShade), bezelDepth);
    for (const float slotX : { leftSlotX, rightSlotX })
    {
        paintRecess (g, roundedBox (meterSlot (slotX), slotCorner), palette.pocket.darker (slotDarkening), slotDepth);
        g.setColour (juce::Colours::black);
        g.fillRect (toRectangle (geo::meterBar (slotX, width, height)));
    }

    // Line k of the live meter marks -k steps of the scale; its two ends, 0 and the floor, are marked too.
    const auto bar = geo::meterBar (leftSlotX, width, height);
    // Lines run from 0 to lastLine inclusive, so there are lastLine + 1 ticks and the range is
    // split into lastLine steps. For instance, with 5 scale lines and a 60 dB range, lastLine is
    // 6, each step is 10 dB, and the major ticks k = 0, 2, 4, 6 read 0, −20, −40, −60.
    constexpr int lastLine = geo::meterScaleLines + 1;
    const float dbPerLine = geo::meterRangeDb / (float) lastLine;
    const float direction = scaleOnRight ? 1.0f : -1.0f;
    // Ticks begin 5 px outside the bezel on the scale's side; direction makes them, and the
    // numbers after them, run away from the bezel.
    const float tickStart = scaleOnRight ? bezel.getRight() + tickGap : bezel.getX() - tickGap;
    const float numberX = tickStart + direction * (majorTick + numberGap);
    const auto numbers = sansFont (numberHeight, "Book", 0.0f);
    const auto justification = scaleOnRight ? juce::Justification::left : juce::Justification::right;
    // Negative values are written as this minus string followed by the magnitude, so the printed
    // value is never negative itself.
    const auto minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

    for (int k = 0; k <= lastLine; ++k)
    {
        // Rows come from the left slot's bar and serve both sides of the pair.
        const float y = (float) geo::meterScaleRow (bar, k) + pixelCentre; // on the live line's pixel row
        const bool major = k % labelEvery == 0;
        g.setColour (palette.ink.withAlpha (major ? majorAlpha : minorAlpha));
        g.drawLine (tickStart, y, tickStart + direction * (major ? majorTick : minorTick), y, tickWidth);
        if (major)
        {
            // The label is rounded to whole dB, so a step of 7.5 dB labels k = 2 as 15.
            const int db = juce::roundToInt ((float) k * dbPerLine);
            printLegend (g, placeText (textOutline (db == 0 ? juce::String ("0") : minus + juce::String (db), numbers),
                                       numberX, y + capHeight (numbers) / 2.0f, justification),
                         palette.ink.withAlpha (numberAlpha));
        }
    }

    // Title over the bezel, its unit over the numbers, both on one baseline above the pair.
    const float baseline = bezel.getY() - titleGap;
    // The unit uses the title's tracking at a smaller size, sharing the numbers' x and
    // justification so it stands over their column.
    const auto unit = sansFont (unitHeight, "Bold", titleTracking);
    printLegend (g, placeText (textOutline ("dB", unit), numberX, baseline, justification),
                 palette.ink.withAlpha (unitAlpha));

    const auto titleFont = sansFont (titleHeight, "Bold", titleTracking);
    printLegend (g, placeText (textOutline (title, titleFont), bezel.getCentreX(), baseline, juce::Justification::horizontallyCentred),
                 palette.ink);
    // A short bar in the pair's accent, 45 % of the bezel's width, centred 9 px below the title
    // baseline.
    g.setColour (accent.withAlpha (accentAlpha));
    g.fillRect (juce::Rectangle<float> (bezel.getWidth() * accentShare, accentThickness)
                    .withCentre ({ bezel.getCentreX(), baseline + accentGap }));
}

// The product name, centred over the middle knob and level with the meters' middle.
void paintWordmark (juce::Graphics& g, const PlateContent& content, const Palette& palette)
{
    constexpr float nameHeight = 190.0f, nameTracking = 0.02f;
    // Half the plate's width; longer names are shrunk to fit.
    constexpr float maxNameWidth = 0.5f * width;
    constexpr float glowAlpha = 0.22f;
    constexpr int glowRadius = 48;
    constexpr float inkShade = 0.25f; // the letters darken toward their baseline
    constexpr float ruleGap = 26.0f;
    constexpr float dotRadius = 4.0f, dotSpacing = 20.0f, dotClear = 14.0f;

    const auto text = content.name.toLowerCase();
    auto font = sansFont (nameHeight, "ExtraLight", nameTracking);
    // The name is measured at full size first; if it is too wide, the height scales by the
    // overshoot, so a natural width of 1200 against a limit of 960 gives a height of 152.
    const float natural = textOutline (text, font).getBounds().getWidth();
    if (natural > maxNameWidth)
        font = sansFont (nameHeight * maxNameWidth / natural, "ExtraLight", nameTracking);

    const float centreX = knob (content, 1).getCentreX();
    // Dropping the baseline by half the cap height centres the capitals on the meter slots'
    // vertical middle.
    const float baseline = meterSlot (geo::inputLeftSlotX).getCentreY() + capHeight (font) / 2.0f;
    const auto name = placeText (textOutline (text, font), centreX, baseline, juce::Justification::horizontallyCentred);
    const auto bounds = name.getBounds();

    // The glow in the first knob's accent is drawn before the letters so they sit on top of it.
    juce::DropShadow (palette.knobAccents[0].withAlpha (glowAlpha), glowRadius, {}).drawForPath (g, name);
    printLegend (g, name,
                 juce::ColourGradient (palette.ink, { centreX, bounds.getY() }, palette.ink.darker (inkShade),
                                       { centreX, baseline }, false));

    // A fine rule under the name, broken by one dot per knob in that knob's accent.
    const float ruleY = std::round (baseline + font.getDescent() + ruleGap) + pixelCentre;
    // The gap is 38 px each side of centre: the outer dots sit at ±20 with a 4 px radius, reaching
    // ±24 and leaving 14 px clear before the rule.
    const float halfDots = dotSpacing + dotRadius + dotClear;
    engraveLine (g, { bounds.getX(), ruleY, centreX - halfDots, ruleY }, palette.plate);
    engraveLine (g, { centreX + halfDots, ruleY, bounds.getRight(), ruleY }, palette.plate);
    for (size_t k = 0; k < palette.knobAccents.size(); ++k)
    {
        // Offsets centre the dots on the name: for three accents, k = 0, 1, 2 gives −20, 0 and
        // +20.
        const float offset = ((float) k - (float) (palette.knobAccents.size() - 1) / 2.0f) * dotSpacing;
        g.setColour (palette.knobAccents[k]);
        g.fillEllipse (juce::Rectangle<float> (dotRadius * 2.0f, dotRadius * 2.0f).withCentre ({ centreX + offset, ruleY }));
    }
}

// The knobs' deck: a shallow milled field with a well, a scale and a name for each knob.
void paintKnobs (juce::Graphics& g, const PlateContent& content, const Palette& palette)
{
    constexpr float deckGap = 44.0f, deckCorner = 16.0f, deckDepth = 3.0f, deckShade = 0.22f;
    constexpr float wellScale = 1.07f, rimWidth = 8.0f;
    constexpr float tickGap = 8.0f, majorTick = 14.0f, minorTick = 8.0f;
    constexpr float majorWidth = 2.0f, minorWidth = 1.2f, majorAlpha = 0.9f, minorAlpha = 0.45f;
    constexpr float tickAccentMix = 0.5f; // major ticks: halfway between the knob's accent and the ink
    constexpr int tickCount = 11;
    constexpr float nameHeight = 25.0f, nameTracking = 0.14f, nameGap = 16.0f;

    // Each knob's radii and name baseline are worked out before drawing, because the deck's size
    // depends on all three.
    struct Station
    {
        juce::Point<float> centre;
        float floorRadius, rimRadius, tickInner, tickOuter, nameBaseline;
    };
    const auto nameFont = sansFont (nameHeight, "Bold", nameTracking);
    std::array<Station, 3> stations {};
    for (size_t k = 0; k < stations.size(); ++k)
    {
        auto& s = stations[k];
        const auto bounds = knob (content, (int) k);
        s.centre = bounds.getCentre();
        // The well floor is 7 % wider than the knob; the rim adds 8 px, the ticks start 8 px
        // beyond it, and major ticks run 14 px further out.
        s.floorRadius = bounds.getWidth() / 2.0f * wellScale;
        s.rimRadius = s.floorRadius + rimWidth;
        s.tickInner = s.rimRadius + tickGap;
        s.tickOuter = s.tickInner + majorTick;
        // The name's baseline sits 16 px below the outer tick radius plus the cap height, so the
        // tops of the capitals land 16 px below the scale.
        s.nameBaseline = s.centre.y + s.tickOuter + nameGap + capHeight (nameFont);
    }

    // The deck leaves as much room under the names as it leaves over the scales.
    const float deckTop = meterBezel (geo::inputLeftSlotX, geo::inputRightSlotX).getBottom() + deckGap;
    float scalesTop = height, namesBottom = 0.0f;
    for (const auto& s : stations)
    {
        scalesTop = std::min (scalesTop, s.centre.y - s.tickOuter);
        namesBottom = std::max (namesBottom, s.nameBaseline);
    }
    // The gap over the highest scale is repeated under the lowest name: a deck top of 300, a
    // scales top of 340 and a names bottom of 700 give a deck bottom of 740.
    const float deckBottom = namesBottom + (scalesTop - deckTop);
    const juce::Rectangle<float> deck { plateMarginLeft(), deckTop, plateMarginRight() - plateMarginLeft(), deckBottom - deckTop };
    // The deck is sunk before the wells are drawn, so each well cuts into it.
    paintRecess (g, roundedBox (deck, deckCorner), juce::Colours::black.withAlpha (deckShade), deckDepth);

    for (size_t k = 0; k < stations.size(); ++k)
    {
        const auto& s = stations[k];
        paintRoundWell (g, s.centre, s.floorRadius, s.rimRadius, palette.pocket, palette.plate);

        const auto majorInk = palette.knobAccents[k].interpolatedWith (palette.ink, tickAccentMix).withAlpha (majorAlpha);
        for (int t = 0; t < tickCount; ++t)
        {
            // With 11 ticks, the majors are t = 0, 5 and 10: both ends and the middle; the steps
            // are 27 degrees apart.
            const bool major = t == 0 || t == tickCount - 1 || t == tickCount / 2;
            const float angle = knobStartAngle + (knobEndAngle - knobStartAngle) * (float) t / (float) (tickCount - 1);
            // Minor ticks stop 8 px out, shorter than the 14 px majors, and every tick starts on
            // the same inner radius.
            const float outer = major ? s.tickOuter : s.tickInner + minorTick;
            g.setColour (major ? majorInk : palette.ink.withAlpha (minorAlpha));
            g.drawLine ({ s.centre.getPointOnCircumference (s.tickInner, angle), s.centre.getPointOnCircumference (outer, angle) },
                        major ? majorWidth : minorWidth);
        }

        printLegend (g, placeText (textOutline (content.parameterNames[k].toLowerCase(), nameFont), s.centre.x, s.nameBaseline,
                                   juce::Justification::horizontallyCentred),
                     palette.ink);
    }
}
} // namespace

juce::Image paintFaceplate (const PlateContent& content)
{
    const Palette palette (content.colours);
    // The seed comes from the name's hash, so the same name always brushes the same grain.
    const auto seed = (juce::uint32) content.name.hashCode();

    // An opaque image, cleared on creation, that the metal brushing works on before any Graphics
    // context exists.
    juce::Image image (juce::Image::RGB, (int) width, (int) height, true, juce::SoftwareImageType());
    brushMetal (image, palette.plate, seed);

    // The painters draw in this order, each over the last.
    juce::Graphics g (image);
    paintFrame (g, palette);
    paintMaker (g, palette);
    paintHeaderGroove (g, palette);
    paintTransport (g, palette);
    paintMeterPair (g, palette, geo::inputLeftSlotX, geo::inputRightSlotX, "in", palette.inputAccent, true);
    paintMeterPair (g, palette, geo::outputLeftSlotX, geo::outputRightSlotX, "out", palette.outputAccent, false);
    paintWordmark (g, content, palette);
    paintKnobs (g, content, palette);
    return image;
}
} // namespace pelloric::faceplate
