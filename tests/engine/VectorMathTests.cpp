// The engine's own sine and tanh against the library, over every range the algorithms feed them.
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace pelloric::simd;

constexpr float relativeBound = 1.0e-6f;

float fromBits (std::uint32_t u)
{
    float x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

// Every `stride`-th float from 0 up to `limit`, and their negatives: all exponents, dense enough
// to land next to every rounding boundary the kernels have.
std::vector<float> floatsUpTo (float limit, std::uint32_t stride)
{
    std::vector<float> xs;
    for (std::uint32_t u = 0; u <= bitsOf (limit); u += stride)
    {
        xs.push_back (fromBits (u));
        xs.push_back (-fromBits (u));
    }
    return xs;
}

const std::vector<float> specials { 0.0f, -0.0f, 1.0e-38f, -1.0e-38f, 1.0e-45f, 3.14159274f, -3.14159274f,
                                    1.57079637f, 4.71238899f, 6.28318548f, 8.0f, 9.0f, 12.0f, 100.0f, 1.0e5f, 1.0e7f,
                                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN() };

// Relative error against the library; both NaN counts as agreement.
double relativeError (float mine, float library)
{
    if (std::isnan (library) || std::isnan (mine))
        return std::isnan (library) && std::isnan (mine) ? 0.0 : 1.0;
    if (library == 0.0f)
        return mine == 0.0f && std::signbit (mine) == std::signbit (library) ? 0.0 : 1.0;
    return std::abs (((double) mine - (double) library) / (double) library);
}

struct Range
{
    const char* what;
    float limit;
    std::uint32_t stride;
};

TEST (FastTanh, StaysWithinBoundOfTheLibrary)
{
    // The algorithms feed it anything; beyond 20 it is 1 (or NaN) either way.
    const Range ranges[] { { "every scale up to 20", 20.0f, 523 }, { "every float up to 1", 1.0f, 97 } };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (r.what);
        auto xs = floatsUpTo (r.limit, r.stride);
        xs.insert (xs.end(), specials.begin(), specials.end());
        double worst = 0.0;
        float worstAt = 0.0f;
        for (size_t i = 0; i + 8 <= xs.size(); i += 8)
        {
            const F8 y = pelloric::simd::tanh (load<F8> (&xs[i]));
            for (int k = 0; k < 8; ++k)
                if (const double e = relativeError (y[k], std::tanh (xs[i + (size_t) k])); e > worst)
                {
                    worst = e;
                    worstAt = xs[i + (size_t) k];
                }
        }
        EXPECT_LE (worst, relativeBound) << "at " << worstAt;
    }
}

TEST (FastSine, CloseStaysWithinBoundOfTheLibrary)
{
    // Pans, the warp LFO and the fragment window stay below 8; beyond, the library answers.
    const Range ranges[] { { "kernel range", 8.0f, 211 }, { "fallback range", 1.0e6f, 100003 } };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (r.what);
        auto xs = floatsUpTo (r.limit, r.stride);
        xs.insert (xs.end(), specials.begin(), specials.end());
        auto ys = xs;
        sinClose (ys.data(), (int) ys.size());
        double worst = 0.0;
        float worstAt = 0.0f;
        for (size_t i = 0; i < xs.size(); ++i)
            if (const double e = relativeError (ys[i], std::sin (xs[i])); e > worst)
            {
                worst = e;
                worstAt = xs[i];
            }
        EXPECT_LE (worst, relativeBound) << "at " << worstAt;
    }
}

TEST (FastSine, RoundedIsTheNearestFloatEverywhere)
{
    // Phases and their multiples stay below 12; well beyond, and odd counts, still exact.
    const Range ranges[] { { "phase range", 12.0f, 61 }, { "far out", 1.0e7f, 40009 } };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (r.what);
        auto xs = floatsUpTo (r.limit, r.stride);
        xs.insert (xs.end(), specials.begin(), specials.end());
        auto ys = xs;
        sinRounded (ys.data(), (int) ys.size() - 3);
        size_t mismatches = 0;
        float firstAt = 0.0f;
        double worst = 0.0;
        for (size_t i = 0; i + 3 < xs.size(); ++i)
        {
            const auto nearest = (float) std::sin ((double) xs[i]);
            if (bitsOf (ys[i]) != bitsOf (nearest) && ! (std::isnan (ys[i]) && std::isnan (nearest)) && mismatches++ == 0)
                firstAt = xs[i];
            worst = std::max (worst, relativeError (ys[i], std::sin (xs[i])));
        }
        EXPECT_EQ (mismatches, 0u) << "first at " << firstAt;
        // One unit in the last place at most from the single-precision library sine.
        EXPECT_LE (worst, relativeBound);
    }
}
} // namespace

