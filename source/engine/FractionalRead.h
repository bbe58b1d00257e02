#pragma once

#include "VectorMath.h"

#include <cstddef>
#include <cstdint>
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

namespace detail
{
constexpr std::uintptr_t cacheLineBytes = 64;

// Asks for the cache lines from the one holding `first` to the one holding `last`, less `skip`
// bytes' worth at the start.
template <bool forWriting>
PELLORIC_INLINE void prefetchLines (const float* first, const float* last, std::uintptr_t skip) noexcept
{
    constexpr int intoTheOuterCaches = 2;
    const auto end = reinterpret_cast<std::uintptr_t> (last);
    for (auto at = (reinterpret_cast<std::uintptr_t> (first) & ~(cacheLineBytes - 1)) + skip; at <= end; at += cacheLineBytes)
        __builtin_prefetch (reinterpret_cast<const void*> (at), forWriting ? 1 : 0, intoTheOuterCaches);
}

// As prefetchSamples; with `skipFirst`, less the cache line holding sample `from`.
template <bool forWriting, bool skipFirst>
PELLORIC_INLINE void prefetchWrapped (const float* line, int length, int from, int count) noexcept
{
    from = from < 0 ? from + length : (from >= length ? from - length : from);
    // Within one lap, so that one step wraps every address.
    if (from < 0 || from >= length || count < 0 || count >= length)
        return;
    const std::uintptr_t skip = skipFirst ? cacheLineBytes : 0;
    const int to = from + count;
    if (to < length)
        return prefetchLines<forWriting> (line + from, line + to, skip);
    prefetchLines<forWriting> (line + from, line + length - 1, skip);
    prefetchLines<forWriting> (line, line + (to - length), 0);
}
} // namespace detail

// Asks for the cache lines of samples `from` to `from + count` of a line, wrapping at its end, to
// read them or, with forWriting, to write them; `from` may lie up to a line length outside the
// line either way. Each cache line once, by its address. Always inlined: GCC takes a function of
// nothing but prefetches for one without effect, and drops its calls.
template <bool forWriting = false>
PELLORIC_INLINE void prefetchSamples (const float* line, int length, int from, int count) noexcept
{
    detail::prefetchWrapped<forWriting, false> (line, length, from, count);
}

// For a stream that moves on by a sample per sample and stands at `at` after a chunk of `moved`
// samples, in chunks of up to `chunk`: asks for a later stretch of `moved` samples, the one that
// follows what the chunk before asked for, so that short chunks ask for each cache line once.
// Every line is so asked for at least a chunk before it is needed, and a block's first chunks
// while the blocks of other instances run, which would otherwise leave each stream to miss
// afresh. Reads ask for the chunk after next; writes for the fourth chunk on, as stores that meet
// their lines still on the way cost more than the miss (ombrisk alone ran 8% slower asking for
// the chunk after next).
template <bool forWriting = false>
PELLORIC_INLINE void prefetchLaterChunk (const float* line, int length, int at, int chunk, int moved) noexcept
{
    constexpr int chunksOn = forWriting ? 3 : 1;
    const int end = at + (chunksOn + 1) * chunk;
    // The line holding the stretch's start was asked for with the end of the chunk before.
    detail::prefetchWrapped<forWriting, true> (line, length, end - moved, moved);
}

// Eight interpolated reads of one line, one per lane. Positions arrive within one line length
// of the line, so one step each way wraps them as the scalar read's loops would. Positions of
// consecutive samples sit about one sample apart: then four overlapping loads hold every value
// and the lanes pick theirs; otherwise each lane fetches its own.
PELLORIC_INLINE simd::F8 readRun (const float* line, int length, simd::F8 position, bool smooth) noexcept
{
    using namespace simd;
    constexpr int lanes = 8;
    // Most often each lane reads one index further than the last, all on the same side of the
    // line's start: the first lane's side wraps them all, and two loads hold every value.
    {
        F8 wrapped = position;
        if (position[0] < 0.0f)
            wrapped = position + static_cast<float> (length);
        const I8 i0 = truncateToInt (wrapped);
        const int first = i0[0];
        if (wrapped[0] >= 0.0f && first + lanes + 1 <= length && allSet (i0 == first + I8 { 0, 1, 2, 3, 4, 5, 6, 7 }))
        {
            const F8 a = load<F8> (line + first), b = load<F8> (line + first + 1);
            return a + (b - a) * (wrapped - toFloat (i0));
        }
    }
    const F8 lengthF = splat<F8> (static_cast<float> (length));
    position = wrapOnce (position, static_cast<float> (length));
    const I8 i0 = truncateToInt (position);
    const int first = i0[0];
    const I8 offset = i0 - (first + I8 { 0, 1, 2, 3, 4, 5, 6, 7 });
    // Smooth runs (delays moving by well under a sample across the lanes) inside the line need
    // no lane-by-lane check.
    if (first >= 1 && first + lanes + 2 <= length
        && (smooth || ! anySet ((position < 0.0f) | (position >= lengthF) | (offset < -1) | (offset > 1))))
    {
        const F8 w0 = load<F8> (line + first - 1), w1 = load<F8> (line + first);
        const F8 w2 = load<F8> (line + first + 1), w3 = load<F8> (line + first + 2);
        const I8 behind = offset < 0, level = offset == 0;
        const F8 a = select (behind, w0, select (level, w1, w2));
        const F8 b = select (behind, w1, select (level, w2, w3));
        return a + (b - a) * (position - toFloat (i0));
    }

    F8 result;
    for (int k = 0; k < lanes; ++k)
        result[k] = readFractional (line, length, position[k]);
    return result;
}

inline float readFractional (const std::vector<float>& line, float position) noexcept
{
    return readFractional (line.data(), static_cast<int> (line.size()), position);
}
} // namespace pelloric
