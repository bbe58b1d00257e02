/*
 * Checks the editor's drawing by sampling pixels from component snapshots: knob accent choice,
 * pointer direction, and the window without a faceplate image. It also checks that the faceplate
 * decodes at design size and that repeated editor creation and deletion leaves the processor
 * working. The last tests cover accessibility texts and the PNG headers of the committed faceplate
 * files. Accent colours depend on pelloric::productIndex.
 */
#include "PluginEditor.h"
#include "../plugin/TestSupport.h"

namespace
{
// The knob accents of each build: entries 2, 3, 4 of its row brightened by 0.22.
std::array<juce::uint32, 3> expectedAccents()
{
    switch (pelloric::productIndex)
    {
        case 2: return { 0xFF7BD4FFu, 0xFF8AF2D1u, 0xFFF3F8FFu };
        case 4: return { 0xFFD1ADFFu, 0xFF95EBFFu, 0xFFDFF2BEu };
        default: return { 0xFFFFC17Bu, 0xFFA1E6E4u, 0xFFFFEDDAu };
    }
}

// This is the plain mean of the red, green and blue channels, from 0 for black to 1 for white,
// with alpha ignored.
float brightness (juce::Colour c) { return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f; }
} // namespace

TEST (Knobs, AccentFollowsTheIdxProperty)
{
    const auto accents = expectedAccents();
    juce::Slider knob;
    // A slider with no "idx" property takes the first accent.
    EXPECT_EQ (FaceplateLookAndFeel::accentFor (knob).getARGB(), accents[0]) << "no idx";

    struct Case
    {
        int idx;
        size_t accent;
    };
    // An idx outside 0 to 2, whether negative or too large, must fall to the third accent. Every
    // case sets the property on the same slider.
    for (const auto c : { Case { 0, 0 }, Case { 1, 1 }, Case { 2, 2 }, Case { -1, 2 }, Case { 7, 2 } })
    {
        knob.getProperties().set ("idx", c.idx);
        EXPECT_EQ (FaceplateLookAndFeel::accentFor (knob).getARGB(), accents[c.accent]) << "idx " << c.idx;
    }
}

TEST (Knobs, PointerTurnsFromLowerLeftThroughTopToLowerRight)
{
    FaceplateLookAndFeel lookAndFeel;
    juce::Slider knob;
    knob.setLookAndFeel (&lookAndFeel);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The sweep runs from 1.25π to 2.75π, that is 270 degrees. Measured clockwise from up, the
    // start is 225 degrees, the middle (2π) is straight up at 0, and the end is 135 degrees,
    // matching the cases below.
    knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    knob.setRange (0.0, 1.0);
    constexpr int size = 200;
    knob.setBounds (0, 0, size, size);

    struct Case
    {
        double position;
        float degreesClockwiseFromUp;
    };
    for (const auto c : { Case { 0.0, 225.0f }, Case { 0.5, 0.0f }, Case { 1.0, 135.0f } })
    {
        knob.setValue (c.position, juce::dontSendNotification);
        // A new snapshot is taken at each value, so the pointer is redrawn for each position.
        const auto image = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
        auto probe = [&] (float degrees)
        {
            const auto a = juce::degreesToRadians (degrees);
            const float radius = 0.17f * size; // inside the pointer's span of 0.055 to 0.274 of the side
            // Screen y grows downward, so a clockwise angle from up maps to x = centre + r·sin and
            // y = centre − r·cos. For example, 90 degrees at a radius of 34 px lands on (134,
            // 100).
            return brightness (image.getPixelAt (juce::roundToInt (size / 2 + radius * std::sin (a)),
                                                 juce::roundToInt (size / 2 - radius * std::cos (a))));
        };
        const float along = probe (c.degreesClockwiseFromUp);
        // The pixel along the pointer must be brighter by more than 0.3 than the three points a
        // quarter, half and three-quarter turn away.
        for (const float other : { 90.0f, 180.0f, 270.0f })
            EXPECT_GT (along, probe (c.degreesClockwiseFromUp + other) + 0.3f) << "position " << c.position;
    }
    // This clears the slider's pointer to the stack LookAndFeel before either object is destroyed.
    knob.setLookAndFeel (nullptr);
}

