#pragma once

#include <cstddef>
#include <cstddef>
#include <vector>

namespace pelloric
{
// Linear interpolation at a position that may lie outside the line; it is wrapped in first.
inline float readFractional (const std::vector<float>& line, float position) noexcept
{
    const auto length = static_cast<int> (line.size());
    const auto lengthF = static_cast<float> (length);

    while (position < 0.0f)
        position += lengthF;
    while (position >= lengthF)
        position -= lengthF;

    const auto i0 = static_cast<int> (position);
    auto i1 = i0 + 1;
    if (i1 >= length)
        i1 = 0;

    const auto frac = position - static_cast<float> (i0);
    return line[(size_t) i0] + (line[(size_t) i1] - line[(size_t) i0]) * frac;
}
} // namespace pelloric
