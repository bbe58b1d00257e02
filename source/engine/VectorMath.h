#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

// Vectors of the GCC/Clang vector extensions: one source that the compiler lowers to SSE2, AVX2
// or NEON. Every lane operation is the IEEE one of its type and no multiply-add is fused (the
// engine builds with -ffp-contract=off), so every width and platform gives the same bits.
namespace pelloric::simd
{
typedef float F4 __attribute__ ((vector_size (16)));
typedef float F8 __attribute__ ((vector_size (32)));
typedef std::int32_t I4 __attribute__ ((vector_size (16)));
typedef std::int32_t I8 __attribute__ ((vector_size (32)));

#define PELLORIC_INLINE inline __attribute__ ((always_inline))
// For lambdas in the loops below: one left out of line is built for the baseline target even
// inside an AVX2 clone, and an eight-lane value passed to it does not arrive intact.
#define PELLORIC_INLINE_LAMBDA __attribute__ ((always_inline))

// Flush-to-zero and denormals-are-zero for a scope, as the frame sets them. The algorithms set
// them too: a decaying tail that reaches the denormal range would otherwise cost many times its
// normal price wherever the engine runs without the frame.
class ScopedFlushDenormals
{
public:
#if defined(__SSE__)
    // Inside a host's own flushing scope, as in every block of the plug-in, the register is left alone.
    ScopedFlushDenormals() noexcept : saved (_mm_getcsr())
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved | flushBits);
    }
    ~ScopedFlushDenormals()
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // FTZ and DAZ
    unsigned int saved;
#elif defined(__aarch64__)
    ScopedFlushDenormals() noexcept
    {
        __asm__ __volatile__ ("mrs %0, fpcr" : "=r"(saved));
        __asm__ __volatile__ ("msr fpcr, %0" : : "r"(saved | flushBit));
    }
    ~ScopedFlushDenormals() { __asm__ __volatile__ ("msr fpcr, %0" : : "r"(saved)); }

private:
    static constexpr std::uint64_t flushBit = std::uint64_t { 1 } << 24; // FZ
    std::uint64_t saved;
#endif
    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};

// Loops over many lanes get AVX-512 and AVX2 builds beside the baseline one, and the loader picks
// the best at start-up (x86-64 Linux with GCC); elsewhere the baseline alone. The AVX-512 build
// keeps eight-lane vectors and gains twice the registers, masks and three-input logic on them:
// fewer spills, velloway's algorithm 12% faster, ombrisk's and quendle's 5%. Not with Clang: it
// refuses eight-lane vectors in the baseline clone ("changes the ABI"). Not under
// ThreadSanitizer: the loader runs the instrumented picker before the sanitizer has started, and
// crashes.
#if defined(__x86_64__) && defined(__linux__) && ! defined(__clang__) && defined(__GNUC__) && ! defined(__SANITIZE_THREAD__)
 #define PELLORIC_MULTI_TARGET __attribute__ ((target_clones ("arch=x86-64-v4", "avx2", "default")))
#else
 #define PELLORIC_MULTI_TARGET
#endif

template <typename V>
struct Lanes;
template <>
struct Lanes<F4>
{
    using Int = I4;
    static constexpr int count = 4;
};
template <>
struct Lanes<F8>
{
    using Int = I8;
    static constexpr int count = 8;
};

