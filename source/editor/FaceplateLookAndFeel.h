#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the knobs as machined metal over the faceplate, in the product's accent colours;
// everything else keeps the standard look.
class FaceplateLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FaceplateLookAndFeel() = default;
    ~FaceplateLookAndFeel() override = default;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // The brightened accent a knob is drawn with, chosen by its "idx" property.
    static juce::Colour accentFor (const juce::Component& knob);
};