namespace
{
// Runs of phase-like arguments: steps as at high and low sample rates, wraps, zero crossings.
struct RunCase
{
    const char* what;
    float start, step;
    int wrapEvery;      // a jump of -2 pi after this many samples; 0 for none
    float gap = 0.0f;   // a jump between runs
};
const RunCase runCases[] {
    { "slow phase from zero", 0.0f, 2.3e-5f, 0 },
    { "slow phase across pi", 3.1414f, 3.1e-6f, 0 },
    { "scaled phase across 3 pi", 9.4247f, 1.7e-5f, 0 },
    { "steps at the edge of reach", 0.5f, 1.2e-4f, 0 },
    { "fast steps, beyond the run's reach", 1.0f, 4.0e-4f, 0 },
    { "wrap inside the run", 6.2830f, 4.1e-5f, 5 },
    { "negative arguments", -2.0f, -3.3e-5f, 0 },
    { "anchors across the phase range", 0.0f, 9.0e-5f, 0, 0.61f },
};
// The lengths the engine uses, and one the kernels take the general way.
constexpr int runLengths[] { 32, 64, 24 };
constexpr int runs = 20;

std::vector<float> runArguments (const RunCase& k, int runLength)
{
    constexpr float twoPi = 6.2831855f;
    std::vector<float> xs;
    float a = k.start;
    for (int r = 0; r < runs; ++r)
    {
        for (int j = 0; j < runLength; ++j)
        {
            xs.push_back (a);
            a += k.step * (float) (1 + r % 3);
            if (k.wrapEvery > 0 && (j + 1) % (runLength / 2 + k.wrapEvery) == 0)
                a -= twoPi;
        }
        a += k.gap;
    }
    return xs;
}

// Each of the run functions keeps its promise on every case, whether or not the runs are declared
// monotonic (which only runs that never turn back may be).
TEST (FastSine, RunsKeepTheirPromises)
{
    for (const auto& k : runCases)
    {
        SCOPED_TRACE (k.what);
        for (const int length : runLengths)
        {
            SCOPED_TRACE (length);
            const auto xs = runArguments (k, length);
            for (const bool monotonic : { false, k.wrapEvery == 0 })
            {
                SCOPED_TRACE (monotonic ? "declared monotonic" : "checked lane by lane");
                auto rounded = xs;
                std::vector<float> near (xs.size()), close (xs.size());
                sinRoundedRuns (rounded.data(), runs, length, monotonic);
                sinNearRuns (xs.data(), near.data(), runs, length, monotonic);
                sinCloseRuns (xs.data(), close.data(), runs, length, monotonic);
                size_t mismatches = 0;
                double worstNear = 0.0, worstClose = 0.0;
                for (size_t i = 0; i < xs.size(); ++i)
                {
                    const auto nearest = (float) std::sin ((double) xs[i]);
                    mismatches += bitsOf (rounded[i]) != bitsOf (nearest);
                    worstNear = std::max (worstNear, std::abs ((double) near[i] - (double) nearest));
                    worstClose = std::max (worstClose, relativeError (close[i], std::sin (xs[i])));
                }
                EXPECT_EQ (mismatches, 0u);
                EXPECT_LE (worstNear, (double) nearSineError);
                EXPECT_LE (worstClose, relativeBound);
            }
        }
    }
}

// A short chunk pads its rows with copies of the last used argument and asks only for the used
// sines: those must be, bit for bit, what the whole padded runs give.
TEST (FastSine, UsedPartsOfRunsMatchTheWholeRuns)
{
    for (const auto& k : runCases)
    {
        SCOPED_TRACE (k.what);
        for (const int length : { 32, 64 })
            for (int used = 8; used < length; used += 8)
            {
                SCOPED_TRACE (used);
                auto xs = runArguments (k, length);
                for (int r = 0; r < runs; ++r)
                    std::fill (xs.begin() + r * length + used, xs.begin() + (r + 1) * length, xs[(size_t) (r * length + used - 1)]);
                for (const bool monotonic : { false, k.wrapEvery == 0 })
                {
                    std::vector<float> near (xs.size()), close (xs.size()), nearPart (xs.size()), closePart (xs.size());
                    sinNearRuns (xs.data(), near.data(), runs, length, monotonic);
                    sinCloseRuns (xs.data(), close.data(), runs, length, monotonic);
                    sinNearRuns (xs.data(), nearPart.data(), runs, length, monotonic, used);
                    sinCloseRuns (xs.data(), closePart.data(), runs, length, monotonic, used);
                    size_t differing = 0;
                    for (int r = 0; r < runs; ++r)
                        for (int i = r * length; i < r * length + used; ++i)
                            differing += (bitsOf (near[(size_t) i]) != bitsOf (nearPart[(size_t) i]))
                                         + (bitsOf (close[(size_t) i]) != bitsOf (closePart[(size_t) i]));
                    EXPECT_EQ (differing, 0u) << (monotonic ? "declared monotonic" : "checked lane by lane");
                }
            }
    }
}

// Rows of a chunk sit a whole row apart while their used parts are shorter: the rounded sines of
// runs so spaced must be those of the same runs back to back, and what lies between them stays.
TEST (FastSine, SpacedRunsMatchRunsBackToBack)
{
    constexpr float untouched = 123.0f;
    for (const auto& k : runCases)
    {
        SCOPED_TRACE (k.what);
        for (const int length : { 32, 24 })
        {
            const int stride = 2 * length;
            const auto packed = runArguments (k, length);
            std::vector<float> spaced ((size_t) (runs * stride), untouched);
            for (int r = 0; r < runs; ++r)
                std::copy_n (packed.begin() + r * length, length, spaced.begin() + r * stride);
            auto expected = packed;
            const bool monotonic = k.wrapEvery == 0;
            sinRoundedRuns (expected.data(), runs, length, monotonic);
            sinRoundedRuns (spaced.data(), runs, length, monotonic, stride);
            size_t differing = 0, moved = 0;
            for (int r = 0; r < runs; ++r)
                for (int i = 0; i < stride; ++i)
                {
                    const float value = spaced[(size_t) (r * stride + i)];
                    if (i < length)
                        differing += bitsOf (value) != bitsOf (expected[(size_t) (r * length + i)]);
                    else
                        moved += value != untouched;
                }
            EXPECT_EQ (differing, 0u) << length;
            EXPECT_EQ (moved, 0u) << length;
        }
    }
}

// Arguments no run can reach: non-finite values and values far out keep each promise too.
TEST (FastSine, RunsHandOnWhatTheyCannotReach)
{
    constexpr int runLength = 32;
    std::vector<float> xs (runLength, 0.25f);
    xs[3] = std::numeric_limits<float>::quiet_NaN();
    xs[9] = std::numeric_limits<float>::infinity();
    xs[16] = 1.0e7f; // the anchor
    xs[20] = -0.0f;
    auto rounded = xs;
    std::vector<float> near (xs.size()), close (xs.size());
    sinRoundedRuns (rounded.data(), 1, runLength);
    sinNearRuns (xs.data(), near.data(), 1, runLength);
    sinCloseRuns (xs.data(), close.data(), 1, runLength);
    for (size_t i = 0; i < xs.size(); ++i)
    {
        SCOPED_TRACE (xs[i]);
        const auto nearest = (float) std::sin ((double) xs[i]);
        if (std::isnan (nearest))
        {
            EXPECT_TRUE (std::isnan (rounded[i]) && std::isnan (near[i]) && std::isnan (close[i]));
            continue;
        }
        EXPECT_EQ (bitsOf (rounded[i]), bitsOf (nearest));
        EXPECT_LE (std::abs ((double) near[i] - (double) nearest), (double) nearSineError);
        EXPECT_LE (relativeError (close[i], std::sin (xs[i])), relativeBound);
    }
}
} // namespace
