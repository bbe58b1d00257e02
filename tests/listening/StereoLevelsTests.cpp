/*
 * Checks that computeStereoLevels splits a stereo pair into windows and gives each window the RMS
 * level in dB of left, right, mid and side, with silence at levelFloorDb. Mid and side are half
 * the sum and half the difference, so the cases show how width moves level between them. A second
 * test checks the window count, the window length it reports, and that each window follows the
 * signal's level.
 */
#include "StereoLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using listening::computeStereoLevels;
using listening::levelFloorDb;

namespace
{
constexpr double rate = 48000.0;
constexpr double window = 0.05;
constexpr double pi = 3.14159265358979323846;
// A sine's RMS is its amplitude over root two.
constexpr float fullScaleSineDb = -3.0103f;
// Half the amplitude, as mid and side take half the sum or difference.
constexpr float halfDb = -6.0206f;

// At 48 kHz a 1 kHz sine has 48 samples a cycle, so each 2400-sample window holds whole cycles and
// its RMS is exactly amplitude over root two.
std::vector<float> sine (double amplitude, int length)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = static_cast<float> (amplitude * std::sin (2.0 * pi * 1000.0 * i / rate));
    return x;
}
} // namespace

TEST (StereoLevels, MidAndSideShowHowWideASoundIs)
{
    constexpr int length = (int) rate;
    const auto a = sine (1.0, length);
    std::vector<float> minusA (a), silence ((size_t) length, 0.0f), halfA (a);
    for (auto& v : minusA)
        v = -v;
    for (auto& v : halfA)
        v *= 0.5f;

    // The fields are references to the vectors built above, so those must outlive the cases.
    struct Case
    {
        const char* name;
        const std::vector<float>& left;
        const std::vector<float>& right;
        float l, r, m, s;
    };
    // With the left alone, mid and side each carry a/2: -3.01 - 6.02 = -9.03 dB.
    const Case cases[] = {
        { "in phase: all mid", a, a, fullScaleSineDb, fullScaleSineDb, fullScaleSineDb, levelFloorDb },
        { "anti-phase: all side, hollow", a, minusA, fullScaleSineDb, fullScaleSineDb, levelFloorDb, fullScaleSineDb },
        { "left alone: mid and side alike", a, silence, fullScaleSineDb, levelFloorDb, fullScaleSineDb + halfDb,
          fullScaleSineDb + halfDb },
        // (1 + 0.5) / 2 and (1 - 0.5) / 2 of the amplitude.
        { "right at half", a, halfA, fullScaleSineDb, fullScaleSineDb + halfDb, fullScaleSineDb + 20.0f * std::log10 (0.75f),
          fullScaleSineDb + 20.0f * std::log10 (0.25f) },
        { "silence", silence, silence, levelFloorDb, levelFloorDb, levelFloorDb, levelFloorDb },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto levels = computeStereoLevels (c.left, c.right, rate, window);
        ASSERT_FALSE (levels.mid.empty());
        for (size_t k = 0; k < levels.mid.size(); ++k)
        {
            ASSERT_NEAR (levels.left[k], c.l, 0.01f) << "window " << k;
            ASSERT_NEAR (levels.right[k], c.r, 0.01f) << "window " << k;
            ASSERT_NEAR (levels.mid[k], c.m, 0.01f) << "window " << k;
            ASSERT_NEAR (levels.side[k], c.s, 0.01f) << "window " << k;
        }
    }
}

TEST (StereoLevels, WindowsCoverTheWholeSignalAndFollowItsLevel)
{
    // 1.03 s in 50 ms windows: twenty full ones and a short last one, which is measured on its own.
    constexpr int length = (int) (1.03 * rate);
    auto x = sine (1.0, length);
    // Window 10 starts at sample 24000, right where the loud part begins, so it reads full level.
    // The earlier windows sit 20 dB lower, from the 0.1 gain.
    constexpr int loudFrom = (int) (0.5 * rate);
    for (int i = 0; i < loudFrom; ++i)
        x[(size_t) i] *= 0.1f;

    const auto levels = computeStereoLevels (x, x, rate, window);
    EXPECT_DOUBLE_EQ (levels.windowSeconds, window);
    ASSERT_EQ (levels.left.size(), 21u);
    EXPECT_NEAR (levels.left.front(), fullScaleSineDb - 20.0f, 0.01f);
    EXPECT_NEAR (levels.left[10], fullScaleSineDb, 0.01f);
    // The last window holds 49440 - 48000 = 1440 samples, which is 30 whole cycles.
    EXPECT_NEAR (levels.left.back(), fullScaleSineDb, 0.05f);
}
