#pragma once

#include "products/EditorGeometry.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

// Where each painted element of a plate goes, taken from the editor's own geometry.
namespace pelloric::faceplate
{
// What one plate shows: the product's row of the table and where its knobs sit.
struct PlateContent
{
    juce::String name;
    std::array<juce::String, 3> parameterNames;
    std::array<std::uint32_t, 5> colours;
    KnobGeometry knobs;
};

// The whole plate at the design size, opaque RGB; the same content always gives the same pixels.
juce::Image paintFaceplate (const PlateContent& content);
} // namespace pelloric::faceplate
