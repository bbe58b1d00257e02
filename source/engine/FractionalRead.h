#pragma once

#include <cstddef>
#include <vector>

namespace pelloric
{
// Linear interpolation at a position that may lie outside the line; it is wrapped in first.
inline float readFractional (const float* line, int length, float position) noexcept
{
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
    return line[i0] + (line[i1] - line[i0]) * frac;
}

inline float readFractional (const std::vector<float>& line, float position) noexcept
{
    return readFractional (line.data(), static_cast<int> (line.size()), position);
}
} // namespace pelloric
