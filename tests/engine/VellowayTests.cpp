/*
 * Checks the velloway algorithm of PelloricDSP from its random generator and per-block quantities
 * up to whole renders of the factory presets. Most checks push one sample frame at a time through
 * processVelloway and compare Snapshots of the engine's public state before and after. From those
 * they infer what happened: a countdown that did not fall by one marks a fragment start, and
 * stepsBetween counts the generator steps the sample used. Each test builds its own engine, and
 * most call prepare before processing; the random state, by contrast, survives reset and prepare,
 * so runs continue their sequence.
 */
#include "PelloricDSP.h"
#include "ProductTraits.h"
#include "VellowayParams.h"
#include "VellowayRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

using pelloric::AudioBlock;
using pelloric::PelloricDSP;

namespace
{
constexpr double rate48k = 48000.0;
constexpr double rate44k = 44100.0;
// The state a freshly constructed engine holds, as the first generator test confirms without
// calling prepare.
constexpr std::uint32_t seed = 0x7A41B9D3u;
// Single precision, so expected fragment windows are built with the same float formula sin(pi * p
// / (L - 1)) the tests compare against.
constexpr float pi = 3.14159265358979323846f;

// Every velloway member plus the shared write index: what one sample can change.
struct Snapshot
{
    std::uint32_t state;
    int countdown;
    int fragmentLength;
    int fragmentPos;
    // A fractional position in the delay line; the tests read direction from the sign of speed,
    // with negative meaning backwards.
    float readPos;
    float speed;
    // One write index shared by all channels, advanced once per sample.
    int writePos;
};

// Copies the members by value, so a before and an after snapshot can be compared once the sample
// has run.
Snapshot snapshot (const PelloricDSP& dsp)
{
    return { dsp.vellowayRandomState, dsp.vellowayCountdown, dsp.vellowayFragmentLength, dsp.vellowayFragmentPos,
             dsp.vellowayReadPos,     dsp.vellowaySpeed,     dsp.writePos };
}

// Exact equality, float members included: a guard must leave the state bit for bit as it was.
bool sameSnapshot (const Snapshot& x, const Snapshot& y)
{
    return x.state == y.state && x.countdown == y.countdown && x.fragmentLength == y.fragmentLength
           && x.fragmentPos == y.fragmentPos && x.readPos == y.readPos && x.speed == y.speed && x.writePos == y.writePos;
}

// Generator steps taken from one state to another; -1 if not reached within a sample's worth.
int stepsBetween (std::uint32_t from, std::uint32_t to)
{
    // One decision draw, at most three draws when a fragment starts, and one dropout draw for each
    // of two channels; a frame with more channels could exceed this budget.
    constexpr int mostDrawsInOneSample = 1 + 3 + 2;
    for (int steps = 0; steps <= mostDrawsInOneSample; ++steps)
    {
        // The check comes before the step, so equal states give 0, and a state past the budget
        // gives -1, which never matches an expected count.
        if (from == to)
            return steps;
        from = pelloric::vellowayNextState (from);
    }
    return -1;
}

// One sample frame through the algorithm, so the state after every sample can be inspected.
void processFrame (PelloricDSP& dsp, std::vector<float>& frame, float a, float f, float m)
{
    // Each sample of the frame becomes its own one-sample channel, so the block is frame.size()
    // channels by 1 sample.
    std::vector<float*> channels;
    for (auto& s : frame)
        channels.push_back (&s);
    dsp.processVelloway ({ channels.data(), static_cast<int> (frame.size()), 1 }, a, f, m);
}

// A fragment started during the sample iff the countdown was reloaded instead of decremented.
bool startedFragment (const Snapshot& before, const Snapshot& after) { return after.countdown != before.countdown - 1; }

bool playedFragment (const Snapshot& before, const Snapshot& after)
{
    // A fragment was heard this sample if one began now or one was still short of its length
    // before it.
    return startedFragment (before, after) || before.fragmentPos < before.fragmentLength;
}

float rms (const std::vector<float>& x)
{
    // Summed in double so long noise buffers do not lose precision.
    double sum = 0.0;
    for (auto s : x)
        sum += static_cast<double> (s) * s;
    return static_cast<float> (std::sqrt (sum / static_cast<double> (x.size())));
}

std::vector<float> uniformNoise (size_t count, float amplitude, unsigned noiseSeed)
{
    // A fixed seed makes every call with the same arguments return the same noise, which the
    // determinism tests depend on.
    std::mt19937 rng (noiseSeed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (count);
    for (auto& s : x)
        s = dist (rng);
    return x;
}
} // namespace

// --- generator -----------------------------------------------------------------------------

TEST (VellowayRandom, FirstDrawsFromSeedMatchHandSteps)
{
    // Hand-run xorshift (<<13, >>17, <<5) from the seed; u uses the low 24 bits.
    struct Draw
    {
        std::uint32_t state;
        float u;
    };
    // The u column takes each state's low 24 bits, divides by 8388607.5 and subtracts 1, so 0 maps
    // to -1 and 0xFFFFFF to 1.
    const Draw expected[] = {
        { 0xE20412AEu, static_cast<float> (0x0412AE / 8388607.5 - 1.0) }, // -0.96817994
        { 0x6A6DB246u, static_cast<float> (0x6DB246 / 8388607.5 - 1.0) }, // -0.14299698
        { 0x588696D4u, static_cast<float> (0x8696D4 / 8388607.5 - 1.0) }, //  0.05147797
        { 0xC1D62CBAu, static_cast<float> (0xD62CBA / 8388607.5 - 1.0) }, //  0.67324007
        { 0x8C6CBDDAu, static_cast<float> (0x6CBDDA / 8388607.5 - 1.0) }, // -0.15045615
    };

    // Pins the table's own arithmetic to the decimals in its comments, independent of the engine.
    EXPECT_NEAR (expected[0].u, -0.96817994f, 1e-7f);
    EXPECT_NEAR (expected[3].u, 0.67324007f, 1e-7f);

    PelloricDSP dsp;
    EXPECT_EQ (dsp.vellowayRandomState, seed);

    // vellowayDraw advances the variable passed to it, so this copy steps through the states while
    // the engine keeps the seed.
    auto state = dsp.vellowayRandomState;
    for (const auto& e : expected)
    {
        const auto u = pelloric::vellowayDraw (state);
        EXPECT_EQ (state, e.state);
        // Exact comparison: the draw must round to the same float the table's quotient gives.
        EXPECT_EQ (u, e.u);
    }
}

TEST (VellowayRandom, UniformCoversClosedUnitRange)
{
    // The two ends of the 24-bit range give exactly -1 and 1, so the range is closed at both ends.
    EXPECT_EQ (pelloric::vellowayUniform (0u), -1.0f);
    EXPECT_EQ (pelloric::vellowayUniform (0xFFFFFFu), 1.0f);
    // Only the low 24 bits count.
    EXPECT_EQ (pelloric::vellowayUniform (0xAB000000u), -1.0f);
}

TEST (VellowayRandom, UniformIsTheRoundedQuotientForEveryState)
{
    // The generator multiplies by the reciprocal; every value must round as the quotient does.
    volatile double halfRange = 8388607.5; // kept from being folded into a product
    std::uint32_t mismatches = 0, firstMismatch = 0;
    // Visits all 2^24 low values; the bound 0xFFFFFF leaves room in 32 bits, so the loop ends.
    for (std::uint32_t low = 0; low <= 0xFFFFFFu; ++low)
    {
        const auto quotient = static_cast<float> (static_cast<double> (low) / halfRange - 1.0);
        // The post-increment test stores only the first failing value while still counting every
        // mismatch.
        if (pelloric::vellowayUniform (low) != quotient && mismatches++ == 0)
            firstMismatch = low;
    }
    EXPECT_EQ (mismatches, 0u) << "first at " << firstMismatch;
}

// --- per-block quantities --------------------------------------------------------------------

TEST (VellowayBlockParams, KnobEndsMatchTable)
{
    using P = pelloric::VellowayBlockParams;
    struct Case
    {
        const char* quantity;
        int knob; // 0 age, 1 fragments, 2 mix
        // Pulls one member out of the params, so a single table can drive the checks for any
        // quantity.
        std::function<double (const P&)> get;
        double atZero;
        double atOne;
    };
    const Case cases[] = {
        { "lengthSec", 0, [] (const P& p) { return p.lengthSec; }, 0.055, 0.455 },
        { "reachSec", 0, [] (const P& p) { return p.reachSec; }, 0.18, 2.83 },
        { "ageGain", 0, [] (const P& p) { return p.ageGain; }, 0.56, 0.86 },
        { "speedDepth", 1, [] (const P& p) { return p.speedDepth; }, 0.0, 0.62 },
        { "levels", 1, [] (const P& p) { return p.levels; }, 16384.0, 45.254834 },
        { "crushDepth", 1, [] (const P& p) { return p.crushDepth; }, 0.0, 0.58 },
        { "dropThreshold", 1, [] (const P& p) { return p.dropThreshold; }, 1.34, 0.76 },
        { "startThreshold", 2, [] (const P& p) { return p.startThreshold; }, 0.74, 0.08 },
        { "gapSec", 2, [] (const P& p) { return p.gapSec; }, 0.385, 0.045 },
        { "fragmentGain", 2, [] (const P& p) { return p.fragmentGain; }, 0.1, 0.82 },
    };

    // The other two knobs sit mid-way, so a quantity reading the wrong knob shows up.
    const auto at = [] (int knob, float value) {
        // Only the knob under test moves; the other two stay at 0.5.
        float k[3] = { 0.5f, 0.5f, 0.5f };
        k[knob] = value;
        return pelloric::computeVellowayBlockParams (k[0], k[1], k[2]);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quantity);
        // The tolerance is absolute 1e-6 for small values and relative for larger ones, e.g. 0.016
        // for levels at 16384.
        EXPECT_NEAR (c.get (at (c.knob, 0.0f)), c.atZero, 1e-6 * std::max (1.0, c.atZero));
        EXPECT_NEAR (c.get (at (c.knob, 1.0f)), c.atOne, 1e-6 * std::max (1.0, c.atOne));
    }

