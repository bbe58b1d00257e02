/*
 * Builds the resizable editor. The constructor sets the look-and-feel, loads the faceplate image,
 * binds three rotary knobs to parameters "p1" to "p3", wires four preset buttons and starts a
 * repaint timer. paint draws the faceplate, a version badge and both meter pairs. resized places
 * every control from fractions of the current size, so the controls follow the painted artwork at
 * any size.
 */
#include "PluginEditor.h"

#include "products/EditorGeometry.h"
#include "products/Faceplates.h"

namespace geometry = pelloric::geometry;

namespace
{
const char* const versionLabel = "v2.1.1";
constexpr float versionFontHeight = 9.0f;
constexpr float badgeCorner = 2.0f;
constexpr int tooltipDelayMs = 500;

const char* const presetTooltip =
    "Click to browse factory/user presets or save the current settings. Randomised settings can be saved here too.";
const char* const diceTooltip =
    "Randomise the three controls with a click-free transition. Then click the preset window to save the result.";

// JUCE 8 and later builds take FontOptions; earlier ones use the height constructor.
juce::Font versionFont()
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (versionFontHeight));
#else
    return juce::Font (versionFontHeight);
#endif
}

juce::Rectangle<int> toJuce (const geometry::IntRect& r) { return { r.x, r.y, r.w, r.h }; }
} // namespace

PelloricEditor::PelloricEditor (PelloricProcessor& p) : AudioProcessorEditor (p), processorRef (p)
{
    setLookAndFeel (&faceplateLookAndFeel);
    setSize (geometry::defaultWidth, geometry::defaultHeight);
    setResizable (true, true);
    setResizeLimits (geometry::minWidth, geometry::minHeight, geometry::maxWidth, geometry::maxHeight);
    // The ratio is fixed to the default size so the fractional layout never stretches the
    // faceplate; the resize limits still apply.
    getConstrainer()->setFixedAspectRatio (static_cast<double> (geometry::defaultWidth) / static_cast<double> (geometry::defaultHeight));

    // If decoding fails the image is invalid, and paint leaves only black behind the badge and
    // meters.
    faceplate = juce::ImageFileFormat::loadFrom (pelloric::ProductFaceplate::data(), (size_t) pelloric::ProductFaceplate::size());

    // The knobs sweep 270 degrees clockwise from 1.25π through straight up at 2π to 2.75π;
    // stop-at-end is true, so dragging doesn't wrap around.
    const auto startAngle = 1.25f * juce::MathConstants<float>::pi;
    const auto endAngle = 2.75f * juce::MathConstants<float>::pi;
    for (int i = 0; i < 3; ++i)
    {
        auto& knob = knobs[(size_t) i];
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRotaryParameters (startAngle, endAngle, true);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // accentFor reads this property to choose the knob's colour.
        knob.getProperties().set ("idx", i);
        knob.setTooltip (pelloric::Product::knobTooltips[(size_t) i]);
        // Screen readers announce the parameter's name; its value comes from the attachment's text.
        knob.setTitle (pelloric::productRow().parameterNames[(size_t) i]);
        knob.setDescription (pelloric::Product::knobTooltips[(size_t) i]);
        addAndMakeVisible (knob);
        // Knob i binds to parameter "p" + (i + 1). knobAttachments is declared after knobs, so
        // each attachment is destroyed before its slider.
        knobAttachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processorRef.apvts, "p" + juce::String (i + 1), knob);
    }

    for (auto* button : std::initializer_list<juce::Button*> { &previousButton, &nextButton, &diceButton, &presetButton })
        addAndMakeVisible (button);

    previousButton.onClick = [this] { movePreset (-1); };
    nextButton.onClick = [this] { movePreset (+1); };
    diceButton.onClick = [this] { randomise(); };
    presetButton.onClick = [this] { showPresetMenu(); };

    // The factory program the label shows; stepping and the menu's tick use it.
    displayedProgram = processorRef.getCurrentProgram();
    presetButton.setButtonText (processorRef.getProgramName (displayedProgram));

    presetButton.setTooltip (presetTooltip);
    diceButton.setTooltip (diceTooltip);

    previousButton.setTitle ("previous preset");
    previousButton.setDescription ("Step to the previous factory preset.");
    nextButton.setTitle ("next preset");
    nextButton.setDescription ("Step to the next factory preset.");
    diceButton.setTitle ("randomise");
    diceButton.setDescription (diceTooltip);
    presetButton.setTitle ("preset");
    presetButton.setDescription (presetTooltip);

    presetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xF5050608u));
    presetButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFA11151Au));
    presetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xEDFFFFFFu));
    presetButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xFFFFFFFFu));

    // The owned tooltip window makes the setTooltip texts appear, after a 500 ms delay.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
    startTimer (repaintIntervalMs);
}

PelloricEditor::~PelloricEditor()
{
    stopTimer();
    // The editor stops referring to faceplateLookAndFeel before that member is destroyed.
    setLookAndFeel (nullptr);
}

void PelloricEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (faceplate.isValid())
        g.drawImage (faceplate, getLocalBounds().toFloat());

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto badge = geometry::fractionBounds (geometry::versionBadge, w, h);
    const juce::Rectangle<float> badgeRect (badge.x, badge.y, badge.w, badge.h);
    g.setColour (juce::Colour (0xC7060708u));
    g.fillRoundedRectangle (badgeRect, badgeCorner);
    g.setColour (juce::Colour (0xB8FFFFFFu));
    g.setFont (versionFont());
    g.drawText (versionLabel, badgeRect.toNearestInt(), juce::Justification::centred, true);

    // Levels are read with load() on every paint; the timer's repaints keep the meters moving.
    drawLiveMeterPair (g, processorRef.inputMeterL.load(), processorRef.inputMeterR.load(), true);
    drawLiveMeterPair (g, processorRef.outputMeterL.load(), processorRef.outputMeterR.load(), false);
}

void PelloricEditor::resized()
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    // The geometry gives each control an integer rectangle for the current size; toJuce only
    // copies its fields.
    previousButton.setBounds (toJuce (geometry::topButtonBounds (geometry::previousButton, w, h)));
    presetButton.setBounds (toJuce (geometry::topButtonBounds (geometry::presetButton, w, h)));
    nextButton.setBounds (toJuce (geometry::topButtonBounds (geometry::nextButton, w, h)));
    diceButton.setBounds (toJuce (geometry::topButtonBounds (geometry::diceButton, w, h)));

    for (int k = 0; k < 3; ++k)
        knobs[(size_t) k].setBounds (toJuce (geometry::knobBounds (pelloric::Product::knobs, k, w, h)));
}

// Repaints about 30 times a second so the meters follow the audio.
void PelloricEditor::timerCallback() { repaint(); }
