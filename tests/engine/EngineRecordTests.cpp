/*
 * Checks the engine's record of its own state: the values a fresh engine starts with, how prepare
 * sizes, clears and clamps, how reset puts fields back, and which sample rates leave nothing to
 * run on. A helper fills every field with values prepare and reset never set, so a later start
 * value proves that member was rewritten rather than found at rest. Each test builds its own
 * PelloricDSP and reads or writes its public members directly.
 */
#include "PelloricDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using pelloric::PelloricDSP;

namespace
{
// True when every sample is exactly zero; an empty line also passes, since all_of over no elements
// is true.
bool allZero (const pelloric::Line& line)
{
    return std::all_of (line.begin(), line.end(), [] (float x) { return x == 0.0f; });
}

// Puts something other than the start value into every member.
void dirty (PelloricDSP& dsp)
{
    // Lines of size zero stay empty here, so only lines that prepare actually sized carry the 0.5
    // marker.
    for (auto& line : dsp.delayLines)
        std::fill (line.begin(), line.end(), 0.5f);
    for (auto& line : dsp.quendleLines)
        std::fill (line.begin(), line.end(), 0.5f);
    dsp.writePos = 17;
    dsp.quendleWritePos.fill (3);
    dsp.quendleLowState.fill (0.1f);
    dsp.quendlePhase.fill (1.0f);
    dsp.quendleBandState.fill (0.1f);
    dsp.quendleAllpassIn.fill (0.1f);
    dsp.quendleAllpassOut.fill (0.1f);
    dsp.ombriskLowLp = dsp.ombriskHighLp = dsp.ombriskFastEnv = dsp.ombriskSlowEnv = 0.3f;
    dsp.ombriskDamp = { 0.2f, 0.2f };
    dsp.ombriskLfoPhase = { 3.0f, 3.0f };
    // A negative countdown and a non-zero fragment position are both values that reset must bring
    // back to 0.
    dsp.vellowayCountdown = -4;
    dsp.vellowayFragmentLength = 100;
    dsp.vellowayFragmentPos = 50;
    dsp.vellowayReadPos = 12.5f;
    dsp.vellowaySpeed = -1.3f;
    dsp.vellowayRandomState = 0xDEADBEEFu;
}
} // namespace

TEST (EngineRecord, StartsWithoutLinesAndWithTheStartValues)
{
    PelloricDSP dsp;
    EXPECT_EQ (dsp.sampleRate, 44100.0);
    EXPECT_EQ (dsp.numChannels, 2);
    EXPECT_TRUE (dsp.delayLines.empty());
    // With no lines yet, the engine must report that it has nothing to run on until prepare
    // succeeds.
    EXPECT_FALSE (dsp.hasUsableLines());
    EXPECT_EQ (dsp.ombriskLfoPhase[1], 1.7f);
    EXPECT_EQ (dsp.vellowayRandomState, 0x7A41B9D3u);
    EXPECT_EQ (dsp.vellowaySpeed, 1.0f);
}

TEST (EngineRecord, PrepareClampsTheChannelCount)
{
    struct Case
    {
        int requested;
        size_t lines;
    };
    // Requests below 1 rise to one line and above 2 fall to two: 0 gives 1 and 6 gives 2.
    // numChannels follows the line count, not the request.
    for (const auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { 2, 2 }, Case { 6, 2 } })
    {
        PelloricDSP dsp;
        dsp.prepare (48000.0, c.requested);
        EXPECT_EQ (dsp.delayLines.size(), c.lines) << c.requested;
        EXPECT_EQ (dsp.numChannels, (int) c.lines);
    }
}

// Lines grow without zeroing their new samples, so the clearing after the sizing is what counts:
// storage kept from a larger preparation still holds the old samples.
TEST (EngineRecord, PrepareLeavesEveryLineSilentWhateverItHeldBefore)
{
    PelloricDSP dsp;
    dsp.prepare (96000.0, 2);
    dirty (dsp);
    // Shrinking to 8 kHz mono and dirtying again, then growing back, means the final lines regrow
    // into storage that still holds 0.5 from both earlier fills.
    dsp.prepare (8000.0, 1);
    dirty (dsp);
    dsp.prepare (96000.0, 2);

    ASSERT_EQ (dsp.delayLines.size(), 2u);
    for (const auto& line : dsp.delayLines)
        EXPECT_TRUE (allZero (line));
    for (const auto& line : dsp.quendleLines)
        EXPECT_TRUE (allZero (line));
}

