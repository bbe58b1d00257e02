#pragma once

#include <cstdint>

namespace pelloric
{
// The velloway xorshift generator. Every instance starts from the same seed, so two
// instances fed the same input produce the same output.
constexpr std::uint32_t vellowayNextState (std::uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Maps a state to [-1, 1] from its low 24 bits: the quotient by halfRange, less 1, formed in double,
// then rounded. A product with the reciprocal rounds to the same float for every one of the 2^24
// values, and costs a fraction of a division, which a draw per sample and channel would wait on.
constexpr float vellowayUniform (std::uint32_t state) noexcept
{
    constexpr std::uint32_t mantissaMask = 0xFFFFFFu;
    constexpr double halfRange = 8388607.5;
    constexpr double perStep = 1.0 / halfRange;
    return static_cast<float> (static_cast<double> (state & mantissaMask) * perStep - 1.0);
}

// One draw: advances the state and returns the uniform value of the new state.
constexpr float vellowayDraw (std::uint32_t& state) noexcept
{
    state = vellowayNextState (state);
    return vellowayUniform (state);
}
} // namespace pelloric
