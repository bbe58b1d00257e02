/*
 * Checks where PelloricEditor puts its four preset-bar buttons and three knobs at several window
 * sizes, and how its constrainer treats host resize requests. It also checks the meter geometry
 * helpers: scale rows, bar rectangle and fill fraction. Only the knob squares differ by
 * pelloric::productIndex, and every other expectation is shared by all builds.
 */
#include "PluginEditor.h"
#include "products/EditorGeometry.h"
#include "../plugin/TestSupport.h"

namespace geometry = pelloric::geometry;

namespace
{
juce::Rectangle<int> r (int x, int y, int w, int h) { return { x, y, w, h }; }

// Knob squares of each build at each size, worked out from their design centres and diameters.
std::array<juce::Rectangle<int>, 3> expectedKnobs (int width)
{
    // Builds 2 and 4 have their own tables, and any other index uses the last one. Each width the
    // layout cases use has an explicit entry except 1600, which is the only width left to the
    // default branch.
    switch (pelloric::productIndex)
    {
        case 2:
            switch (width)
            {
                case 1448: return { r (256, 727, 170, 170), r (634, 727, 170, 170), r (1017, 727, 170, 170) };
                case 1100: return { r (195, 553, 129, 129), r (483, 553, 129, 129), r (773, 553, 129, 129) };
                case 820: return { r (145, 412, 96, 96), r (359, 412, 96, 96), r (576, 412, 96, 96) };
                default: return { r (283, 803, 188, 188), r (701, 803, 188, 188), r (1124, 803, 188, 188) };
            }
        case 4:
            switch (width)
            {
                case 1448: return { r (261, 716, 164, 164), r (639, 716, 164, 164), r (1020, 716, 164, 164) };
                case 1100: return { r (198, 544, 125, 125), r (485, 544, 125, 125), r (775, 544, 125, 125) };
                case 820: return { r (148, 406, 93, 93), r (362, 406, 93, 93), r (578, 406, 93, 93) };
                default: return { r (289, 792, 181, 181), r (706, 792, 181, 181), r (1128, 792, 181, 181) };
            }
        default:
            switch (width)
            {
                case 1448: return { r (261, 715, 164, 164), r (640, 715, 164, 164), r (1018, 715, 164, 164) };
                case 1100: return { r (198, 543, 125, 125), r (486, 543, 125, 125), r (773, 543, 125, 125) };
                case 820: return { r (148, 405, 93, 93), r (363, 405, 93, 93), r (577, 405, 93, 93) };
                default: return { r (289, 791, 181, 181), r (708, 791, 181, 181), r (1125, 791, 181, 181) };
            }
    }
}
} // namespace

TEST (EditorLayout, ControlsLandOnTheirRectanglesAtEverySize)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> previous, preset, next, dice;
    };
    // Every size here is 4:3, from the 820x615 minimum up to the 1600x1200 maximum.
    const Case cases[] = {
        { 1448, 1086, r (399, 106, 97, 56), r (498, 106, 367, 56), r (867, 106, 79, 56), r (951, 106, 68, 56) },
        { 1100, 825, r (303, 80, 73, 42), r (378, 80, 279, 42), r (658, 80, 60, 42), r (722, 80, 51, 42) },
        { 820, 615, r (226, 60, 54, 31), r (282, 60, 208, 31), r (491, 60, 45, 31), r (538, 60, 38, 31) },
        { 1600, 1200, r (441, 117, 107, 62), r (550, 117, 406, 62), r (958, 117, 88, 62), r (1051, 117, 75, 62) },
    };

    PelloricProcessor p;
    PelloricEditor editor (p);
    // A fresh editor opens at 1100x825, before any setSize.
    EXPECT_EQ (editor.getWidth(), 1100);
    EXPECT_EQ (editor.getHeight(), 825);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        // Layout is redone on each setSize, and the bounds are read straight afterwards.
        editor.setSize (c.w, c.h);
        EXPECT_EQ (editor.previousButton.getBounds(), c.previous);
        EXPECT_EQ (editor.presetButton.getBounds(), c.preset);
        EXPECT_EQ (editor.nextButton.getBounds(), c.next);
        EXPECT_EQ (editor.diceButton.getBounds(), c.dice);
        const auto knobs = expectedKnobs (c.w);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ (editor.knobs[k].getBounds(), knobs[k]) << "knob " << k + 1;
    }
}

