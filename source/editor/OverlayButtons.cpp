/*
 * Both overlay buttons paint nothing when idle and a white rounded tint, inset 2 pixels, when
 * hovered or pressed, so the faceplate's painted artwork shows through.
 */
#include "OverlayButtons.h"

void paintOverlayTint (juce::Graphics& g, juce::Rectangle<int> bounds, bool highlighted, bool down)
{
    if (! highlighted && ! down)
        return;
    constexpr juce::uint8 downAlpha = 0x33, hoverAlpha = 0x1A;
    constexpr float inset = 2.0f, corner = 5.0f;
    // Pressed wins over hover when both flags are set.
    g.setColour (juce::Colours::white.withAlpha (down ? downAlpha : hoverAlpha));
    g.fillRoundedRectangle (bounds.toFloat().reduced (inset), corner);
}

void OverlayNavButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintOverlayTint (g, getLocalBounds(), highlighted, down);
}

void OverlayDiceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintOverlayTint (g, getLocalBounds(), highlighted, down);
}
