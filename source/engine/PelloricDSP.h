#pragma once

#include "AudioBlock.h"
#include "Line.h"
#include "OmbriskParams.h"
#include "QuendleParams.h"
#include "VellowayParams.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pelloric
{
// The knob values a block's settings were last worked out for, compared bit for bit (-0 is not 0),
// so blocks with still knobs reuse them.
struct KnobsSeen
{
    std::array<std::uint32_t, 3> bits {};
    bool known = false;

    bool holds (float a, float b, float c) const noexcept
    {
        const auto now = bitsOf (a, b, c);
        return known && bits[0] == now[0] && bits[1] == now[1] && bits[2] == now[2];
    }
    void keep (float a, float b, float c) noexcept
    {
        bits = bitsOf (a, b, c);
        known = true;
    }

private:
    static std::array<std::uint32_t, 3> bitsOf (float a, float b, float c) noexcept
    {
        const float values[] { a, b, c };
        std::array<std::uint32_t, 3> out;
        std::memcpy (out.data(), values, sizeof values);
        return out;
    }
};

// The engine record: the shared history lines and, side by side, the private state of each
// product's algorithm. Every build prepares and resets all of it, quendle's lines only where asked
// for; only one algorithm runs.
struct PelloricDSP
{
    static constexpr int numQuendleLines = 8;
    static constexpr double historySeconds = 6.5;
    // Nominal feedback-line times in seconds; each line holds five times its time plus a margin.
    static constexpr std::array<double, numQuendleLines> quendleLineSeconds { 0.073, 0.089, 0.113, 0.137,
                                                                              0.173, 0.211, 0.257, 0.307 };
    static constexpr double quendleLineHeadroom = 5.0;
    static constexpr std::uint64_t quendleLineMargin = 16;
    static constexpr float quendlePhaseStep = 0.71f;
    static constexpr float ombriskSecondPhaseStart = 1.7f;
    static constexpr std::uint32_t vellowaySeed = 0x7A41B9D3u;

    // Sizes every line for the rate and channel count (clamped to 1..2), then resets.
    // A rate that is not usable leaves the lines empty, so no algorithm runs. Without
    // withQuendleLines quendle's feedback lines stay empty and quendle does not run: a build of
    // another product does not hold them.
    void prepare (double newSampleRate, int channelCount, bool withQuendleLines = true);

    // Clears every line and state and restores the start values; sizes and the velloway
    // generator are kept.
    void reset() noexcept;

    // True when the history lines are long enough for an algorithm to run on them.
    bool hasUsableLines() const noexcept;

    // Each algorithm reads its knobs through usableKnob.
    void processQuendle (AudioBlock block, float size, float shape, float mix) noexcept;
    void processOmbrisk (AudioBlock block, float absence, float contour, float mix) noexcept;
    void processVelloway (AudioBlock block, float age, float fragments, float mix) noexcept;

    // Shared
    double sampleRate = 44100.0;
    int numChannels = 2;
    std::vector<Line> delayLines;
    int writePos = 0;

    // Quendle
    std::array<Line, numQuendleLines> quendleLines;
    std::array<int, numQuendleLines> quendleWritePos {};
    std::array<float, numQuendleLines> quendleLowState {};
    std::array<float, numQuendleLines> quendlePhase {};
    std::array<float, numQuendleLines> quendleBandState {};
    std::array<float, numQuendleLines> quendleAllpassIn {};
    std::array<float, numQuendleLines> quendleAllpassOut {};

    // Ombrisk
    float ombriskLowLp = 0.0f;
    float ombriskHighLp = 0.0f;
    float ombriskFastEnv = 0.0f;
    float ombriskSlowEnv = 0.0f;
    std::array<float, 2> ombriskDamp {};
    std::array<float, 2> ombriskLfoPhase { 0.0f, ombriskSecondPhaseStart };

    // What each algorithm derived from the knobs of its last block; prepare forgets it, as the
    // rate and the line lengths go into it too.
    KnobsSeen quendleKnobs, ombriskKnobs, vellowayKnobs;
    QuendleBlockSetup quendleSetup {};
    OmbriskBlockSetup ombriskSetup {};
    VellowayBlockSetup vellowaySetup {};

    // Velloway
    std::uint32_t vellowayRandomState = vellowaySeed;
    int vellowayCountdown = 0;
    int vellowayFragmentLength = 0;
    int vellowayFragmentPos = 0;
    float vellowayReadPos = 0.0f;
    float vellowaySpeed = 1.0f;

    // Where fragments started in the last velloway block, as sample offsets into it, for tools
    // that mark them on a timeline. Fixed room, so noting one neither allocates nor locks; the
    // count goes on past the room, which a reader can tell. A fragment waits at least its gap
    // before the next, so few fit in any block a host sends.
    static constexpr int maxNotedFragmentStarts = 64;
    std::array<int, maxNotedFragmentStarts> vellowayFragmentStarts {};
    int vellowayFragmentStartCount = 0;
};

// The shortest history line an algorithm will run on; anything shorter means an unusable rate.
constexpr int minimumHistoryLength = 32;

// Eight times 192 kHz, beyond any interface; far above it line lengths would overflow int.
constexpr double highestSampleRate = 1536000.0;

// A rate the engine sizes its lines for; any other leaves them empty.
inline bool isUsableSampleRate (double rate) noexcept { return rate > 0.0 && rate <= highestSampleRate; }

// A knob value as the algorithms read it: clamped into 0..1, not-a-number as 0, so that no value
// can push a delay, a length or an index out of range. Values in 0..1 pass unchanged.
inline float usableKnob (float value) noexcept { return value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f; }
} // namespace pelloric
