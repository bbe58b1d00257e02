#pragma once

namespace pelloric
{
template <>
struct ProductTraits<1>
{
    // p1 "age", p2 "fragments", p3 "mix"
    static constexpr PresetTable presetValues { {
        { 0.56f, 0.18f, 0.34f }, // faded duplicate
        { 0.68f, 0.52f, 0.46f }, // wrong detail
        { 0.80f, 0.28f, 0.62f }, // half remembered
        { 0.45f, 0.73f, 0.58f }, // old answer
        { 0.73f, 0.61f, 0.38f }, // missing pieces
        { 0.91f, 0.44f, 0.70f }, // blurred event
        { 0.51f, 0.88f, 0.82f }, // false memory
        { 0.84f, 0.70f, 0.91f }, // worn copy
    } };

    static constexpr KnobGeometry knobs { 164.0f, 797.0f, { 342.6f, 721.8f, 1099.8f } };

    static constexpr std::array<const char*, 3> knobTooltips {
        "Age: reaches farther back into the recent input and allows longer remembered fragments.",
        "Fragments: increases timing, direction and tonal damage in the recalled pieces.",
        "Mix: increases how strongly the remembered fragments return beside the live source.",
    };

    static constexpr std::array<ParameterRange, 3> randomiseRanges { { { 0.08f, 0.92f }, { 0.08f, 0.92f }, { 0.08f, 0.92f } } };

    static constexpr Algorithm algorithm = &PelloricDSP::processVelloway;
    // quendle's feedback lines: about 1.3 MB at 48 kHz, held only where they are read
    static constexpr bool usesQuendleLines = false;
};
} // namespace pelloric
