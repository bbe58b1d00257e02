#pragma once

#include "PelloricDSP.h"

#include <array>

namespace pelloric
{
// Knob placement on the 1448 x 1086 design canvas, in design pixels.
struct KnobGeometry
{
    float diameter;
    float centreY;
    std::array<float, 3> centreX;
};

// Normalised range the dice draws a parameter from.
struct ParameterRange
{
    float low;
    float high;
};

using Algorithm = void (PelloricDSP::*) (AudioBlock, float, float, float) noexcept;
using PresetTable = std::array<std::array<float, 3>, 8>;

// Everything a build compiles in for its product, besides its row of the product table.
// Specialised once per built product; rows without a build have no specialisation.
template <int index>
struct ProductTraits;
} // namespace pelloric

#include "QuendleProduct.h"
#include "OmbriskProduct.h"
#include "VellowayProduct.h"
