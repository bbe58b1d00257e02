#include "OutputStage.h"

#include "VectorMath.h"

#include <algorithm>

namespace pelloric
{
namespace
{
using namespace simd;

constexpr int lanes = 8;

// Whole vectors straight from the buffers; a short tail through a zero-padded copy.
template <typename Body>
PELLORIC_INLINE void inEights (int count, Body&& body) noexcept
{
    int i = 0;
    for (; i + lanes <= count; i += lanes)
        body (i, lanes);
    if (i < count)
        body (i, count - i);
}

PELLORIC_INLINE F8 loadPart (const float* p, int n) noexcept
{
    if (n == lanes)
        return load<F8> (p);
    float padded[lanes] {};
    std::copy (p, p + n, padded);
    return load<F8> (padded);
}

PELLORIC_INLINE void storePart (float* p, F8 v, int n) noexcept
{
    if (n == lanes)
        return store (p, v);
    float padded[lanes];
    store (padded, v);
    std::copy (padded, padded + n, p);
}

// The lanes hold magnitudes, never NaN or -0, so any order finds the same largest: halving the
// vector keeps the chain short, and at short blocks the safety gain waits on it.
PELLORIC_INLINE float maxOf (F8 v) noexcept
{
    const F4 four = max (F4 { v[0], v[1], v[2], v[3] }, F4 { v[4], v[5], v[6], v[7] });
    const F4 two = max (four, F4 { four[2], four[3], four[0], four[1] });
    return std::max (two[0], two[1]);
}
} // namespace

namespace
{
PELLORIC_INLINE ChannelLevel levelOf (F8 peak, F8 sum) noexcept
{
    const F4 half = F4 { sum[0], sum[1], sum[2], sum[3] } + F4 { sum[4], sum[5], sum[6], sum[7] };
    return { maxOf (peak), (half[0] + half[2]) + (half[1] + half[3]) };
}
} // namespace

namespace
{
// The level of each of `channels` channels, and with `take` their dry copies and cleaning, in one
// pass: the channels' chains of additions run side by side instead of one after the other.
template <int channels, bool take, typename Sample>
PELLORIC_INLINE void levelsOf (Sample* const* samples, float* const* dry, int count, ChannelLevel* levels) noexcept
{
    F8 peak[channels] {}, sum[channels] {};
    inEights (count, [&] (int i, int n) PELLORIC_INLINE_LAMBDA {
        for (int c = 0; c < channels; ++c)
        {
            const F8 x = loadPart (samples[c] + i, n);
            peak[c] = max (peak[c], abs (x));
            sum[c] = sum[c] + x * x;
            if constexpr (take)
            {
                storePart (dry[c] + i, x, n);
                storePart (samples[c] + i, onlyWhere (x - x == 0.0f, x), n);
            }
        }
    });
    for (int c = 0; c < channels; ++c)
        levels[c] = levelOf (peak[c], sum[c]);
}

template <bool take, typename Sample>
PELLORIC_INLINE void levelsOfChannels (Sample* const* samples, float* const* dry, int numChannels, int count, ChannelLevel* levels) noexcept
{
    static_assert (maxShapedAtOnce == 2, "one pass takes one channel or two");
    if (numChannels >= 2)
        levelsOf<2, take> (samples, dry, count, levels);
    else if (numChannels == 1)
        levelsOf<1, take> (samples, dry, count, levels);
}
} // namespace

PELLORIC_MULTI_TARGET void measureLevels (const float* const* channels, int numChannels, int count, ChannelLevel* levels) noexcept
{
    levelsOfChannels<false> (channels, nullptr, numChannels, count, levels);
}

PELLORIC_MULTI_TARGET void takeInputs (float* const* samples, float* const* dry, int numChannels, int count, ChannelLevel* levels) noexcept
{
    levelsOfChannels<true> (samples, dry, numChannels, count, levels);
}

ChannelLevel measureLevel (const float* samples, int count) noexcept
{
    ChannelLevel level;
    measureLevels (&samples, 1, count, &level);
    return level;
}

ChannelLevel takeInput (float* samples, float* dry, int count) noexcept
{
    ChannelLevel level;
    takeInputs (&samples, &dry, 1, count, &level);
    return level;
}

PELLORIC_MULTI_TARGET void zeroNonFinite (float* samples, int count) noexcept
{
    inEights (count, [&] (int i, int n) PELLORIC_INLINE_LAMBDA {
        const F8 x = loadPart (samples + i, n);
        // x - x is 0 for a finite x and NaN otherwise.
        storePart (samples + i, onlyWhere (x - x == 0.0f, x), n);
    });
}

namespace
{
// The crossfade with the dry input and the knee, eight samples of one channel, stored in place.
PELLORIC_INLINE F8 shapeEight (float* processed, const float* dry, int i, int n, F8 g, F8 s) noexcept
{
    const F8 d = loadPart (dry + i, n);
    const F8 y = tanh (loadPart (processed + i, n) * g * saturationDrive) / saturationNorm;
    F8 o = d + (y - d) * s;

    const F8 magnitude = abs (o);
    const I8 above = magnitude > kneeStart;
    if (anySet (above))
    {
        const F8 shaped = kneeStart + kneeWidth * tanh ((magnitude - kneeStart) / kneeWidth);
        o = select (above, bits<F8> (bitsOf (shaped) | (bitsOf (o) & static_cast<std::int32_t> (0x80000000u))), o);
    }
    storePart (processed + i, o, n);
    return o;
}

// Over the samples of a block from `offset`: the gain ramp and the crossfade values of each eight.
template <typename Body>
PELLORIC_INLINE void rampedEights (int count, int offset, int blockLength, float gainStart, float gainEnd, const float* fade, Body&& body) noexcept
{
    const F8 index { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    const auto last = static_cast<float> (blockLength - 1);
    inEights (count, [&] (int i, int n) PELLORIC_INLINE_LAMBDA {
        const F8 t = blockLength == 1 ? splat<F8> (1.0f) : (index + static_cast<float> (offset + i)) / last;
        const F8 g = gainStart + t * (gainEnd - gainStart);
        const F8 s = fade == nullptr ? splat<F8> (1.0f) : loadPart (fade + i, n);
        body (i, n, g, s);
    });
}
} // namespace

PELLORIC_MULTI_TARGET float shapeChannel (float* processed, const float* dry, int count, int offset, int blockLength,
                                          float gainStart, float gainEnd, const float* fade) noexcept
{
    F8 peak {};
    rampedEights (count, offset, blockLength, gainStart, gainEnd, fade, [&] (int i, int n, F8 g, F8 s) PELLORIC_INLINE_LAMBDA {
        peak = max (peak, abs (shapeEight (processed, dry, i, n, g, s)));
    });
    return maxOf (peak);
}

PELLORIC_MULTI_TARGET void shapeChannels (float* const* processed, const float* const* dry, int numChannels, int count, int offset,
                                          int blockLength, float gainStart, float gainEnd, const float* fade, float* peaks) noexcept
{
    numChannels = std::clamp (numChannels, 0, maxShapedAtOnce);
    F8 peak[maxShapedAtOnce] {};
    rampedEights (count, offset, blockLength, gainStart, gainEnd, fade, [&] (int i, int n, F8 g, F8 s) PELLORIC_INLINE_LAMBDA {
        for (int c = 0; c < numChannels; ++c)
            peak[c] = max (peak[c], abs (shapeEight (processed[c], dry[c], i, n, g, s)));
    });
    for (int c = 0; c < numChannels; ++c)
        peaks[c] = maxOf (peak[c]);
}
} // namespace pelloric
