#include "VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pelloric::simd
{
namespace
{
typedef double D4 __attribute__ ((vector_size (32)));
typedef std::int64_t L4 __attribute__ ((vector_size (32)));

// Adding 1.5 * 2^52 (2^23 for floats) rounds to an integer and leaves it, parity included, in
// the low bits.
constexpr double roundShifter = 0x1.8p52;
constexpr float roundShifterF = 0x1.8p23f;

// pi in three parts; n times either of the first two is exact for any n the kernels meet.
constexpr double piA = 0x1.921fb54400000p+1, piB = 0x1.0b4611a600000p-33, piC = 0x1.3198a2e037073p-68;
constexpr float piAF = 3.140625f, piBF = 9.67502593994140625e-4f, piCF = 1.509957990978376432e-7f;
constexpr double invPi = 0.318309886183790671538;

// Taylor coefficients of sin r for |r| <= pi/2: to r^15 in double (truncation below 7e-12
// relative), to r^11 in single (below 6e-8).
constexpr double c3 = -1.0 / 6.0, c5 = 1.0 / 120.0, c7 = -1.0 / 5040.0, c9 = 1.0 / 362880.0;
constexpr double c11 = -1.0 / 39916800.0, c13 = 1.0 / 6227020800.0, c15 = -1.0 / 1307674368000.0;

// Outside these ranges the library answers: for the double-precision kernel, NaN too.
constexpr float smallestFast = 1.0e-30f;
constexpr float largestFast = 1.0e5f;
constexpr float largestSingle = 8.0f;

// How close, relative to the result, the double kernel's value may come to a float rounding
// boundary before its own error could put it on the wrong side: there the library decides.
constexpr double roundingMargin = 2.0e-11;

// The float nearest sin x, from the library's double-precision sine.
float nearest (float x) noexcept { return static_cast<float> (std::sin (static_cast<double> (x))); }

PELLORIC_INLINE F8 kernel (F8 x) noexcept
{
    const F8 t = x * static_cast<float> (invPi) + roundShifterF;
    const F8 n = t - roundShifterF;
    const F8 r = ((x - n * piAF) - n * piBF) - n * piCF;
    const F8 r2 = r * r;
    F8 p = splat<F8> (static_cast<float> (c11));
    p = p * r2 + static_cast<float> (c9);
    p = p * r2 + static_cast<float> (c7);
    p = p * r2 + static_cast<float> (c5);
    p = p * r2 + static_cast<float> (c3);
    const F8 y = r + (r * r2) * p;
    return bits<F8> (bitsOf (y) ^ (bitsOf (t) << 31));
}

// Sines of N vectors of doubles in place: x = n pi + r, then the odd series of sin r with the given
// coefficients (the highest power's first). The chains of the vectors run side by side.
template <int N, size_t terms>
PELLORIC_INLINE void sinesSideBySide (D4 (&x)[N], const std::array<double, terms>& coefficients) noexcept
{
    D4 t[N], r[N], r2[N], p[N];
    for (int v = 0; v < N; ++v)
    {
        t[v] = x[v] * invPi + roundShifter;
        const D4 n = t[v] - roundShifter;
        r[v] = ((x[v] - n * piA) - n * piB) - n * piC;
        r2[v] = r[v] * r[v];
        p[v] = coefficients[0] - D4 {};
    }
    for (size_t k = 1; k < terms; ++k)
        for (int v = 0; v < N; ++v)
            p[v] = p[v] * r2[v] + coefficients[k];
    for (int v = 0; v < N; ++v)
    {
        const D4 y = r[v] + (r[v] * r2[v]) * p[v];
        x[v] = (D4) ((L4) y ^ ((L4) t[v] << 63)); // sin (x) = (-1)^n sin (r)
    }
}

// To r^15 (7e-12 relative) and to r^23 (about an ulp of a double).
constexpr std::array<double, 7> quickTerms { c15, c13, c11, c9, c7, c5, c3 };
constexpr std::array<double, 11> accurateTerms { -1.0 / 25852016738884976640000.0, 1.0 / 51090942171709440000.0,
                                                 -1.0 / 121645100408832000.0, 1.0 / 355687428096000.0,
                                                 c15, c13, c11, c9, c7, c5, c3 };

// Halves of eight lanes and back, in registers where the compiler has the shuffle for it.
#if defined(__clang__) || __GNUC__ >= 12
PELLORIC_INLINE F4 lowHalf (F8 v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
PELLORIC_INLINE F4 highHalf (F8 v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }
PELLORIC_INLINE F8 joined (F4 l, F4 h) noexcept { return __builtin_shufflevector (l, h, 0, 1, 2, 3, 4, 5, 6, 7); }
#else
PELLORIC_INLINE F4 lowHalf (F8 v) noexcept { return F4 { v[0], v[1], v[2], v[3] }; }
PELLORIC_INLINE F4 highHalf (F8 v) noexcept { return F4 { v[4], v[5], v[6], v[7] }; }
PELLORIC_INLINE F8 joined (F4 l, F4 h) noexcept { return F8 { l[0], l[1], l[2], l[3], h[0], h[1], h[2], h[3] }; }
#endif

// Floats from two vectors of doubles.
PELLORIC_INLINE F8 toFloats (D4 low, D4 high) noexcept
{
    return joined (__builtin_convertvector (low, F4), __builtin_convertvector (high, F4));
}

template <bool rounded>
PELLORIC_INLINE void sinEight (float* values) noexcept
{
    const F8 x = load<F8> (values);
    const F8 m = abs (x);
    // The single-precision kernel keeps tiny arguments as they are and NaN as NaN, but loses the
    // sign of -0; its reduction limits its range. The double one hands tiny and non-finite
    // arguments on as well.
    I8 unsure = rounded ? (m < smallestFast) | (m > largestFast) | (m != m) : (m > largestSingle) | (m == 0.0f);
    F8 result;
    if (rounded)
    {
        D4 y[2] { __builtin_convertvector (lowHalf (x), D4), __builtin_convertvector (highHalf (x), D4) };
        sinesSideBySide (y, quickTerms);
        result = toFloats (y[0] * (1.0 - roundingMargin), y[1] * (1.0 - roundingMargin));
        unsure |= result != toFloats (y[0] * (1.0 + roundingMargin), y[1] * (1.0 + roundingMargin));
    }
    else
    {
        result = kernel (x);
    }
    if (anySet (unsure))
        for (int k = 0; k < 8; ++k)
            if (unsure[k] != 0)
                result[k] = nearest (x[k]);
    store (values, result);
}

template <bool rounded>
PELLORIC_INLINE void sinLanes (float* values, int count) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        sinEight<rounded> (values + i);
    if (i < count)
    {
        float tail[8] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
        std::copy (values + i, values + count, tail);
        sinEight<rounded> (tail);
        std::copy (tail, tail + (count - i), values + i);
    }
}
// Near an anchor a0 with sine S and cosine C, sin (a0 + e) = S + C e - S e^2/2 - C e^3/6 + S e^4/24
// + ... Within this distance the terms left out add under 3e-16; with the sums the result stays
// within 1e-15 of the true value, which is within the rounding margin for any result of at least
// this size. The anchor sits mid-run, so a run may move twice this far.
constexpr double runReach = 0.0025;
constexpr double smallestRunResult = 1.0e-4;
constexpr double halfPi = 1.5707963267948966192;
// The distance checked, in single precision; it errs on the safe side.
constexpr float runReachChecked = static_cast<float> (runReach * 0.8);

// One run from its anchor's sine and cosine. With `checkEach`, every value's distance from the
// anchor is checked; without, the caller has found all of them within reach. Four lanes at a
// time: broadcasts to wider double vectors than the target's go through memory.
template <bool checkEach>
PELLORIC_INLINE void sinRunFromAnchor (float* run, int runLength, float anchor, double s0, double c0) noexcept
{
    // The Taylor series of sin about the anchor, to the fourth power.
    const double h2 = s0 * (-1.0 / 2.0), h3 = c0 * (-1.0 / 6.0), h4 = s0 * (1.0 / 24.0);
    for (int i = 0; i < runLength; i += 4)
    {
        const F4 x = load<F4> (run + i);
        const D4 e = __builtin_convertvector (x, D4) - static_cast<double> (anchor);
        const D4 y = s0 + e * (c0 + e * (h2 + e * (h3 + e * h4)));
        const F4 result = __builtin_convertvector (y * (1.0 - roundingMargin), F4);
        // The checks run in single precision: double comparisons would not stay vectors on
        // every target.
        I4 unsure = (abs (result) < static_cast<float> (smallestRunResult))
                    | (result != __builtin_convertvector (y * (1.0 + roundingMargin), F4));
        if constexpr (checkEach)
            unsure |= abs (x - anchor) > runReachChecked;
        store (run + i, result);
        if (anySet (unsure))
            for (int k = 0; k < 4; ++k)
                if (unsure[k] != 0)
                    run[i + k] = nearest (x[k]);
    }
}

// Near an anchor, sin (a0 + e) = S + C e - S e^2/2 in single precision, with S and C the rounded
// sine and cosine of the anchor. Within the checked reach the series leaves out under 1.4e-9 and
// the roundings between S and the result under 5e-10; with those of S and of the result, the
// value stays within 9.2e-8 of the true sine (so within 1.22e-7 of the float nearest it: inside
// nearSineError), and for results of at least closeSmallest within 3.2e-7 relative (so within
// 4.4e-7 of the single-precision library value).
constexpr float closeSmallest = 0.01f;

// `relative` asks for the close sines' promise: smaller results, and values out of reach, take the
// single-precision kernel. Otherwise values out of reach take the rounded sine.
template <bool checkEach, bool relative>
PELLORIC_INLINE void sinNearFromAnchor (const float* x, float* y, int runLength, float anchor, float s0, float c0) noexcept
{
    const float h2 = -0.5f * s0;
    const auto unsureOf = [] (F8 e, F8 result) {
        I8 unsure {};
        // NaN is out of reach too.
        if constexpr (checkEach)
            unsure |= ~(abs (e) <= runReachChecked);
        if constexpr (relative)
            unsure |= ~(abs (result) >= closeSmallest);
        return unsure;
    };
    I8 anyUnsure {};
    for (int i = 0; i < runLength; i += 8)
    {
        const F8 e = load<F8> (x + i) - anchor;
        const F8 result = s0 + e * (c0 + e * h2);
        store (y + i, result);
        if constexpr (checkEach || relative)
            anyUnsure |= unsureOf (e, result);
    }
    // One check for the run; lanes it finds unsure are rare and worked out again.
    if ((checkEach || relative) && anySet (anyUnsure))
        for (int i = 0; i < runLength; i += 8)
        {
            const F8 arguments = load<F8> (x + i);
            const F8 e = arguments - anchor;
            const I8 unsure = unsureOf (e, s0 + e * (c0 + e * h2));
            if (anySet (unsure))
            {
                alignas (32) float redo[8];
                store (redo, arguments);
                sinLanes<! relative> (redo, 8);
                for (int k = 0; k < 8; ++k)
                    if (unsure[k] != 0)
                        y[i + k] = redo[k];
            }
        }
}

// Runs take their anchors eight at a time: the sines and cosines of the middle values of runs
// first to first + count - 1.
constexpr int anchorsAtOnce = 8;
struct Anchors
{
    double sines[anchorsAtOnce], cosines[anchorsAtOnce];
};

// The middle of a run, or its last used value when the rest would repeat that one.
PELLORIC_INLINE int anchorIndex (int runLength, int used) noexcept { return std::min (runLength / 2, used - 1); }

// Runs start `stride` floats apart.
template <size_t terms>
PELLORIC_INLINE Anchors anchorsOf (const float* values, int first, int count, int runLength, int stride,
                                   const std::array<double, terms>& coefficients, int used) noexcept
{
    // Built in registers: lane stores to memory and a vector load after them would stall.
    const int at = anchorIndex (runLength, used);
    const auto middle = [&] (int r) { return static_cast<double> (values[(first + std::min (r, count - 1)) * stride + at]); };
    Anchors a;
    if (count <= 2)
    {
        // Two runs or one: their sines and cosines share one vector.
        D4 v[1] { { middle (0), middle (1), middle (0) + halfPi, middle (1) + halfPi } };
        sinesSideBySide (v, coefficients);
        a.sines[0] = v[0][0];
        a.sines[1] = v[0][1];
        a.cosines[0] = v[0][2];
        a.cosines[1] = v[0][3];
        return a;
    }
    const D4 low { middle (0), middle (1), middle (2), middle (3) }, high { middle (4), middle (5), middle (6), middle (7) };
    D4 v[4] { low, high, low + halfPi, high + halfPi };
    sinesSideBySide (v, coefficients);
    for (int r = 0; r < anchorsAtOnce; ++r)
    {
        a.sines[r] = v[r / 4][r % 4];
        a.cosines[r] = v[2 + r / 4][r % 4];
    }
    return a;
}

// A monotonic run lies between its ends: when both are within reach, all of it is.
PELLORIC_INLINE bool endsWithinReach (const float* run, int runLength, float anchor) noexcept
{
    return std::abs (run[0] - anchor) <= runReachChecked && std::abs (run[runLength - 1] - anchor) <= runReachChecked;
}

// A fixed length of 0 takes runLength.
template <int fixedLength>
PELLORIC_INLINE void roundedRuns (float* values, int runs, int runLength, bool monotonic, int stride) noexcept
{
    const int length = fixedLength > 0 ? fixedLength : runLength;
    for (int first = 0; first < runs; first += anchorsAtOnce)
    {
        const int count = std::min (anchorsAtOnce, runs - first);
        const Anchors anchors = anchorsOf (values, first, count, length, stride, accurateTerms, length);
        for (int r = 0; r < count; ++r)
        {
            float* const run = values + (first + r) * stride;
            const float anchor = run[length / 2];
            const float m = std::abs (anchor);
            if (! (m >= smallestFast && m <= largestFast))
                sinLanes<true> (run, length);
            else if (monotonic && endsWithinReach (run, length, anchor))
                sinRunFromAnchor<false> (run, length, anchor, anchors.sines[r], anchors.cosines[r]);
            else
                sinRunFromAnchor<true> (run, length, anchor, anchors.sines[r], anchors.cosines[r]);
        }
    }
}

// Groups of eight rising runs, each within reach of its anchor at `at`, from one set of anchors;
// false, with nothing done, where any run is not.
template <int groups, bool relative>
PELLORIC_INLINE bool nearRunsTogether (const float* arguments, float* sines, int length, int wanted, int at) noexcept
{
    const auto column = [&] (int group, int index) PELLORIC_INLINE_LAMBDA {
        F8 v;
        for (int r = 0; r < anchorsAtOnce; ++r)
            v[r] = arguments[(group * anchorsAtOnce + r) * length + index];
        return v;
    };
    F8 anchor[groups];
    I8 near = ~I8 {};
    for (int g = 0; g < groups; ++g)
    {
        anchor[g] = column (g, at);
        near &= (abs (anchor[g]) <= largestFast) & (abs (column (g, 0) - anchor[g]) <= runReachChecked)
                & (abs (column (g, wanted - 1) - anchor[g]) <= runReachChecked);
    }
    if (! allSet (near))
        return false;
    D4 v[4 * groups];
    for (int g = 0; g < groups; ++g)
    {
        v[2 * g] = __builtin_convertvector (lowHalf (anchor[g]), D4);
        v[2 * g + 1] = __builtin_convertvector (highHalf (anchor[g]), D4);
        v[2 * groups + 2 * g] = v[2 * g] + halfPi;
        v[2 * groups + 2 * g + 1] = v[2 * g + 1] + halfPi;
    }
    sinesSideBySide (v, quickTerms);
    for (int g = 0; g < groups; ++g)
    {
        const F8 s0 = toFloats (v[2 * g], v[2 * g + 1]), c0 = toFloats (v[2 * groups + 2 * g], v[2 * groups + 2 * g + 1]);
        for (int r = 0; r < anchorsAtOnce; ++r)
        {
            const int row = g * anchorsAtOnce + r;
            sinNearFromAnchor<false, relative> (arguments + row * length, sines + row * length, wanted, anchor[g][r], s0[r], c0[r]);
        }
    }
    return true;
}

// Fixed lengths of 0 take runLength and used.
template <int fixedLength, int fixedUsed, bool relative>
PELLORIC_INLINE void nearRuns (const float* arguments, float* sines, int runs, int runLength, bool monotonic, int used) noexcept
{
    const int length = fixedLength > 0 ? fixedLength : runLength;
    const int wanted = fixedUsed > 0 ? fixedUsed : used;
    const int at = anchorIndex (length, wanted);
    // The anchors' own error (7e-12) vanishes in their rounding to floats.
    for (int first = 0; first < runs; first += anchorsAtOnce)
    {
        // Rising runs within reach of their anchors, the usual case, are found so eight or
        // sixteen together and go without a check of their own. Sixteen anchors side by side
        // take little longer than eight: their chains of multiplications overlap.
        if (monotonic && runs - first >= anchorsAtOnce)
        {
            const float* const rows = arguments + first * length;
            if (runs - first >= 2 * anchorsAtOnce && nearRunsTogether<2, relative> (rows, sines + first * length, length, wanted, at))
            {
                first += anchorsAtOnce;
                continue;
            }
            if (nearRunsTogether<1, relative> (rows, sines + first * length, length, wanted, at))
                continue;
        }
        const int count = std::min (anchorsAtOnce, runs - first);
        const Anchors anchors = anchorsOf (arguments, first, count, length, length, quickTerms, wanted);
        for (int r = 0; r < count; ++r)
        {
            const float* const run = arguments + (first + r) * length;
            float* const out = sines + (first + r) * length;
            const float anchor = run[at];
            const auto s0 = static_cast<float> (anchors.sines[r]), c0 = static_cast<float> (anchors.cosines[r]);
            if (! (std::abs (anchor) <= largestFast))
            {
                std::copy (run, run + wanted, out);
                sinLanes<! relative> (out, wanted);
            }
            else if (monotonic && endsWithinReach (run, wanted, anchor))
                sinNearFromAnchor<false, relative> (run, out, wanted, anchor, s0, c0);
            else
                sinNearFromAnchor<true, relative> (run, out, wanted, anchor, s0, c0);
        }
    }
}

template <bool relative>
PELLORIC_INLINE void nearRunsOfLength (const float* arguments, float* sines, int runs, int runLength, bool monotonic, int used) noexcept
{
    if (used <= 0 || used > runLength)
        used = runLength;
    // The usual lengths get loops the compiler unrolls.
    if (runLength == 32 && used == 32)
        return nearRuns<32, 32, relative> (arguments, sines, runs, runLength, monotonic, used);
    if (runLength == 64 && used == 64)
        return nearRuns<64, 64, relative> (arguments, sines, runs, runLength, monotonic, used);
    if (runLength == 64 && used == 32)
        return nearRuns<64, 32, relative> (arguments, sines, runs, runLength, monotonic, used);
    return nearRuns<0, 0, relative> (arguments, sines, runs, runLength, monotonic, used);
}

} // namespace

PELLORIC_MULTI_TARGET void sinRoundedRuns (float* values, int runs, int runLength, bool monotonic, int stride) noexcept
{
    if (stride <= 0)
        stride = runLength;
    // The usual lengths get loops the compiler unrolls.
    switch (runLength)
    {
        case 32: return roundedRuns<32> (values, runs, runLength, monotonic, stride);
        case 64: return roundedRuns<64> (values, runs, runLength, monotonic, stride);
        default: return roundedRuns<0> (values, runs, runLength, monotonic, stride);
    }
}

PELLORIC_MULTI_TARGET void sinNearRuns (const float* arguments, float* sines, int runs, int runLength, bool monotonic, int used) noexcept
{
    nearRunsOfLength<false> (arguments, sines, runs, runLength, monotonic, used);
}

PELLORIC_MULTI_TARGET void sinCloseRuns (const float* arguments, float* sines, int runs, int runLength, bool monotonic, int used) noexcept
{
    nearRunsOfLength<true> (arguments, sines, runs, runLength, monotonic, used);
}

PELLORIC_MULTI_TARGET void sinRounded (float* values, int count) noexcept { sinLanes<true> (values, count); }
PELLORIC_MULTI_TARGET void sinClose (float* values, int count) noexcept { sinLanes<false> (values, count); }
} // namespace pelloric::simd
