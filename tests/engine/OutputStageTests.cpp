/*
 * Tests the output-stage helpers as free functions: the soft knee, the safety gain target and its
 * smoothing step, the fade value per transition state with smoothstep, and the per-sample shaping
 * chain. Expected values are worked from the functions' constants, so a changed constant shows up
 * as a mismatch.
 */
#include "OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SoftKnee, PassesBelowTheKneeAndNeverReachesTheCeiling)
{
    EXPECT_EQ (pelloric::softKnee (0.5f), 0.5f);
    EXPECT_EQ (pelloric::softKnee (0.78f), 0.78f);
    EXPECT_EQ (pelloric::softKnee (-0.3f), -0.3f);

    // Above 0.78 the knee adds kneeWidth times tanh of the excess over kneeWidth, so 0.9 gives
    // 0.78 + 0.14 * tanh(0.12 / 0.14), mirrored for negative input.
    const float at09 = 0.78f + 0.14000005f * std::tanh (0.12f / 0.14000005f);
    EXPECT_FLOAT_EQ (pelloric::softKnee (0.9f), at09);
    EXPECT_FLOAT_EQ (pelloric::softKnee (-0.9f), -at09);

    for (const float x : { 1.0f, 1.5f })
    {
        // 0.78 plus kneeWidth is the 0.92 ceiling; while tanh stays below 1 the output stays
        // strictly under it.
        EXPECT_LT (pelloric::softKnee (x), 0.92f);
        EXPECT_GT (pelloric::softKnee (-x), -0.92f);
    }
    // Far above the knee tanh rounds to 1 and the sum rounds onto the ceiling itself.
    for (const float x : { 2.0f, 10.0f, 1.0e6f })
    {
        EXPECT_LE (pelloric::softKnee (x), 0.92f);
        EXPECT_GE (pelloric::softKnee (-x), -0.92f);
    }
    EXPECT_EQ (pelloric::kneeWidth, 0.14000005f);
}

TEST (SafetyGain, TargetFollowsLevelsBetweenItsFloorAndOne)
{
    struct Case
    {
        const char* what;
        float inRms, outRms, outPeak, target;
    };
    // The cases fit a target of reference over outRms + 1e-6, or 0.86 over outPeak + 1e-6, kept
    // between 0.28 and 1.
    const Case cases[] = {
        { "silence in and out", 0.0f, 0.0f, 0.0f, 1.0f },
        { "output at the reference", 0.0f, 0.035f, 0.1f, 1.0f },
        { "loud tail over quiet input", 0.0f, 0.07f, 0.2f, 0.035f / (0.07f + 0.000001f) },
        { "reference capped at 0.18", 1.0f, 0.36f, 0.5f, 0.18f / (0.36f + 0.000001f) },
        { "full-scale peak", 0.1f, 0.05f, 1.0f, 0.86f / 1.000001f },
        { "never below the floor", 0.0f, 10.0f, 10.0f, 0.28f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (pelloric::safetyGainTarget (c.inRms, c.outRms, c.outPeak), c.target) << c.what;
}

TEST (SafetyGain, AttacksInTenMillisecondsAndReleasesInOneEighty)
{
    const float attack = pelloric::safetyGainStep (1.0f, 0.5f, 480, 48000.0);
    const float release = pelloric::safetyGainStep (0.5f, 1.0f, 480, 48000.0);
    // 480 samples at 48 kHz is 10 ms, one attack time constant, so the step is 1 - exp(-1);
    // release uses 8640 samples (180 ms).
    EXPECT_NEAR (attack, 1.0f - std::exp (-1.0f), 1.0e-6f);
    EXPECT_NEAR (release, 1.0f - std::exp (-480.0f / 8640.0f), 1.0e-6f);
    EXPECT_EQ (pelloric::safetyGainStep (1.0f, 0.5f, 0, 48000.0), 0.0f);
}

TEST (Transition, FadeValuesPerState)
{
    struct Case
    {
        int state, remaining, length;
        float v;
    };
    // Fade out is remaining / length (1 of 4 gives 0.25); fade in is one minus that (0.75).
    const Case cases[] = {
        { pelloric::Idle, 0, 1, 1.0f },      { pelloric::FadeOut, 4, 4, 1.0f },  { pelloric::FadeOut, 1, 4, 0.25f },
        { pelloric::Hold, 10, 10, 0.0f },    { pelloric::FadeIn, 4, 4, 0.0f },   { pelloric::FadeIn, 1, 4, 0.75f },
        { pelloric::FadeOut, 5, 0, 1.0f },   // length guarded, clamped to 1
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (pelloric::fadeValue (c.state, c.remaining, c.length), c.v) << c.state << " " << c.remaining;

    EXPECT_FLOAT_EQ (pelloric::smoothstep (0.5f), 0.5f);
    // 3t² - 2t³ at 0.25 is 0.1875 - 0.03125 = 0.15625.
    EXPECT_FLOAT_EQ (pelloric::smoothstep (0.25f), 0.15625f);
}

TEST (OutputChain, SaturatesCrossfadesAndLimits)
{
    // Dividing by tanh(1.12) maps an input of 1 to exactly 1; a last argument of 0 returns the
    // second argument unchanged.
    const float norm = std::tanh (1.12f);
    EXPECT_FLOAT_EQ (pelloric::shapeSample (0.3f, 0.1f, 1.0f, 1.0f), std::tanh (0.3f * 1.12f) / norm);
    EXPECT_FLOAT_EQ (pelloric::shapeSample (0.3f, 0.1f, 1.0f, 0.0f), 0.1f);
    EXPECT_LT (pelloric::shapeSample (5.0f, 0.0f, 1.0f, 1.0f), 0.92f);
}
