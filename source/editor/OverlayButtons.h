#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Invisible buttons over the arrows and dice painted in the faceplate: they only tint on hover and press.
class OverlayNavButton : public juce::Button
{
public:
    explicit OverlayNavButton (const juce::String& name) : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

class OverlayDiceButton : public juce::Button
{
public:
    explicit OverlayDiceButton (const juce::String& name) : juce::Button (name) {}
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// The tint both draw.
void paintOverlayTint (juce::Graphics&, juce::Rectangle<int> bounds, bool highlighted, bool down);
