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

// Asks for the cache lines of the `count` samples that follow `position` (a line length or less
// outside the line either way). A block's reads carry on from where the last block's ended: asked
// for at its end, they arrive in the cache while it finishes and wait there through the blocks
// of other instances, which would otherwise leave each read stream to miss afresh every block.
inline void prefetchOnward (const float* line, int length, float position, int count) noexcept
{
    constexpr int floatsPerCacheLine = 16;
    constexpr int intoTheOuterCaches = 2;
    auto at = static_cast<int> (position);
    at = at < 0 ? at + length : (at >= length ? at - length : at);
    if (at < 0 || at >= length)
        return;
    for (int s = 0; s <= count; s += floatsPerCacheLine)
        __builtin_prefetch (line + (at + s < length ? at + s : at + s - length), 0, intoTheOuterCaches);
}

inline float readFractional (const std::vector<float>& line, float position) noexcept
{
    return readFractional (line.data(), static_cast<int> (line.size()), position);
}
} // namespace pelloric