    // No bit reduction at all at f = 0: a whole power of two.
    EXPECT_EQ (at (1, 0.0f).levels, 16384.0f);
}

// --- guards ------------------------------------------------------------------------------------

TEST (VellowayGuards, UnusableEngineOrEmptyBlockChangesNothing)
{
    struct Case
    {
        const char* name;
        double rate; // 0 leaves the engine unprepared
        bool prepare;
        int numSamples;
    };
    // Each case breaks one precondition: no prepare, a zero rate, delay lines too short, or a
    // block of zero samples.
    const Case cases[] = {
        { "never prepared", 0.0, false, 64 },
        { "prepared at rate 0", 0.0, true, 64 },
        { "lines too short", 4.0, true, 64 }, // ceil(6.5 * 4) = 26 samples
        { "empty block", rate48k, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new engine for each case, so no state leaks from one case to the next.
        PelloricDSP dsp;
        if (c.prepare)
            dsp.prepare (c.rate, 2);
        const auto before = snapshot (dsp);

        // Amplitude 2 lies beyond the 1.25 clamp, so any processing at all, even clamping alone,
        // would change the buffers.
        auto left = uniformNoise (64, 2.0f, 1);
        auto right = uniformNoise (64, 2.0f, 2);
        const auto leftIn = left, rightIn = right;
        float* channels[] = { left.data(), right.data() };
        // Full settings on every knob, the setting at which a working engine would most likely
        // act.
        dsp.processVelloway ({ channels, 2, c.numSamples }, 1.0f, 1.0f, 1.0f);

        EXPECT_EQ (left, leftIn);
        EXPECT_EQ (right, rightIn);
        EXPECT_TRUE (sameSnapshot (before, snapshot (dsp)));
    }
}

// --- no fragment -------------------------------------------------------------------------------

TEST (VellowayNoFragment, OutputIsInputClampedAndRecordedUnclamped)
{
    struct Case
    {
        const char* name;
        int countdown;
        float mix;
        int numSamples;
        // The generator state expected once the block has been processed.
        std::uint32_t stateAfter;
    };
    const Case cases[] = {
        // The timer has not run out, so no decision is made and no draw taken.
        { "timer running", 2000, 1.0f, 1024, seed },
        // From the seed the first four draws (-0.968, -0.143, 0.051, 0.673) all miss 0.74.
        { "first decisions fail at no mix", 0, 0.0f, 4, 0xC1D62CBAu },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelloricDSP dsp;
        dsp.prepare (rate48k, 2);
        // Setting the countdown directly decides whether this block reaches any decisions: 2000
        // exceeds the block, while 0 makes every sample decide.
        dsp.vellowayCountdown = c.countdown;

        std::vector<float> left (c.numSamples), right (c.numSamples);
        for (int k = 0; k < c.numSamples; ++k)
        {
            // A ramp from -2 up to just below 2, with the right channel mirrored at 0.7 (about
            // ±1.4), so both channels run past the clamp.
            left[k] = -2.0f + 4.0f * static_cast<float> (k) / static_cast<float> (c.numSamples);
            right[k] = -left[k] * 0.7f;
        }
        const auto leftIn = left, rightIn = right;
        float* channels[] = { left.data(), right.data() };
        dsp.processVelloway ({ channels, 2, c.numSamples }, 1.0f, 1.0f, c.mix);

        for (int k = 0; k < c.numSamples; ++k)
        {
            // The output is clamped, yet the delay line holds the raw input; with writePos
            // starting at 0, line index k is sample k.
            ASSERT_EQ (left[k], std::clamp (leftIn[k], -1.25f, 1.25f)) << k;
            ASSERT_EQ (right[k], std::clamp (rightIn[k], -1.25f, 1.25f)) << k;
            ASSERT_EQ (dsp.delayLines[0][k], leftIn[k]) << k;
            ASSERT_EQ (dsp.delayLines[1][k], rightIn[k]) << k;
        }
        EXPECT_EQ (dsp.vellowayRandomState, c.stateAfter);
        EXPECT_EQ (dsp.vellowayFragmentLength, 0);
        EXPECT_EQ (dsp.writePos, c.numSamples);
        // Failed decisions keep decrementing the countdown below zero, e.g. 0 becomes -4 after
        // four samples, so every later sample decides again.
        EXPECT_EQ (dsp.vellowayCountdown, c.countdown - c.numSamples);
    }
}

// --- random draws ------------------------------------------------------------------------------

TEST (VellowayDraws, CountFollowsDecisionDirectionAndDropoutRules)
{
    struct Case
    {
        float fragments;
        int drawsPerStart;          // u2, u3 and, above 0.62, u4
        int drawsPerPlayingChannel; // dropout draws, only above 0.52
    };
    // Values on both sides of 0.52, where dropout draws begin, and of 0.62, where the direction
    // draw begins.
    const Case cases[] = {
        { 0.0f, 2, 0 }, { 0.52f, 2, 0 }, { 0.53f, 2, 1 }, { 0.62f, 2, 1 }, { 0.63f, 3, 1 }, { 1.0f, 3, 1 },
    };
    constexpr float mix = 1.0f;
    // The startThreshold the parameter table gives at mix 1.
    constexpr float startThresholdAtFullMix = 0.08f;
    constexpr int numSamples = 3 * 48000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fragments);
        PelloricDSP dsp;
        dsp.prepare (rate48k, 2);
        // Interleaved stereo noise, two values for each frame.
        const auto noise = uniformNoise (2 * numSamples, 0.3f, 7);

        int starts = 0, backwardStarts = 0, playingSamples = 0;
        for (int k = 0; k < numSamples; ++k)
        {
            const auto before = snapshot (dsp);
            std::vector<float> frame { noise[2 * k], noise[2 * k + 1] };
            processFrame (dsp, frame, 0.0f, c.fragments, mix);
            const auto after = snapshot (dsp);

            // A decision happens only when the countdown had already run out before the sample.
            const bool decided = before.countdown <= 0;
            const bool started = startedFragment (before, after);
            const bool playing = playedFragment (before, after);
            // A fragment may start only on a sample that decided.
            ASSERT_TRUE (decided || ! started) << k;
            if (decided)
            {
                // u1 comes from the first step after the old state; a start is expected exactly
                // when it exceeds the threshold.
                const auto u1 = pelloric::vellowayUniform (pelloric::vellowayNextState (before.state));
                ASSERT_EQ (started, u1 > startThresholdAtFullMix) << k;
            }

            // E.g. at f = 1, a deciding sample that starts a fragment in stereo takes 1 + 3 + 2 =
            // 6 draws, the whole budget of stepsBetween.
            const int expectedDraws = (decided ? 1 : 0) + (started ? c.drawsPerStart : 0)
                                      + (playing ? 2 * c.drawsPerPlayingChannel : 0);
            ASSERT_EQ (stepsBetween (before.state, after.state), expectedDraws) << k;

            starts += started ? 1 : 0;
            backwardStarts += started && after.speed < 0.0f ? 1 : 0;
            playingSamples += playing ? 1 : 0;
        }

        // Three seconds at these settings must yield more than 20 starts and be playing for over
        // half the samples.
        EXPECT_GT (starts, 20);
        EXPECT_GT (playingSamples, numSamples / 2);
        // With only two draws per start there is no direction draw, so no fragment may run
        // backwards.
        if (c.drawsPerStart == 2)
        {
            EXPECT_EQ (backwardStarts, 0);
        }
        else
        {
            EXPECT_GT (backwardStarts, 0);
        }
    }
}