TEST (EditorPaint, WithoutAFaceplateTheWindowIsBlackWithBadgeAndMeters)
{
    PelloricProcessor p;
    // The left input meter is set to full before the editor is built, so the first paint shows it
    // full.
    p.inputMeterL = 1.0f;
    PelloricEditor editor (p);
    // Clearing the image makes the editor take its no-faceplate paint path.
    editor.faceplate = juce::Image();
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xFF000000u);
    // The pixel near the bottom-right corner must be black as well.
    EXPECT_EQ (image.getPixelAt (1090, 815).getBrightness(), 0.0f);

    // The badge is a lighter patch; the full input meter is white at its top and coloured below.
    const auto badge = image.getPixelAt (1100 * 0.873f + 3, 825 * 0.125f + 3);
    EXPECT_GT (badge.getBrightness(), 0.0f);
    // This gives x = round(1100 * 0.0633) = 70, inside the left input bar.
    const int meterX = juce::roundToInt (1100 * (0.0573f + 0.006f));
    EXPECT_GT (brightness (image.getPixelAt (meterX, juce::roundToInt (825 * 0.285f))), 0.8f);
    EXPECT_GT (brightness (image.getPixelAt (meterX, juce::roundToInt (825 * 0.54f))), 0.3f);
    // The silent right input bar shows only its dark trough.
    EXPECT_LT (brightness (image.getPixelAt (juce::roundToInt (1100 * (0.0808f + 0.006f)), juce::roundToInt (825 * 0.5f))), 0.1f);
}

TEST (EditorPaint, FaceplateDecodesAtDesignSize)
{
    PelloricProcessor p;
    PelloricEditor editor (p);
    ASSERT_TRUE (editor.faceplate.isValid());
    EXPECT_EQ (editor.faceplate.getWidth(), 1448);
    EXPECT_EQ (editor.faceplate.getHeight(), 1086);
}

// There are 30 rounds. Each builds an editor, resizes it 20x15 larger than the last (from 820x615
// up to 1400x1050), processes noise seeded by the round number and takes a snapshot. The editor is
// destroyed when the round ends.
TEST (EditorLifetime, CreatingAndDeletingManyTimesKeepsTheProcessorWorking)
{
    PelloricProcessor p;
    // The processor is prepared once, before any editor exists.
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 30; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        editor->setSize (820 + 20 * i, 615 + 15 * i);
        test::fillNoise (buffer, 0.2f, (unsigned) i);
        p.processBlock (buffer, midi);
        (void) editor->createComponentSnapshot ({ 0, 0, 64, 64 });
    }
    // The knobs' attachments are gone with their editors: moving a parameter reaches nothing stale.
    test::setParameter (p, 1, 0.9f);
    EXPECT_FLOAT_EQ (test::parameterValue (p, 1), 0.9f);
}

TEST (EditorAccessibility, ControlsCarryTitlesAndDescriptions)
{
    PelloricProcessor p;
    PelloricEditor editor (p);
    const auto expected = test::expectedProduct();
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ (editor.knobs[k].getTitle(), expected.parameterNames[k]);
        EXPECT_TRUE (editor.knobs[k].getDescription().isNotEmpty());
        EXPECT_EQ (editor.knobs[k].getTooltip(), editor.knobs[k].getDescription());
        // Knob values are shown with seven decimal places.
        EXPECT_EQ (editor.knobs[k].getTextFromValue (0.45), "0.4500000");
    }
    for (auto* button : std::initializer_list<juce::Button*> { &editor.previousButton, &editor.nextButton, &editor.diceButton, &editor.presetButton })
    {
        EXPECT_TRUE (button->getTitle().isNotEmpty());
        EXPECT_TRUE (button->getDescription().isNotEmpty());
    }
    // The arrow buttons must carry no tooltip, while every knob's tooltip must repeat its
    // description.
    EXPECT_TRUE (editor.previousButton.getTooltip().isEmpty());
    EXPECT_TRUE (editor.nextButton.getTooltip().isEmpty());
}

TEST (Faceplates, CommittedPicturesAre1448By1086Rgb)
{
    for (const auto* name : { "quendle-faceplate.png", "ombrisk-faceplate.png", "velloway-faceplate.png" })
    {
        juce::MemoryBlock data;
        // The file is read from the directory named by PELLORIC_RESOURCES_DIR.
        ASSERT_TRUE (juce::File (PELLORIC_RESOURCES_DIR).getChildFile (name).loadFileAsData (data)) << name;
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());
        // At least 26 bytes are needed so that offsets up to 25 can be read.
        ASSERT_GT (data.getSize(), 26u);
        // In a PNG, the 8-byte signature is followed by the IHDR length and type. Width then sits
        // at offset 16 and height at offset 20, both big-endian, with bit depth at 24 and colour
        // type at 25. Colour type 2 is RGB without alpha.
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 16), 1448u) << name;
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 20), 1086u) << name;
        EXPECT_EQ (bytes[24], 8) << name << ": bit depth";
        EXPECT_EQ (bytes[25], 2) << name << ": colour type RGB";
    }
}
