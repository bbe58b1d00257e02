#include "EnergyDecay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using listening::decayTime60;
using listening::energyDecayCurveDb;

namespace
{
constexpr double rate = 48000.0;
// An amplitude falling 60 dB in t60 seconds; long enough that the cut at the end stays far below the fit.
constexpr double lengthInT60s = 1.6;

std::vector<float> decay (double t60, bool noisy, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    const auto length = (size_t) (lengthInT60s * t60 * rate);
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = static_cast<float> (std::pow (10.0, -3.0 * (double) i / rate / t60)) * (noisy ? noise (rng) : 1.0f);
    return x;
}
} // namespace

TEST (EnergyDecay, ExponentialDecaysGiveTheirT60)
{
    struct Case
    {
        const char* name;
        double t60;
        bool noisy;
        int numChannels;
        float directLevel; // a click at the start louder than the tail, as a dry signal mixed in
        double tolerance;
    };
    const Case cases[] = {
        { "smooth, short", 0.3, false, 1, 0.0f, 0.005 },
        { "smooth, long", 3.0, false, 1, 0.0f, 0.005 },
        { "noise, middling", 1.2, true, 1, 0.0f, 0.03 },
        { "noise in stereo", 2.0, true, 2, 0.0f, 0.03 },
        { "noise after a loud click", 1.5, true, 1, 300.0f, 0.03 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::vector<float>> channels;
        for (int k = 0; k < c.numChannels; ++k)
            channels.push_back (decay (c.t60, c.noisy, 1u + (unsigned) k));
        channels[0][0] += c.directLevel;

        const auto curve = energyDecayCurveDb (channels);
        ASSERT_EQ (curve.size(), channels[0].size());
        EXPECT_NEAR (curve.front(), 0.0f, 1.0e-4f);
        for (size_t i = 1; i < curve.size(); ++i)
            ASSERT_LE (curve[i], curve[i - 1]) << "the energy still to come only falls; sample " << i;

        const auto t = decayTime60 (curve, rate);
        ASSERT_TRUE (t.has_value());
        EXPECT_NEAR (t->seconds, c.t60, c.t60 * c.tolerance);
        EXPECT_EQ (t->fitToDb, -35.0f);
        if (c.directLevel > 0.0f)
        {
            EXPECT_LT (curve[1], -10.0f) << "the click should hold most of the energy";
        }
    }
}

TEST (EnergyDecay, NoDecayToMeasure)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
    };
    std::vector<float> click (4800, 0.0f);
    click[0] = 1.0f;
    const Case cases[] = {
        { "silence", std::vector<float> (4800, 0.0f) },
        { "a lone click", click },
        { "nothing", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto curve = energyDecayCurveDb ({ c.samples });
        EXPECT_FALSE (decayTime60 (curve, rate).has_value());
    }
}

TEST (EnergyDecay, ShortCurveFallsBackToTwentyDecibels)
{
    // 10 ms of steady sound, cut off: the curve passes -25 dB only at its last sample and never
    // reaches -35 dB, so the rate comes from -5 to -25 dB.
    std::vector<float> x (480, 0.5f);
    const auto curve = energyDecayCurveDb ({ x });
    const auto t = decayTime60 (curve, rate);
    ASSERT_TRUE (t.has_value());
    EXPECT_EQ (t->fitToDb, -25.0f);
}