// --- fragment starts ---------------------------------------------------------------------------

TEST (VellowayFragments, LengthsLookBacksAndSpeedsStayInBounds)
{
    struct Case
    {
        double rate;
        float age;
        float fragments;
        int length;      // (int)((0.055 + 0.4 a) sr)
        int gap;         // (int)(0.045 sr) at full mix
        int minLookBack; // max((int)(0.11 sr), length + 8)
        int maxLookBack; // (int)((0.11 + 0.18 + 2.65 a) sr)
    };
    // E.g. the first row: 0.055 x 48000 = 2640 long, gap 0.045 x 48000 = 2160, look-back from
    // max(5280, 2648) = 5280 to 0.29 x 48000 = 13920.
    const Case cases[] = {
        { rate48k, 0.0f, 0.0f, 2640, 2160, 5280, 13920 },
        { rate48k, 1.0f, 1.0f, 21840, 2160, 21848, 141120 },
        { rate44k, 0.5f, 1.0f, 11245, 1984, 11253, 71221 },
        { rate44k, 0.0f, 0.5f, 2425, 1984, 4851, 12789 },
    };
    constexpr int decisionsToSee = 300;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, a " << c.age << ", f " << c.fragments);
        PelloricDSP dsp;
        dsp.prepare (c.rate, 2);
        // Look-backs are wrapped modulo this length.
        const auto lineLength = static_cast<double> (dsp.delayLines[0].size());

        int starts = 0, backwardStarts = 0;
        // Start at the extremes so the first start replaces both bounds.
        int shortestBack = 1 << 30, longestBack = 0;
        float slowest = 10.0f, fastest = 0.0f;
        // No channels: the timing runs on its own.
        while (starts < decisionsToSee)
        {
            const auto before = snapshot (dsp);
            // No channels and one sample: the countdown, draws and positions advance with no audio
            // touched, one sample per loop pass until 300 starts.
            dsp.processVelloway ({ nullptr, 0, 1 }, c.age, c.fragments, 1.0f);
            const auto after = snapshot (dsp);
            if (! startedFragment (before, after))
                continue;
            ++starts;

            // After its first sample a fragment stands at position 1 and the countdown has been
            // reloaded to the gap.
            ASSERT_EQ (after.fragmentLength, c.length);
            ASSERT_EQ (after.fragmentPos, 1);
            ASSERT_EQ (after.countdown, c.gap);

            // Speeds are checked by magnitude, so backward fragments face the same 0.48 to 1.58
            // clamp.
            const auto rate = std::fabs (after.speed);
            ASSERT_GE (rate, 0.48f);
            ASSERT_LE (rate, 1.58f);
            if (c.fragments == 0.0f)
            {
                // At f = 0 the speed depth is 0, so the speed is exactly 1.
                ASSERT_EQ (after.speed, 1.0f);
            }
            slowest = std::min (slowest, rate);
            fastest = std::max (fastest, rate);

            // Undo the first advance, then recover the look-back from the start position.
            const bool backwards = after.speed < 0.0f;
            backwardStarts += backwards ? 1 : 0;
            // readPos has already moved once by speed, so subtracting speed gives the start
            // position.
            const double start = static_cast<double> (after.readPos) - after.speed;
            // writePos was advanced after this sample's write, so one less is where the write took
            // place.
            const double writeAtStart = after.writePos - 1;
            // A backward fragment starts length x rate samples nearer the write head than its
            // look-back point; adding that back lets both directions check the same bounds.
            double back = writeAtStart - start + (backwards ? static_cast<double> (c.length) * rate : 0.0);
            // The inner fmod can be negative, so adding the line length and taking fmod again
            // lands in [0, lineLength).
            back = std::fmod (std::fmod (back, lineLength) + lineLength, lineLength);
            const auto backSamples = static_cast<int> (std::lround (back));
            ASSERT_NEAR (back, backSamples, 0.25) << "start position off the sample grid";
            ASSERT_GE (backSamples, c.minLookBack);
            ASSERT_LE (backSamples, c.maxLookBack);
            shortestBack = std::min (shortestBack, backSamples);
            longestBack = std::max (longestBack, backSamples);
        }

        // |u2| spans the whole reach.
        const int margin = (c.maxLookBack - c.minLookBack) / 20;
        // Over 300 starts, look-backs must come within 5 % of the span of each end.
        EXPECT_LE (shortestBack, c.minLookBack + margin);
        EXPECT_GE (longestBack, c.maxLookBack - margin);

        if (c.fragments > 0.62f)
        {
            // Backwards with probability 41 %.
            EXPECT_GT (backwardStarts, decisionsToSee * 30 / 100);
            EXPECT_LT (backwardStarts, decisionsToSee * 52 / 100);
        }
        else
        {
            EXPECT_EQ (backwardStarts, 0);
        }

        // At f = 1 the raw rate range is wider than the clamp, so the slowest and fastest speeds
        // must equal the clamp limits exactly.
        if (c.fragments == 1.0f)
        {
            // Raw rates 0.38 to 1.62 hit both clamps.
            EXPECT_EQ (slowest, 0.48f);
            EXPECT_EQ (fastest, 1.58f);
        }
    }
}

