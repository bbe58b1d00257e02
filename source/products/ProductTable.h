#pragma once

#include <array>
#include <cstdint>

namespace pelloric
{
// One row of the family's product table: what a build shows and names.
struct ProductConfig
{
    const char* name;
    std::array<const char*, 3> parameterNames;
    std::array<const char*, 8> presetNames;
    std::array<std::uint32_t, 5> colours; // ARGB; [2], [3], [4] are the accents, [0], [1] the artwork's
};

constexpr int numProducts = 5;

// The whole table, built once on first use, read-only afterwards.
const std::array<ProductConfig, numProducts>& config();
} // namespace pelloric
