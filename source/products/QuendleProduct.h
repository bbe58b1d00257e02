#pragma once

namespace pelloric
{
template <>
struct ProductTraits<2>
{
    // p1 "size", p2 "shape", p3 "mix"
    static constexpr PresetTable presetValues { {
        { 0.58f, 0.72f, 0.28f }, // tilted hall
        { 0.40f, 0.86f, 0.46f }, // inside outside
        { 0.82f, 0.76f, 0.35f }, // narrow cathedral
        { 0.62f, 0.93f, 0.58f }, // soft geometry
        { 0.47f, 0.69f, 0.76f }, // reverse corner
        { 0.91f, 0.84f, 0.67f }, // deep ceiling
        { 0.74f, 0.95f, 0.84f }, // glass corridor
        { 0.52f, 0.78f, 0.96f }, // room 0
    } };

    static constexpr KnobGeometry knobs { 170.0f, 812.0f, { 341.4f, 719.4f, 1102.2f } };

    static constexpr std::array<const char*, 3> knobTooltips {
        "Size: changes the scale and early-reflection geometry of the impossible room.",
        "Shape: increases persistence and density inside the displaced room field.",
        "Mix: moves the result farther from a normal room by increasing warp, asymmetry and displaced reflections.",
    };

    static constexpr std::array<ParameterRange, 3> randomiseRanges { { { 0.34f, 0.96f }, { 0.58f, 0.98f }, { 0.22f, 0.98f } } };

    static constexpr Algorithm algorithm = &PelloricDSP::processQuendle;
    // quendle's feedback lines: about 1.3 MB at 48 kHz, held only where they are read
    static constexpr bool usesQuendleLines = true;
};
} // namespace pelloric