TEST (VellowayFragments, ReplayAudioFromLookBackAtUnitSpeedWhenUndamaged)
{
    // a = 0, f = 0, m = 0: 2640-sample fragments, gaps of 18480 samples, no damage.
    constexpr int numSamples = 3 * 48000;
    constexpr int length = 2640;
    // 0.385 x 48000, the gap at mix 0.
    constexpr int gap = 18480;
    constexpr double reachSec = 0.18;
    constexpr float gain = 0.1f * 0.56f; // fragmentGain at m = 0, ageGain at a = 0

    PelloricDSP dsp;
    // One channel, so each frame is a single sample.
    dsp.prepare (rate48k, 1);
    const auto input = uniformNoise (numSamples, 0.5f, 11);
    std::vector<float> output (numSamples);
    std::vector<float> expectedAdded (numSamples, 0.0f);

    int fragmentsSeen = 0;
    for (int k = 0; k < numSamples; ++k)
    {
        const auto before = snapshot (dsp);
        std::vector<float> frame { input[k] };
        processFrame (dsp, frame, 0.0f, 0.0f, 0.0f);
        output[k] = frame[0];
        const auto after = snapshot (dsp);
        if (! startedFragment (before, after))
            continue;

        ++fragmentsSeen;
        // At m = 0 the countdown reloads to the full gap.
        ASSERT_EQ (after.countdown, gap);
        // The look-back comes from the second draw of the decision.
        auto state = pelloric::vellowayNextState (before.state);
        state = pelloric::vellowayNextState (state);
        const auto u2 = pelloric::vellowayUniform (state);
        // The same truncation as the look-back bounds elsewhere: (0.11 + |u2| x 0.18) x 48000.
        const auto back = static_cast<int> ((0.11 + std::fabs (static_cast<double> (u2)) * reachSec) * rate48k);

        // The gap of 18480 exceeds the length of 2640, so fragments never overlap and plain
        // assignment into expectedAdded is enough.
        for (int p = 0; p < length && k + p < numSamples; ++p)
        {
            const int source = k + p - back;
            const float recorded = source < 0 ? 0.0f : input[(size_t) source]; // before the start: cleared line
            // The window is 0 at both ends of the fragment and 1 at its middle.
            const float window = std::sin (pi * static_cast<float> (p) / static_cast<float> (length - 1));
            expectedAdded[(size_t) (k + p)] = recorded * window * gain;
        }
    }

    ASSERT_GE (fragmentsSeen, 4);
    for (int k = 0; k < numSamples; ++k)
        ASSERT_NEAR (output[k], input[k] + expectedAdded[k], 1e-6f) << k;
}

