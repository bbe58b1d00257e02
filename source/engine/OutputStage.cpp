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

PELLORIC_INLINE float maxOf (F8 v) noexcept
{
    float m = v[0];
    for (int k = 1; k < lanes; ++k)
        m = std::max (m, v[k]);
    return m;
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

PELLORIC_MULTI_TARGET ChannelLevel measureLevel (const float* samples, int count) noexcept
{
    F8 peak {}, sum {};
    inEights (count, [&] (int i, int n) PELLORIC_INLINE_LAMBDA {
        const F8 x = loadPart (samples + i, n);
        peak = max (peak, abs (x));
        sum = sum + x * x;
    });
    return levelOf (peak, sum);
}

PELLORIC_MULTI_TARGET ChannelLevel takeInput (float* samples, float* dry, int count) noexcept
{
    F8 peak {}, sum {};
    inEights (count, [&] (int i, int n) PELLORIC_INLINE_LAMBDA {
        const F8 x = loadPart (samples + i, n);
        peak = max (peak, abs (x));
        sum = sum + x * x;
        storePart (dry + i, x, n);
        storePart (samples + i, onlyWhere (x - x == 0.0f, x), n);
    });
    return levelOf (peak, sum);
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
