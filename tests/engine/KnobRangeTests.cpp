// Whatever a caller hands the algorithms, they read their knobs inside 0..1.

#include "PelloricDSP.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using pelloric::PelloricDSP;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 12; // past the first fragment decisions and line wraps of short taps
constexpr float noiseLevel = 0.5f;
constexpr float inRange = 0.6f; // the knobs not under test

using Algorithm = void (PelloricDSP::*) (pelloric::AudioBlock, float, float, float) noexcept;

struct Named
{
    const char* name;
    Algorithm algorithm;
};
constexpr Named algorithms[] { { "quendle", &PelloricDSP::processQuendle },
                               { "ombrisk", &PelloricDSP::processOmbrisk },
                               { "velloway", &PelloricDSP::processVelloway } };

// Renders noise with the three knob values; every channel in one vector.
std::vector<float> render (Algorithm algorithm, int channels, const std::array<float, 3>& knobs)
{
    // A fresh engine per render, so the render with the given knobs and the one with clamped knobs
    // both start from the same prepared state.
    PelloricDSP dsp;
    dsp.prepare (rate, channels);
    // The fixed seed feeds both renders the same noise, so any difference between them can only
    // come from the knob values.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-noiseLevel, noiseLevel);
    std::vector<float> out;
    std::vector<std::vector<float>> block ((size_t) channels, std::vector<float> (blockSize));
    for (int b = 0; b < numBlocks; ++b)
    {
        // Only two channel pointers, so render supports at most two channels; the test uses 1 and
        // 2.
        std::array<float*, 2> views {};
        for (int c = 0; c < channels; ++c)
        {
            for (auto& x : block[(size_t) c])
                x = noise (rng);
            views[(size_t) c] = block[(size_t) c].data();
        }
        (dsp.*algorithm) ({ views.data(), channels, blockSize }, knobs[0], knobs[1], knobs[2]);
        // Appends block by block: with two channels the vector holds 256 left samples, then 256
        // right, then the next block.
        for (const auto& channel : block)
            out.insert (out.end(), channel.begin(), channel.end());
    }
    return out;
}
} // namespace

TEST (KnobRange, ValuesOutsideZeroToOneActAsTheNearestEnd)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float given, actsAs;
    } cases[] { { std::nanf (""), 0.0f }, { -inf, 0.0f }, { -1.0e30f, 0.0f }, { -3.0f, 0.0f },
                { 1.7f, 1.0f },           { 1.0e30f, 1.0f }, { inf, 1.0f } };

    // 3 algorithms × 2 channel counts × 3 knobs × 7 cases gives 126 comparisons, each rendering
    // twice.
    for (const auto& [name, algorithm] : algorithms)
        for (int channels : { 1, 2 })
            for (size_t knob = 0; knob < 3; ++knob)
                for (const auto& c : cases)
                {
                    SCOPED_TRACE (std::string (name) + ", " + std::to_string (channels) + " channel(s), knob "
                                  + std::to_string (knob + 1) + " = " + std::to_string (c.given));
                    // Only the knob under test leaves 0..1; the other two stay at inRange in both
                    // renders.
                    std::array<float, 3> given { inRange, inRange, inRange }, clamped = given;
                    given[knob] = c.given;
                    clamped[knob] = c.actsAs;
                    const auto out = render (algorithm, channels, given);
                    // Checks finiteness first, so a NaN or infinity stops the case before the
                    // exact comparison.
                    for (float x : out)
                        ASSERT_TRUE (std::isfinite (x));
                    // Vector equality compares every float exactly, so an out-of-range knob must
                    // give bit-for-bit the output of its nearest end.
                    EXPECT_EQ (out, render (algorithm, channels, clamped));
                }
}