TEST (VellowayFragments, BitReductionAndDropoutsOnSteadyInput)
{
    struct Case
    {
        float fragments;
        float crushed;       // 0.5 after bit reduction, worked by hand
        int drawsPerStart;   // u2, u3 and, above 0.62, u4
        float dropThreshold; // above 1: no draw can reach it
        double dropShare;    // expected share of dropped channel samples
    };
    // Each row gives the fragments knob, the 0.5 level after bit reduction, draws per start, the
    // dropout threshold and the expected dropout share.
    const Case cases[] = {
        { 0.0f, 0.5f, 2, 2.0f, 0.0 },          // 0.5 x 16384 is a whole step
        { 0.52f, 0.50012553f, 2, 2.0f, 0.0 },  // 383 / 765.3628, moved 0.3016 of the way
        { 1.0f, 0.50477517f, 3, 0.76f, 0.12 }, // 23 / 45.254833, moved 0.58 of the way
    };
    // A steady level, so once the line is full every look-back reads 0.5 and only crushing and
    // dropouts change the replay.
    constexpr float level = 0.5f;
    constexpr float gain = 0.82f * 0.56f; // fragmentGain at m = 1, ageGain at a = 0
    constexpr float dropoutGain = 0.28f;
    // Later samples are judged only when every look-back reads recorded input, not the cleared
    // line.
    constexpr int settleSamples = 48000; // longer than any look-back at a = 0
    constexpr int numSamples = 4 * 48000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fragments);
        PelloricDSP dsp;
        dsp.prepare (rate48k, 2);

        int judged = 0, dropped = 0;
        for (int k = 0; k < numSamples; ++k)
        {
            const auto before = snapshot (dsp);
            std::vector<float> frame { level, level };
            processFrame (dsp, frame, 0.0f, c.fragments, 1.0f);
            const auto after = snapshot (dsp);
            if (k < settleSamples || ! playedFragment (before, after))
                continue;

            // fragmentPos has already advanced, so minus one is the position played this frame.
            const auto p = static_cast<float> (after.fragmentPos - 1);
            const auto window = std::sin (pi * std::min (1.0f, p / static_cast<float> (after.fragmentLength - 1)));
            // Near the window's ends dividing by it magnifies rounding, so those samples are
            // skipped.
            if (window < 0.2f)
                continue;

            // The dropout draws follow the decision's draws, one per channel in order.
            auto state = before.state;
            // The decision draw and any start draws come first, so they are stepped over to reach
            // the dropout draws.
            const int decisionDraws = (before.countdown <= 0 ? 1 : 0) + (startedFragment (before, after) ? c.drawsPerStart : 0);
            for (int d = 0; d < decisionDraws; ++d)
                state = pelloric::vellowayNextState (state);

            for (int ch = 0; ch < 2; ++ch)
            {
                // Channel 0 takes the next draw, channel 1 the one after.
                state = pelloric::vellowayNextState (state);
                const bool drop = pelloric::vellowayUniform (state) > c.dropThreshold;
                const auto expected = drop ? c.crushed * dropoutGain : c.crushed;
                // Subtracting the dry level and dividing out window and gain recovers the
                // replayed, crushed value.
                const auto replayed = (frame[(size_t) ch] - level) / (window * gain);
                ASSERT_NEAR (replayed, expected, 2e-5f) << "sample " << k << ", channel " << ch;
                ++judged;
                dropped += drop ? 1 : 0;
            }
        }

        ASSERT_GT (judged, 10000);
        // At f = 1 about 12 % of the judged channel samples should be dropped; below f = 1 the
        // threshold of 2 means none are.
        EXPECT_NEAR (static_cast<double> (dropped) / judged, c.dropShare, 0.02);
    }
}