template <typename V>
PELLORIC_INLINE V load (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
PELLORIC_INLINE void store (float* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Copies `count` floats (a multiple of eight, known when compiling) as vectors. A copy of a length
// known only at run time becomes a library call or a string move, whose start costs more than a
// chunk's copy.
template <int count>
PELLORIC_INLINE void copyVectors (const float* from, float* to) noexcept
{
    constexpr int lanes = Lanes<F8>::count;
    static_assert (count % lanes == 0);
    for (int i = 0; i < count; i += lanes)
        store (to + i, load<F8> (from + i));
}

// Copies `count` floats: as vectors when it is `usual`, the length nearly every call has.
template <int usual>
PELLORIC_INLINE void copyFloats (const float* from, int count, float* to) noexcept
{
    if (count == usual)
        copyVectors<usual> (from, to);
    else
        std::copy (from, from + count, to);
}

template <typename V>
PELLORIC_INLINE typename Lanes<V>::Int splatInt (std::int32_t x) noexcept
{
    return x - typename Lanes<V>::Int {};
}

// x in every lane, through its bits: GCC builds a list of eight x's, or x - 0, lane by lane
// inside loops, but broadcasts a whole number in one instruction.
template <typename V>
PELLORIC_INLINE V splat (float x) noexcept
{
    return (V) splatInt<V> (__builtin_bit_cast (std::int32_t, x));
}

template <typename V>
PELLORIC_INLINE V bits (typename Lanes<V>::Int i) noexcept
{
    return (V) i;
}

template <typename V>
PELLORIC_INLINE typename Lanes<V>::Int bitsOf (V v) noexcept
{
    return (typename Lanes<V>::Int) v;
}

// std::min (a, b) and std::max (a, b), lane by lane.
// Where the mask lane is set, a; elsewhere b.
template <typename V>
PELLORIC_INLINE V select (typename Lanes<V>::Int mask, V a, V b) noexcept
{
    return mask ? a : b; // a blend where the target has one
}

template <typename V>
PELLORIC_INLINE V min (V a, V b) noexcept
{
    return b < a ? b : a; // the target's minimum instruction, where it has one
}

template <typename V>
PELLORIC_INLINE V max (V a, V b) noexcept
{
    return a < b ? b : a;
}

// |a|, lane by lane.
template <typename V>
PELLORIC_INLINE V abs (V a) noexcept
{
    return bits<V> (bitsOf (a) & 0x7FFFFFFF);
}

template <typename V>
PELLORIC_INLINE V onlyWhere (typename Lanes<V>::Int mask, V a) noexcept
{
    return bits<V> (bitsOf (a) & mask);
}

// x held within [lo, hi], lane by lane.
template <typename V>
PELLORIC_INLINE V clamp (V x, float lo, float hi) noexcept
{
    return min (max (x, splat<V> (lo)), splat<V> (hi));
}

// Positions no more than one length outside a line, brought into it: one step each way, as the
// scalar read's loops would take for them.
template <typename V>
PELLORIC_INLINE V wrapOnce (V position, float length) noexcept
{
    const V lengthV = splat<V> (length);
    position = position + onlyWhere (position < 0.0f, lengthV);
    return position - onlyWhere (position >= lengthV, lengthV);
}

PELLORIC_INLINE bool anySet (I4 mask) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_ps ((__m128) mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

PELLORIC_INLINE bool anySet (I8 mask) noexcept
{
    return anySet (I4 { mask[0], mask[1], mask[2], mask[3] } | I4 { mask[4], mask[5], mask[6], mask[7] });
}

// Every lane of a comparison's mask set.
PELLORIC_INLINE bool allSet (I4 mask) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_ps ((__m128) mask) == 0xF;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

PELLORIC_INLINE bool allSet (I8 mask) noexcept
{
    const I4 both = I4 { mask[0], mask[1], mask[2], mask[3] } & I4 { mask[4], mask[5], mask[6], mask[7] };
#if defined(__SSE2__)
    return _mm_movemask_ps ((__m128) both) == 0xF;
#else
    return (both[0] & both[1] & both[2] & both[3]) != 0;
#endif
}

// A lane loop the compiler turns into one vector square root (the engine builds without errno).
template <typename V>
PELLORIC_INLINE V sqrt (V a) noexcept
{
    V r;
    for (int k = 0; k < Lanes<V>::count; ++k)
        r[k] = __builtin_sqrtf (a[k]);
    return r;
}

template <typename V>
PELLORIC_INLINE typename Lanes<V>::Int truncateToInt (V a) noexcept
{
    return __builtin_convertvector (a, typename Lanes<V>::Int);
}

template <typename I>
PELLORIC_INLINE auto toFloat (I a) noexcept
{
    if constexpr (sizeof (I) == sizeof (F8))
        return __builtin_convertvector (a, F8);
    else
        return __builtin_convertvector (a, F4);
}

// tanh x = E / (E + 2) with E = expm1 (2 |x|), so small inputs lose nothing to cancellation;
// beyond |x| = 9 the result is 1 in single precision. NaN stays NaN.
template <typename V>
PELLORIC_INLINE V tanhAnywhere (V x) noexcept
{
    constexpr float saturatedFrom = 9.0f;
    constexpr float roundingShifter = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    constexpr float invLn2 = 1.44269504f;
    constexpr float ln2High = 0.693145751953125f, ln2Low = 1.42860677e-06f; // n * ln2High is exact
    constexpr std::int32_t exponentBias = 127;
    constexpr std::int32_t shifterBits = 0x4B400000;

    using I = typename Lanes<V>::Int;
    const I signBit = splatInt<V> (static_cast<std::int32_t> (0x80000000u));
    const V magnitude = bits<V> (bitsOf (x) & ~signBit);
    const V y = min (magnitude, splat<V> (saturatedFrom)) * 2.0f;

    // y = n ln2 + r with |r| <= ln2 / 2, n left in the low bits of the shifted value.
    const V shifted = y * invLn2 + roundingShifter;
    const V n = shifted - roundingShifter;
    const V r = (y - n * ln2High) - n * ln2Low;

    // expm1 (r), Taylor to r^7: below 2e-8 relative on that interval.
    V p = splat<V> (1.0f / 5040.0f);
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = (p * r) * r + r;

    // E = 2^n (1 + p) - 1, written so nothing cancels.
    const V scale = bits<V> ((bitsOf (shifted) + (exponentBias - shifterBits)) << 23);
    const V e = scale * p + (scale - 1.0f);
    const V t = e / (e + 2.0f);
    return bits<V> (bitsOf (t) | (bitsOf (x) & signBit));
}

// Below this magnitude tanh takes its odd Taylor series to x^15: it leaves out under 1.8e-7
// relative there, and its roundings add about as much.
constexpr float tanhSeriesLimit = 0.6f;

template <typename V>
PELLORIC_INLINE V tanhSeries (V x) noexcept
{
    const V x2 = x * x;
    V p = splat<V> (-929569.0f / 638512875.0f);
    p = p * x2 + 21844.0f / 6081075.0f;
    p = p * x2 + -1382.0f / 155925.0f;
    p = p * x2 + 62.0f / 2835.0f;
    p = p * x2 + -17.0f / 315.0f;
    p = p * x2 + 2.0f / 15.0f;
    p = p * x2 + -1.0f / 3.0f;
    return x * (1.0f + x2 * p); // keeps the sign of -0
}

// tanh of each lane, within 1e-6 relative of the single-precision library value (the tests
// hold it to that). Signals mostly stay small: there a short series does without the
// exponential and the division.
template <typename V>
PELLORIC_INLINE V tanh (V x) noexcept
{
    if (allSet (abs (x) < tanhSeriesLimit))
        return tanhSeries (x);
    return tanhAnywhere (x);
}

// Sines of `count` floats (in place allowed), each the float nearest the true sine: what the
// library's double-precision sine gives, rounded, on every platform. A double-precision kernel
// does the work; where its value lies too close to a rounding boundary to be sure, the library
// decides. The single-precision library sine misses this by one unit in the last place for
// about one argument in a thousand, and differs between libraries.
void sinRounded (float* values, int count) noexcept;

// The same, for `runs` runs of `runLength` (a multiple of 8) arguments each that move slowly along
// the run, as a phase does from sample to sample: each value comes from an accurate sine and
// cosine in the middle of its run. Values the run cannot reach safely take the way above.
// `monotonic` promises that the values of each run never turn back (a rising phase without a
// wrap); then only the ends of a run are checked for reach. Runs start `stride` floats apart, or
// back to back where it is 0. Each value is the same whatever run it comes in, so rows of a
// chunk shorter than a run's place may go in one call, each row a run.
void sinRoundedRuns (float* values, int runs, int runLength, bool monotonic = false, int stride = 0) noexcept;

// Sines of runs as above, each within nearSineError of the float nearest the true sine: cheap
// values for a caller that works out what it needs from both ends of that bracket and takes
// sinRounded only where the two differ. Arguments and sines do not overlap.
constexpr float nearSineError = 1.5e-7f;
// With `used` (a multiple of 8) below runLength, only the first `used` sines of each run are
// worked out; the caller promises that the arguments past them would repeat the last one, so
// they come out as the whole runs would.
void sinNearRuns (const float* arguments, float* sines, int runs, int runLength, bool monotonic = false, int used = 0) noexcept;

// Sines within 1e-6 relative of the single-precision library value (the tests hold them to
// that), from a single-precision kernel, for arguments up to 8 in magnitude; beyond, as above.
void sinClose (float* values, int count) noexcept;

// The same promise for runs of arguments as sinRoundedRuns takes them, from the cheap values above
// where those keep it. Arguments and sines do not overlap.
// `used` as for sinNearRuns.
void sinCloseRuns (const float* arguments, float* sines, int runs, int runLength, bool monotonic = false, int used = 0) noexcept;
} // namespace pelloric::simd
