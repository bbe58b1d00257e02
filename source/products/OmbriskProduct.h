#pragma once

namespace pelloric
{
template <>
struct ProductTraits<4>
{
    // p1 "absence", p2 "contour", p3 "mix"
    static constexpr PresetTable presetValues { {
        { 0.42f, 0.36f, 0.46f }, // residual
        { 0.68f, 0.30f, 0.58f }, // hollow centre
        { 0.82f, 0.44f, 0.68f }, // room without source
        { 0.72f, 0.72f, 0.64f }, // peripheral vision
        { 0.88f, 0.50f, 0.70f }, // missing attack
        { 0.90f, 0.88f, 0.76f }, // spectral vacancy
        { 0.82f, 0.96f, 0.82f }, // ghost stereo
        { 0.98f, 0.82f, 0.92f }, // event horizon
    } };

    static constexpr KnobGeometry knobs { 164.0f, 798.0f, { 342.6f, 720.6f, 1102.2f } };

    static constexpr std::array<const char*, 3> knobTooltips {
        "Absence: removes more of the obvious centre/foreground image and reveals the sound that normally sits around it.",
        "Contour: moves the surviving shadow from darker body and room tone toward airy detail, stereo edges and moving spectral vacancies.",
        "Mix: blends the original source with the extracted ombrisk image and its gap-triggered void bloom.",
    };

    static constexpr std::array<ParameterRange, 3> randomiseRanges { { { 0.32f, 0.99f }, { 0.20f, 0.99f }, { 0.28f, 0.98f } } };

    static constexpr Algorithm algorithm = &PelloricDSP::processOmbrisk;
    // quendle's feedback lines: about 1.3 MB at 48 kHz, held only where they are read
    static constexpr bool usesQuendleLines = false;
};
} // namespace pelloric