TEST (VellowayFragments, RecordsBeforeReplayingAndWrapsAtLineEnd)
{
    // A backward fragment that meets the write head hears the sample written this frame.
    struct Case
    {
        const char* name;
        float readPos;      // 0 is the write head; negative counts from the line end
        float replayed;     // hand-interpolated between the line end (0.4) and the new input (0.8)
        float readPosAfter; // one step back, wrapped; negative counts from the line end
    };
    // At the write head the new input 0.8 is read; halfway between the line end (0.4) and index 0
    // (0.8) gives 0.6.
    const Case cases[] = {
        { "at the write head", 0.0f, 0.8f, -1.0f },
        { "between line end and start", -0.5f, 0.6f, -1.5f },
    };
    constexpr float input = 0.8f;
    constexpr float lineEnd = 0.4f;
    constexpr float gain = 0.1f * 0.56f; // m = 0, a = 0
    constexpr int length = 101;
    constexpr int middle = 50; // window 1

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelloricDSP dsp;
        dsp.prepare (rate48k, 1);
        auto& line = dsp.delayLines[0];
        const auto lineLengthF = static_cast<float> (line.size());
        // A known value at the line's last sample for interpolation across the wrap.
        line.back() = lineEnd;

        const auto fromLine = [lineLengthF] (float pos) { return pos < 0.0f ? pos + lineLengthF : pos; };
        // A countdown of 100 keeps this frame from deciding, so no draw disturbs the prepared
        // fragment.
        dsp.vellowayCountdown = 100;
        dsp.vellowayFragmentLength = length;
        // Position 50 of 101 gives a window of sin(pi x 50 / 100) = 1.
        dsp.vellowayFragmentPos = middle;
        dsp.vellowayReadPos = fromLine (c.readPos);
        // Backwards at unit speed, so one frame moves the read position back by exactly 1.
        dsp.vellowaySpeed = -1.0f;

        std::vector<float> frame { input };
        processFrame (dsp, frame, 0.0f, 0.0f, 0.0f);

        EXPECT_NEAR (frame[0], input + c.replayed * gain, 1e-6f);
        // -1 stands for one below the line end: 0 wraps to lineLength - 1.
        EXPECT_EQ (dsp.vellowayReadPos, fromLine (c.readPosAfter));
        EXPECT_EQ (dsp.vellowayFragmentPos, middle + 1);
        // The write still happened this frame, advancing the write index to 1.
        EXPECT_EQ (dsp.writePos, 1);
    }
}

// --- channels and lines ------------------------------------------------------------------------

TEST (VellowayChannels, OnlyPreparedLinesAreProcessed)
{
    struct Case
    {
        int lines;
        int bufferChannels;
    };
    // Cases with more lines than channels, more channels than lines, and equal counts.
    const Case cases[] = { { 1, 2 }, { 2, 1 }, { 2, 3 }, { 1, 1 } };
    constexpr int blockSize = 512;
    constexpr int numBlocks = 200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.lines << " lines, " << c.bufferChannels << " channels");
        PelloricDSP dsp;
        dsp.prepare (rate48k, c.lines);
        // Only channels that have both a buffer and a prepared line are processed.
        const int processed = std::min (c.lines, c.bufferChannels);

        bool fragmentAudible = false;
        std::vector<std::vector<float>> buffer ((size_t) c.bufferChannels, std::vector<float> (blockSize));
        std::vector<float*> channels;
        for (auto& ch : buffer)
            channels.push_back (ch.data());

        for (int b = 0; b < numBlocks; ++b)
        {
            // Loud enough that the clamp would show on any channel it touched.
            std::vector<std::vector<float>> input;
            // New loud noise each block, seeded per block and channel.
            for (int ch = 0; ch < c.bufferChannels; ++ch)
                input.push_back (uniformNoise (blockSize, 3.0f, (unsigned) (b * 8 + ch)));
            // The copy may move storage, so the channel pointers are taken again from the new
            // buffers.
            buffer = input;
            for (int ch = 0; ch < c.bufferChannels; ++ch)
                channels[(size_t) ch] = buffer[(size_t) ch].data();

            // Fragments fully on, so replay is likely to show within 200 blocks.
            dsp.processVelloway ({ channels.data(), c.bufferChannels, blockSize }, 0.5f, 1.0f, 1.0f);

            for (int ch = 0; ch < c.bufferChannels; ++ch)
            {
                // Channels without a line must come back bit for bit, not even clamped.
                if (ch >= processed)
                {
                    ASSERT_EQ (buffer[(size_t) ch], input[(size_t) ch]) << "channel " << ch;
                    continue;
                }
                for (int k = 0; k < blockSize; ++k)
                {
                    ASSERT_LE (std::fabs (buffer[(size_t) ch][k]), 1.25f);
                    const auto clamped = std::clamp (input[(size_t) ch][k], -1.25f, 1.25f);
                    // Any output that differs from the clamped input shows a fragment was heard.
                    fragmentAudible = fragmentAudible || buffer[(size_t) ch][k] != clamped;
                }
            }
        }
        EXPECT_TRUE (fragmentAudible);

        // Lines with no matching channel must still hold only zeros.
        for (int line = processed; line < c.lines; ++line)
        {
            const auto& l = dsp.delayLines[(size_t) line];
            EXPECT_TRUE (std::all_of (l.begin(), l.end(), [] (float s) { return s == 0.0f; })) << "line " << line;
        }
    }
}