// Builds of the other products leave quendle's lines out; quendle then leaves its block alone
// instead of reading lines that are not there.
TEST (EngineRecord, WithoutQuendleLinesQuendleLeavesTheBlockAlone)
{
    PelloricDSP dsp;
    // The third argument false skips the quendle lines; the delay lines are still made, so the
    // engine remains usable.
    dsp.prepare (48000.0, 2, false);
    ASSERT_TRUE (dsp.hasUsableLines());
    for (const auto& line : dsp.quendleLines)
        EXPECT_TRUE (line.empty());

    std::vector<float> left (256, 0.25f), right (256, -0.25f);
    float* channels[] { left.data(), right.data() };
    // The block holds constant 0.25 and -0.25, so any changed sample afterwards would mean quendle
    // wrote to it.
    dsp.processQuendle ({ channels, 2, 256 }, 0.6f, 0.6f, 1.0f);
    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float x) { return x == 0.25f; }));
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float x) { return x == -0.25f; }));

    // Ombrisk needs only the delay lines, so the same block and settings must change, showing the
    // lines prepare did make are in use.
    dsp.processOmbrisk ({ channels, 2, 256 }, 0.6f, 0.6f, 1.0f);
    EXPECT_FALSE (std::all_of (left.begin(), left.end(), [] (float x) { return x == 0.25f; }));
}

TEST (EngineRecord, ResetRestoresEveryStartValueButTheGenerator)
{
    PelloricDSP dsp;
    dsp.prepare (48000.0, 2);
    dirty (dsp);
    // Reset keeps the sizes prepare chose; one quendle line is sampled before and after to check
    // it.
    const auto sizes = dsp.quendleLines[3].size();

    dsp.reset();

    for (const auto& line : dsp.delayLines)
        EXPECT_TRUE (allZero (line));
    for (const auto& line : dsp.quendleLines)
        EXPECT_TRUE (allZero (line));
    EXPECT_EQ (dsp.quendleLines[3].size(), sizes);
    EXPECT_EQ (dsp.writePos, 0);
    for (size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ (dsp.quendleWritePos[k], 0);
        EXPECT_EQ (dsp.quendleLowState[k], 0.0f);
        EXPECT_EQ (dsp.quendleBandState[k], 0.0f);
        EXPECT_EQ (dsp.quendleAllpassIn[k], 0.0f);
        EXPECT_EQ (dsp.quendleAllpassOut[k], 0.0f);
    }
    // k x 0.71 in single precision: the fourth and seventh fall one unit below their literals.
    const std::array<float, 8> phases { 0.0f, 0.71f, 1.42f, 2.1299999f, 2.84f, 3.55f, 4.2599998f, 4.97f };
    EXPECT_EQ (dsp.quendlePhase, phases);
    EXPECT_EQ (dsp.ombriskLowLp, 0.0f);
    EXPECT_EQ (dsp.ombriskSlowEnv, 0.0f);
    EXPECT_EQ (dsp.ombriskDamp, (std::array<float, 2> { 0.0f, 0.0f }));
    // The second LFO starts 1.7 ahead of the first, as in a fresh engine.
    EXPECT_EQ (dsp.ombriskLfoPhase, (std::array<float, 2> { 0.0f, 1.7f }));
    EXPECT_EQ (dsp.vellowayCountdown, 0);
    EXPECT_EQ (dsp.vellowayFragmentLength, 0);
    EXPECT_EQ (dsp.vellowayFragmentPos, 0);
    EXPECT_EQ (dsp.vellowayReadPos, 0.0f);
    EXPECT_EQ (dsp.vellowaySpeed, 1.0f);
    // Reset leaves the random state alone: it still holds the value dirty wrote.
    EXPECT_EQ (dsp.vellowayRandomState, 0xDEADBEEFu);
}

TEST (EngineRecord, UnusableRatesLeaveNoHistoryToRunOn)
{
    // Zero, negative, NaN, infinite, 4 Hz, twice the highest supported rate and a very large rate
    // must each leave hasUsableLines false.
    for (const double rate : { 0.0, -1.0, std::nan (""), (double) INFINITY, 4.0, 2.0 * pelloric::highestSampleRate, 1.0e12 })
    {
        PelloricDSP dsp;
        dsp.prepare (rate, 2);
        EXPECT_FALSE (dsp.hasUsableLines()) << rate;
    }
    PelloricDSP dsp;
    dsp.prepare (8.0, 2); // 52 samples of history: short but usable
    EXPECT_TRUE (dsp.hasUsableLines());
}