TEST (EditorLayout, HostResizesAreHeldToTheLimitsAndTheShape)
{
    PelloricProcessor p;
    PelloricEditor editor (p);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    // The expected results: 400x300 is raised to the 820x615 minimum, 3000x2250 is cut to the
    // 1600x1200 maximum, and 1200x600 has its height raised to 900 to keep 4:3. The 1448x1086
    // request is kept as it is.
    const Case cases[] = {
        { 400, 300, 820, 615 }, { 3000, 2250, 1600, 1200 }, { 1200, 600, 1200, 900 }, { 1448, 1086, 1448, 1086 },
    };
    for (const auto& c : cases)
    {
        auto bounds = juce::Rectangle<int> (0, 0, c.w, c.h);
        // The four flags stretch the bottom and right edges only, as if a corner grip were
        // dragged. The limits are the whole desktop area.
        constrainer->checkBounds (bounds, editor.getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true), false, false, true, true);
        EXPECT_EQ (bounds.getWidth(), c.expectedW) << c.w << "x" << c.h;
        EXPECT_EQ (bounds.getHeight(), c.expectedH) << c.w << "x" << c.h;
        // The ratio must stay within 0.01 of 4:3 for every case.
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 4.0 / 3.0, 0.01);
    }
}

TEST (Meters, ScaleLinesSitOnTheirRows)
{
    struct Case
    {
        float w, h;
        std::array<int, 9> rows;
    };
    const Case cases[] = {
        { 1100.0f, 825.0f, { 253, 275, 297, 319, 340, 362, 384, 405, 427 } },
        { 1448.0f, 1086.0f, { 334, 362, 391, 419, 448, 477, 505, 534, 562 } },
    };
    // Both meter slots must give the same nine rows, so the rows depend on the window size and not
    // on the slot's x position.
    for (const auto& c : cases)
        for (const float slot : { geometry::inputLeftSlotX, geometry::outputRightSlotX })
        {
            const auto bar = geometry::meterBar (slot, c.w, c.h);
            for (int k = 1; k <= 9; ++k)
                EXPECT_EQ (geometry::meterScaleRow (bar, k), c.rows[(size_t) k - 1]) << c.w << " line " << k;
        }

    // At the design size of 1448x1086, the bar's rectangle is checked in floating point before any
    // rounding.
    const auto design = geometry::meterBar (geometry::inputLeftSlotX, 1448.0f, 1086.0f);
    EXPECT_NEAR (design.y, 305.71f, 0.01f);
    EXPECT_NEAR (design.h, 285.62f, 0.01f);
    EXPECT_NEAR (design.w, 11.87f, 0.01f);
    EXPECT_NEAR (design.x, 85.72f, 0.01f);
    EXPECT_NEAR (geometry::meterBar (geometry::outputRightSlotX, 1448.0f, 1086.0f).x, 1349.83f, 0.01f);
}

TEST (Meters, LevelsFillOnASixtyDecibelScale)
{
    struct Case
    {
        float level, fraction;
    };
    // These pairs follow a linear dB scale from -60 to 0. For example, 0.1 is -20 dB, giving (60 -
    // 20) / 60 = 0.6667, and 0.5 is about -6.02 dB, giving 0.8997. Levels of 1 and above fill
    // fully, while 0.001 (-60 dB), smaller values, zero and negative levels give 0.
    const Case cases[] = { { 2.0f, 1.0f },     { 1.0f, 1.0f },    { 0.5f, 0.8997f },  { 0.25f, 0.7993f }, { 0.1f, 0.6667f },
                           { 0.01f, 0.3333f }, { 0.001f, 0.0f },  { 0.0001f, 0.0f }, { 0.0f, 0.0f },     { -1.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (geometry::meterFillFraction (c.level), c.fraction, 0.0001f) << c.level;
}