TEST (VellowayLines, ShortLinesWrapWritesAndReads)
{
    struct Case
    {
        double rate;
        int lineLength; // ceil(6.5 sr)
    };
    // Lines of 260, 650 and 6500 samples are short enough that writes and reads wrap many times in
    // 30 seconds.
    const Case cases[] = { { 40.0, 260 }, { 100.0, 650 }, { 1000.0, 6500 } };
    constexpr int seconds = 30;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        PelloricDSP dsp;
        dsp.prepare (c.rate, 2);
        ASSERT_EQ ((int) dsp.delayLines[0].size(), c.lineLength);

        const int numSamples = seconds * static_cast<int> (c.rate);
        const auto input = uniformNoise (2 * (size_t) numSamples, 1.5f, 3);
        const auto lineLengthF = static_cast<float> (c.lineLength);
        int starts = 0;
        for (int k = 0; k < numSamples; ++k)
        {
            const auto before = snapshot (dsp);
            std::vector<float> frame { input[2 * (size_t) k], input[2 * (size_t) k + 1] };
            processFrame (dsp, frame, 1.0f, 1.0f, 1.0f);
            const auto after = snapshot (dsp);
            starts += startedFragment (before, after) ? 1 : 0;

            // Read positions must stay inside [0, line length) after every sample, whichever way
            // they wrap.
            ASSERT_GE (after.readPos, 0.0f) << k;
            ASSERT_LT (after.readPos, lineLengthF) << k;
            for (auto s : frame)
                ASSERT_TRUE (std::isfinite (s) && std::fabs (s) <= 1.25f) << k;
        }
        EXPECT_GT (starts, 10);
        // The write index has wrapped modulo the line length, e.g. 1200 samples at 40 Hz leave it
        // at 1200 % 260 = 160.
        EXPECT_EQ (dsp.writePos, numSamples % c.lineLength);

        // The lines hold the last L inputs, unclamped.
        for (int back = 1; back <= c.lineLength; ++back)
        {
            const int k = numSamples - back;
            // Counts back from the write index with wrap: back = 1 is the newest sample.
            const auto index = (size_t) ((dsp.writePos - back + c.lineLength) % c.lineLength);
            ASSERT_EQ (dsp.delayLines[0][index], input[2 * (size_t) k]) << back;
            ASSERT_EQ (dsp.delayLines[1][index], input[2 * (size_t) k + 1]) << back;
        }
    }
}

// --- determinism -------------------------------------------------------------------------------

namespace
{
// Stereo noise through the algorithm in blocks of varying size, with the knobs moving.
std::vector<float> renderVaried (PelloricDSP& dsp, int numSamples)
{
    // A fixed noise seed, so every call feeds the same input.
    const auto noise = uniformNoise (2 * (size_t) numSamples, 0.4f, 5);
    std::vector<float> left (numSamples), right (numSamples);
    for (int k = 0; k < numSamples; ++k)
    {
        left[k] = noise[2 * (size_t) k];
        right[k] = noise[2 * (size_t) k + 1];
    }

    // Block sizes cycle from 1 to 4096, so results must not depend on how the stream is cut.
    const int blockSizes[] = { 1, 17, 512, 4096, 300 };
    int done = 0;
    for (int b = 0; done < numSamples; ++b)
    {
        // The last block is cut to what remains.
        const int size = std::min (blockSizes[b % 5], numSamples - done);
        float* channels[] = { left.data() + done, right.data() + done };
        // t ramps from 0 to 0.975 over 40 blocks and repeats, moving age and fragments between
        // blocks.
        const float t = static_cast<float> (b % 40) / 40.0f;
        dsp.processVelloway ({ channels, 2, size }, 0.3f + 0.6f * t, 1.0f - 0.5f * t, 0.9f);
        done += size;
    }

    // Left and right joined, so one comparison covers both channels.
    left.insert (left.end(), right.begin(), right.end());
    return left;
}
} // namespace

TEST (VellowayDeterminism, TwoInstancesGiveIdenticalOutput)
{
    constexpr int numSamples = 2 * 48000;
    PelloricDSP first, second;
    first.prepare (rate48k, 2);
    second.prepare (rate48k, 2);

    const auto a = renderVaried (first, numSamples);
    const auto b = renderVaried (second, numSamples);
    // Two engines from the same seed and input must agree bit for bit.
    EXPECT_EQ (a, b);

    PelloricDSP dry;
    // An unprepared engine passes the input through, so a difference proves fragments were heard.
    EXPECT_NE (a, renderVaried (dry, numSamples)) << "the unprepared engine passes through; fragments must show";
}

TEST (VellowayDeterminism, SequenceRunsOnAcrossResetAndPrepare)
{
    constexpr int numSamples = 48000;
    PelloricDSP dsp;
    dsp.prepare (rate48k, 2);
    renderVaried (dsp, numSamples);

    const auto reached = dsp.vellowayRandomState;
    // A second of processing must have moved the state away from the seed for this check to mean
    // anything.
    ASSERT_NE (reached, seed);
    // Neither reset nor preparing again at other settings may touch the random state.
    dsp.reset();
    EXPECT_EQ (dsp.vellowayRandomState, reached);
    dsp.prepare (rate44k, 1);
    dsp.prepare (rate48k, 2);
    EXPECT_EQ (dsp.vellowayRandomState, reached);

    // Carries on from where it was, not from the seed.
    PelloricDSP continued, fresh;
    continued.prepare (rate48k, 2);
    // An engine given the reached state must render the same as the reset one; one left on the
    // seed must not.
    continued.vellowayRandomState = reached;
    fresh.prepare (rate48k, 2);

    const auto afterReset = renderVaried (dsp, numSamples);
    EXPECT_EQ (afterReset, renderVaried (continued, numSamples));
    EXPECT_NE (afterReset, renderVaried (fresh, numSamples));
}

// --- fragment starts noted for tools -----------------------------------------------------------

TEST (VellowayFragmentStarts, NotedWhereTheCountdownReloadsWithoutChangingOutput)
{
    // The starts a run of one-sample blocks shows through the countdown, against those the engine
    // notes for longer blocks; the longest block holds more starts than there is room for.
    constexpr float age = 0.3f, fragments = 0.9f, mix = 1.0f;
    // 2^18 samples, so the input splits evenly into blocks of 512, 4096 or this size.
    constexpr int longestBlock = 1 << 18;
    constexpr int numSamples = 2 * longestBlock;
    const auto leftIn = uniformNoise (numSamples, 0.5f, 11), rightIn = uniformNoise (numSamples, 0.5f, 12);

    PelloricDSP reference;
    reference.prepare (rate48k, 2);
    std::vector<int> expected;
    std::vector<float> expectedLeft (numSamples);
    // One-sample blocks reveal every start through the countdown, giving reference start indices
    // and output.
    for (int i = 0; i < numSamples; ++i)
    {
        std::vector<float> frame { leftIn[(size_t) i], rightIn[(size_t) i] };
        const auto before = snapshot (reference);
        processFrame (reference, frame, age, fragments, mix);
        if (startedFragment (before, snapshot (reference)))
            expected.push_back (i);
        expectedLeft[(size_t) i] = frame[0];
    }
    // The first long block must hold more starts than the engine has room to note, so the overflow
    // case runs.
    ASSERT_GT (std::count_if (expected.begin(), expected.end(), [] (int i) { return i < longestBlock; }),
               PelloricDSP::maxNotedFragmentStarts);

    for (const int blockSize : { 512, 4096, longestBlock })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        PelloricDSP dsp;
        dsp.prepare (rate48k, 2);
        auto left = leftIn, right = rightIn;
        for (int done = 0; done < numSamples; done += blockSize)
        {
            float* channels[] = { left.data() + done, right.data() + done };
            dsp.processVelloway ({ channels, 2, blockSize }, age, fragments, mix);

            std::vector<int> inBlock;
            std::copy_if (expected.begin(), expected.end(), std::back_inserter (inBlock),
                          [&] (int i) { return i >= done && i < done + blockSize; });
            // The count covers every start in the block, including those beyond the noted
            // capacity.
            ASSERT_EQ (dsp.vellowayFragmentStartCount, (int) inBlock.size());
            // Only the first maxNotedFragmentStarts are stored, each as an offset from the block
            // start.
            const auto noted = std::min (dsp.vellowayFragmentStartCount, PelloricDSP::maxNotedFragmentStarts);
            for (int k = 0; k < noted; ++k)
                ASSERT_EQ (done + dsp.vellowayFragmentStarts[(size_t) k], inBlock[(size_t) k]) << "start " << k;
        }
        // Any block size gives the same output as one-sample blocks.
        EXPECT_EQ (left, expectedLeft);

        // A block that never reaches the algorithm notes none.
        dsp.processVelloway ({ nullptr, 0, 0 }, age, fragments, mix);
        // An empty block with no channels resets the count to zero.
        EXPECT_EQ (dsp.vellowayFragmentStartCount, 0);
    }
}

// --- factory presets ---------------------------------------------------------------------------

TEST (VellowayPresets, NoiseStaysFiniteBoundedAndAudible)
{
    constexpr double inputRms = 0.1; // -20 dBFS
    // +3 dB as a gain ceiling, about 1.41.
    const float maxGain = static_cast<float> (std::pow (10.0, 3.0 / 20.0));
    // -60 dB, an RMS of 0.001, as the floor for audible.
    const float minRms = static_cast<float> (std::pow (10.0, -60.0 / 20.0));
    constexpr int numSamples = 5 * 48000;
    constexpr int blockSize = 512;

    // Each preset supplies the age, fragments and mix knobs in that order.
    const auto& presets = pelloric::ProductTraits<1>::presetValues;
    for (size_t index = 0; index < presets.size(); ++index)
    {
        SCOPED_TRACE (testing::Message() << "preset " << index);
        const auto& knobs = presets[index];
        PelloricDSP dsp;
        dsp.prepare (rate48k, 2);

        // A separate noise seed for each preset.
        std::mt19937 rng (static_cast<unsigned> (100 + index));
        std::normal_distribution<float> noise (0.0f, static_cast<float> (inputRms));
        std::vector<float> left (numSamples), right (numSamples);
        for (int k = 0; k < numSamples; ++k)
        {
            left[k] = noise (rng);
            right[k] = noise (rng);
        }
        const float inLeft = rms (left), inRight = rms (right);

        for (int done = 0; done < numSamples; done += blockSize)
        {
            float* channels[] = { left.data() + done, right.data() + done };
            // The last block is cut to the remaining samples.
            dsp.processVelloway ({ channels, 2, std::min (blockSize, numSamples - done) }, knobs[0], knobs[1], knobs[2]);
        }

        for (const auto* ch : { &left, &right })
            ASSERT_TRUE (std::all_of (ch->begin(), ch->end(), [] (float s) { return std::isfinite (s); }));
        // Each channel's output RMS must stay under +3 dB of its own input RMS and above the -60
        // dB floor.
        EXPECT_LE (rms (left), maxGain * inLeft);
        EXPECT_LE (rms (right), maxGain * inRight);
        EXPECT_GT (rms (left), minRms);
        EXPECT_GT (rms (right), minRms);
    }
}
