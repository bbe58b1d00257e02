#include "FractionalRead.h"
#include "PelloricDSP.h"
#include "QuendleParams.h"
#include "VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace pelloric
{
namespace
{
constexpr int numLines = PelloricDSP::numQuendleLines;
static_assert (numLines == QuendleBlockParams::numLines);

constexpr double twoPi = 6.283185307179586;
// Phases wrap against the single-precision 2 pi, not the double one.
constexpr float twoPiF = static_cast<float> (twoPi);

// slope * x + base, rounded in that order.
struct Ramp
{
    float slope;
    float base;
    float operator() (float x) const noexcept { return slope * x + base; }
};

struct EarlyTap
{
    bool readsRight; // which history role the tap reads
    float spacing;   // multiple of the tap spacing D
    float wobble;    // multiple of the wobble X
    float weight;
};

// Three taps per side, one of each triple taken from the opposite channel.
constexpr std::array<EarlyTap, 3> earlyTapsLeft { { { false, 1.0f, 1.0f, 0.56f },
                                                    { true, 1.71f, -0.7f, 0.33f },
                                                    { false, 2.83f, 1.2f, -0.18f } } };
constexpr std::array<EarlyTap, 3> earlyTapsRight { { { true, 1.17f, -1.0f, 0.54f },
                                                     { false, 2.09f, 0.8f, -0.27f },
                                                     { true, 3.31f, -1.1f, 0.24f } } };
} // namespace

QuendleBlockParams computeQuendleBlockParams (float s, float h, float m, double sr) noexcept
{
    constexpr Ramp spreadBySize { 2.4f, 0.5f };
    constexpr Ramp feedbackByShape { 0.36f, 0.46f };
    constexpr Ramp lowCoeffByOpenness { 0.065f, 0.01f };   // openness = 1 - shape
    constexpr Ramp bandCoeffByOpenness { 0.085f, 0.018f };
    constexpr Ramp lowGainByShape { 0.08f, 0.9f };
    constexpr Ramp hpGainByCalm { 0.42f, 0.45f };           // calm = 1 - mix
    constexpr float tapMixPerMix = 0.42f;
    constexpr Ramp modDepthBySize { 10.0f, 0.4f };          // then scaled by mix twice
    constexpr Ramp lineRateHzByMix { 0.16f, 0.015f };
    constexpr double erRateHzPerMix = 0.11;
    constexpr double erRateHzBase = 0.025;
    constexpr Ramp erSpacingBySize { 0.041f, 0.0055f };
    constexpr Ramp erWobbleByMix { 0.0015f, 0.00022f };
    constexpr Ramp midGainBySize { 0.07f, 0.11f };
    constexpr Ramp sideGainByMix { 0.07f, 0.05f };
    constexpr Ramp erGainBySize { 0.05f, 0.08f };
    constexpr float allpassPerMix = 0.4f;
    constexpr float allpassBase = 0.04f;
    constexpr float allpassEvenShare = 0.72f;
    constexpr float apMixPerMix = 0.52f;
    constexpr Ramp driveByShape { 0.16f, 0.94f };
    constexpr float panDepthPerMix = 0.13f;
    constexpr float erOutMax = 0.8f;
    constexpr float erOutPerSize = 0.12f;
    constexpr Ramp spanMsBySize { 31.0f, 7.0f };
    constexpr float spanMsPerMix = 19.0f;
    constexpr float spanRatioRight = 1.19f;
    constexpr Ramp dispWobbleMsByMix { 4.8f, 0.7f };
    constexpr Ramp dispGainByMix { 0.58f, 0.16f };
    constexpr Ramp outDriveByShape { 0.52f, 1.08f };
    constexpr float wetSizeWeight = 0.36f;
    constexpr float wetShapeWeight = 0.64f;
    constexpr float wetFloor = 0.52f;
    constexpr float wetRange = 0.45f;
    constexpr float dryPerWet = 0.72f;
    constexpr float wetGainPerWet = 1.18f;
    constexpr float lineSpreadPerMix = 0.055f;
    constexpr float lineSpreadAngle = 1.37f;
    constexpr double secondsPerMs = 0.001;
    constexpr float secondsPerMsF = static_cast<float> (secondsPerMs);

    QuendleBlockParams p {};
    p.spread = spreadBySize (s);
    p.fb = feedbackByShape (h);
    p.kLow = lowCoeffByOpenness (1.0f - h);
    p.kBand = bandCoeffByOpenness (1.0f - h);
    p.lowGain = lowGainByShape (h);
    p.hpGain = hpGainByCalm (1.0f - m);
    p.tapMix = tapMixPerMix * m;
    p.modDepth = (modDepthBySize (s) * m) * m;
    p.lineRate = static_cast<double> (lineRateHzByMix (m)) * twoPi;
    p.erRate = (static_cast<double> (m) * erRateHzPerMix + erRateHzBase) * twoPi;
    p.erSpacing = erSpacingBySize (s);
    p.erWobble = erWobbleByMix (m);
    p.midGain = midGainBySize (s);
    p.sideGain = sideGainByMix (m);
    p.erGain = erGainBySize (s);
    p.apEven = (allpassPerMix * m) * allpassEvenShare + allpassBase;
    p.apOdd = allpassPerMix * m + allpassBase;
    p.apMix = apMixPerMix * m;
    p.drive = driveByShape (h);
    p.panDepth = panDepthPerMix * m;
    p.erOut = erOutMax - erOutPerSize * s;
    p.span = spanMsBySize (s) + spanMsPerMix * m;
    p.spanR = spanRatioRight * p.span;
    p.dispWobble = dispWobbleMsByMix (m);
    p.dispGain = dispGainByMix (m);
    p.warpBase = m * m;
    p.outDrive = outDriveByShape (h);

    const float wetArgument = wetSizeWeight * s + wetShapeWeight * h;
    p.w = wetArgument < 0.0f ? wetFloor : wetFloor + wetRange * std::sqrt (std::min (wetArgument, 1.0f));
    p.dryGain = 1.0f - dryPerWet * p.w;
    p.wetGain = wetGainPerWet * p.w;

    for (int k = 0; k < numLines; ++k)
        p.gLine[(size_t) k] = 1.0f + lineSpreadPerMix * m * std::sin (lineSpreadAngle * static_cast<float> (k));

    p.srf = static_cast<float> (sr);
    p.spm = static_cast<float> (sr * secondsPerMs);
    p.spmHistory = p.srf * secondsPerMsF;
    return p;
}

namespace detail
{
using namespace simd;

#if defined(__clang__)
 #define PELLORIC_SHUFFLE8(v, a, b, c, d, e, f, g, h) __builtin_shufflevector (v, v, a, b, c, d, e, f, g, h)
 #define PELLORIC_SHUFFLE16(v, w, a, b, c, d, e, f, g, h) __builtin_shufflevector (v, w, a, b, c, d, e, f, g, h)
#else
 #define PELLORIC_SHUFFLE8(v, a, b, c, d, e, f, g, h) __builtin_shuffle (v, I8 { a, b, c, d, e, f, g, h })
 #define PELLORIC_SHUFFLE16(v, w, a, b, c, d, e, f, g, h) __builtin_shuffle (v, w, I8 { a, b, c, d, e, f, g, h })
#endif

// A block runs in chunks no longer than the shortest line delay, so every read of a chunk finds
// what earlier chunks wrote and all of them can come first. Reads, sines, delays and the output
// stage run across time, eight samples per vector; the feedback recursion runs sample by sample
// across the eight lines, with transposes in between.
constexpr int chunkLength = 64;
constexpr int lanes = 8;
// The sines of a row come from runs of arguments about an anchor; the history LFOs move fastest,
// and shorter runs keep them within reach.
constexpr int historyRunLength = chunkLength / 2;
// Rows of sine arguments, one value per sample. The line phases and the second line sines set
// the line delays, and the early phase and the displaced-tap LFO the history reads: read
// positions, which the rounded sines decide. The pans and the warp LFO set levels only.
constexpr int phaseRows = 0, secondRows = numLines, lineRows = 2 * numLines;
constexpr int earlyRow = 0, displacedRow = 1, historyRows = 2;
constexpr int panRows = 0, warpRow = numLines, closeRows = numLines + 1;
// The reads of the input history.
constexpr int historyTaps = QuendleBlockSetup::historyTaps;

// What one block of the algorithm needs, worked out by processQuendle.
struct QuendleRun
{
    const QuendleBlockSetup* setup;
    float* outL;
    float* outR;
    int numSamples;

    float* recordL;
    float* recordR;
    std::array<const float*, historyTaps> tapSource; // the history line each tap reads
    std::array<float*, numLines> lines;

    // State, read at the start and written back at the end.
    float* phase;
    float* low;
    float* band;
    float* apIn;
    float* apOut;
    int* lineHead;
    int* head;
};

// Columns become rows: in[r][c] lands in out[c][r].
PELLORIC_INLINE void transpose (const F8 (&in)[lanes], F8 (&out)[lanes]) noexcept
{
    F8 t[lanes], u[lanes];
    for (int r = 0; r < lanes; r += 2)
    {
        t[r] = PELLORIC_SHUFFLE16 (in[r], in[r + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[r + 1] = PELLORIC_SHUFFLE16 (in[r], in[r + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int r = 0; r < lanes; r += 4)
        for (int h = 0; h < 2; ++h)
        {
            u[r + 2 * h] = PELLORIC_SHUFFLE16 (t[r + h], t[r + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[r + 2 * h + 1] = PELLORIC_SHUFFLE16 (t[r + h], t[r + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int c = 0; c < 4; ++c)
    {
        out[c] = PELLORIC_SHUFFLE16 (u[c], u[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        out[c + 4] = PELLORIC_SHUFFLE16 (u[c], u[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The 8-point Hadamard transform in natural order, as three butterfly stages. A stage negates the
// lanes that subtract and adds each lane's partner: one shuffle a stage, and -b + a rounds as
// a - b does.
PELLORIC_INLINE F8 hadamard8 (F8 y) noexcept
{
    constexpr std::int32_t s = static_cast<std::int32_t> (0x80000000u);
    const F8 p = bits<F8> (bitsOf (y) ^ I8 { 0, s, 0, s, 0, s, 0, s }) + PELLORIC_SHUFFLE8 (y, 1, 0, 3, 2, 5, 4, 7, 6);
    const F8 q = bits<F8> (bitsOf (p) ^ I8 { 0, 0, s, s, 0, 0, s, s }) + PELLORIC_SHUFFLE8 (p, 2, 3, 0, 1, 6, 7, 4, 5);
    return bits<F8> (bitsOf (q) ^ I8 { 0, 0, 0, 0, s, s, s, s }) + PELLORIC_SHUFFLE8 (q, 4, 5, 6, 7, 0, 1, 2, 3);
}


// Copies `count` samples of a chunk. The usual lengths, a whole chunk or the chunk of a 32-sample
// block, go without a library call.
PELLORIC_INLINE void copyChunk (const float* from, int count, float* to) noexcept
{
    if (count == chunkLength / 2)
        copyVectors<chunkLength / 2> (from, to);
    else
        copyFloats<chunkLength> (from, count, to);
}

PELLORIC_MULTI_TARGET void runQuendle (const QuendleRun& run) noexcept
{
    // Side-signal weight into line k, and the centre of its pan.
    constexpr std::array<float, numLines> placement { -0.94f, 0.72f, -0.46f, 0.2f, 0.89f, -0.67f, 0.51f, -0.14f };
    constexpr float lineDelayMargin = 6.0f;   // line delays stay this far from either end of the line
    constexpr float modSecondAmount = 0.23f;
    constexpr float modSecondRatio = 0.43f;
    constexpr float bandGain = 0.12f;
    constexpr float hadamardScale = 0.35355338f; // 1 / sqrt(8)
    constexpr float lateGain = 0.29f;
    constexpr float panRatio = 0.37f;
    constexpr float warpLfoRatio = 0.29f;
    constexpr float warpLfoOffset = 0.7f;
    constexpr float dispLfoRatio = 1.73f;
    constexpr float warpCrossEarly = 0.31f;
    constexpr float warpCrossLate = 1.28f;
    constexpr float warpSameLate = 0.42f;
    constexpr float warpLfoDepth = 0.52f;
    constexpr float warpLfoFloor = 0.18f;
    constexpr float outputLimit = 1.2f;
    constexpr std::array<float, 3> earlyWeightL { 0.56f, 0.33f, -0.18f };
    constexpr std::array<float, 3> earlyWeightR { 0.54f, -0.27f, 0.24f };
    // Past the near sines' error by more than the rounding of the bracket's own ends.
    constexpr float sineBracket = 2.0f * nearSineError;

    const auto& setup = *run.setup;
    const auto& p = setup.params;
    const F8 placementLanes = load<F8> (placement.data());
    const F8 phaseStep = load<F8> (setup.phaseStep.data()), g = load<F8> (setup.allpassCoeff.data());
    const F8 twoPi = splat<F8> (twoPiF);
    const I8 firstLane { -1, 0, 0, 0, 0, 0, 0, 0 };
    const F8 earlyStep { setup.earlyPhaseStep, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const I8 iota { 0, 1, 2, 3, 4, 5, 6, 7 };

    F8 phase = load<F8> (run.phase), low = load<F8> (run.low), band = load<F8> (run.band);
    F8 apIn = load<F8> (run.apIn), apOut = load<F8> (run.apOut);
    std::array<int, numLines> lineHead;
    std::copy (run.lineHead, run.lineHead + numLines, lineHead.begin());
    int head = *run.head;

    // Rows of one value per sample of the chunk.
    alignas (32) float lineArguments[lineRows][chunkLength], lineSines[lineRows][chunkLength];
    alignas (32) float rounded[historyRows][chunkLength];
    alignas (32) float closeArguments[closeRows][chunkLength], close[closeRows][chunkLength];
    alignas (32) float lineOut[numLines][chunkLength], written[numLines][chunkLength];
    alignas (32) float gainL[numLines][chunkLength], gainR[numLines][chunkLength];
    alignas (32) float inL[chunkLength], inR[chunkLength], here[chunkLength], after[chunkLength];
    alignas (32) float erL[chunkLength], erR[chunkLength], dispA[chunkLength], dispB[chunkLength];
    alignas (32) float phases[chunkLength][numLines];
    static_assert (chunkLength <= 64); // the bits of `wraps`

    for (int start = 0; start < run.numSamples; start += setup.chunkLimit)
    {
        const int n = std::min (setup.chunkLimit, run.numSamples - start);
        const int padded = (n + lanes - 1) / lanes * lanes;
        std::uint64_t wraps = 0; // bit i: a phase wrapped at sample i, so the LFOs of scaled phases jump

        // Record the input.
        copyChunk (run.outL + start, n, inL);
        copyChunk (run.outR != nullptr ? run.outR + start : run.outL + start, n, inR);
        std::fill (inL + n, inL + padded, 0.0f);
        std::fill (inR + n, inR + padded, 0.0f);
        const int firstHead = head;
        const int beforeWrap = std::min (n, setup.historyLength - head);
        copyChunk (inL, beforeWrap, run.recordL + head);
        std::copy (inL + beforeWrap, inL + n, run.recordL);
        if (run.recordR != nullptr)
        {
            copyChunk (inR, beforeWrap, run.recordR + head);
            std::copy (inR + beforeWrap, inR + n, run.recordR);
        }
        head += n;
        if (head >= setup.historyLength)
            head -= setup.historyLength;
        prefetchLaterChunk<true> (run.recordL, setup.historyLength, head, setup.chunkLimit, n);
        if (run.recordR != nullptr)
            prefetchLaterChunk<true> (run.recordR, setup.historyLength, head, setup.chunkLimit, n);

        // Where each sample was recorded, and the write position after it.
        for (int i = 0; i < padded; i += lanes)
        {
            I8 at = firstHead + i + iota;
            at = at - ((at >= setup.historyLength) & setup.historyLength);
            store (here + i, toFloat (at));
            at = at + 1;
            at = at - ((at >= setup.historyLength) & setup.historyLength);
            store (after + i, toFloat (at));
        }

        // Step the phases, one sample after another. Each addition moves a phase by its step
        // and by at most its rounding (under 2.4e-7 below 8): where no phase can pass 2 pi within
        // the chunk, the steps go without the checks.
        constexpr float roundingAllowance = 1.0e-6f; // two roundings per sample, and more
        constexpr float reachMargin = 1.0e-5f;
        const F8 furthest = phase + static_cast<float> (n) * (abs (phaseStep) + abs (earlyStep) + roundingAllowance);
        if (allSet (furthest < twoPiF - reachMargin))
        {
            for (int i = 0; i < n; ++i)
            {
                phase = phase + earlyStep;
                rounded[earlyRow][i] = phase[0];
                phase = phase + phaseStep;
                store (phases[i], phase);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                // The early taps and line 0 share this phase, so it advances twice per sample.
                // Wraps are rare: a branch keeps the compare off the chain of additions.
                phase = phase + earlyStep;
                if (phase[0] > twoPiF)
                {
                    phase = phase - onlyWhere ((twoPi < phase) & firstLane, twoPi);
                    wraps |= std::uint64_t { 1 } << i;
                }
                rounded[earlyRow][i] = phase[0];
                phase = phase + phaseStep;
                if (anySet (twoPi < phase))
                {
                    phase = phase - onlyWhere (twoPi < phase, twoPi);
                    wraps |= std::uint64_t { 1 } << i;
                }
                store (phases[i], phase);
            }
        }

        // A short chunk repeats its last phases, which keeps every row of arguments rising; the
        // sines stop after the last whole vector, taking their anchors as full rows would.
        for (int i = n; i < padded; ++i)
        {
            rounded[earlyRow][i] = rounded[earlyRow][n - 1];
            store (phases[i], phase);
        }

        // Sine arguments across time.
        for (int i = 0; i < padded; i += lanes)
        {
            F8 byLine[lanes], byTime[lanes];
            for (int j = 0; j < lanes; ++j)
                byLine[j] = load<F8> (phases[i + j]);
            transpose (byLine, byTime);
            for (int k = 0; k < numLines; ++k)
            {
                store (lineArguments[phaseRows + k] + i, byTime[k]);
                store (lineArguments[secondRows + k] + i, modSecondRatio * byTime[k] + static_cast<float> (k));
                store (closeArguments[panRows + k] + i, panRatio * byTime[k]);
            }
            store (rounded[displacedRow] + i, dispLfoRatio * byTime[0]);
            store (closeArguments[warpRow] + i, warpLfoRatio * byTime[0] + warpLfoOffset);
        }
        // Rising phases make rising rows, but for a wrap.
        const bool monotonic = wraps == 0;
        sinNearRuns (&lineArguments[0][0], &lineSines[0][0], lineRows, chunkLength, monotonic, padded);
        if (padded == chunkLength)
            sinRoundedRuns (&rounded[0][0], historyRows * chunkLength / historyRunLength, historyRunLength, monotonic);
        else
            // Rounded sines are the same whatever run they come from: the rows' runs at the same
            // place go in one call.
            for (int first = 0; first < padded; first += historyRunLength)
                sinRoundedRuns (rounded[0] + first, historyRows, std::min (historyRunLength, padded - first), monotonic, chunkLength);
        sinCloseRuns (&closeArguments[0][0], &close[0][0], closeRows, chunkLength, monotonic, padded);

        // Line delays, pans, and the reads of the lines and of the input history, across time.
        for (int i = 0; i < padded; i += lanes)
        {
            const int later = std::max (0, std::min (i + lanes, n) - i - 1); // samples after the first
            const bool unbroken = (wraps & (((std::uint64_t { 1 } << later) - 1) << (i + 1))) == 0;
            const bool smoothLines = setup.smoothLines && unbroken, smoothHistory = setup.smoothHistory && unbroken;
            for (int k = 0; k < numLines; ++k)
            {
                const auto kk = (size_t) k;
                const auto delayOf = [&] (F8 first, F8 second) PELLORIC_INLINE_LAMBDA { return setup.lineDelay[kk] + (first + modSecondAmount * second) * p.modDepth; };
                // The delay is a rounded, monotonic function of the two sines: where both ends of
                // their bracket give the same delay, the nearest sines give it too.
                const F8 s1 = load<F8> (lineSines[phaseRows + k] + i), s2 = load<F8> (lineSines[secondRows + k] + i);
                F8 d = delayOf (s1 - sineBracket, s2 - sineBracket);
                if (anySet (d != delayOf (s1 + sineBracket, s2 + sineBracket)))
                {
                    alignas (32) float nearest[2][lanes];
                    std::copy_n (lineArguments[phaseRows + k] + i, lanes, nearest[0]);
                    std::copy_n (lineArguments[secondRows + k] + i, lanes, nearest[1]);
                    sinRounded (&nearest[0][0], 2 * lanes);
                    d = delayOf (load<F8> (nearest[0]), load<F8> (nearest[1]));
                }
                const F8 margin = splat<F8> (lineDelayMargin), maxD = splat<F8> (setup.maxDelay[kk]);
                // The lower bound wins on a line too short for both.
                const F8 d1 = select (d < margin, margin, min (d, maxD));
                const F8 second = d * setup.secondRatio[kk];
                const F8 d2 = select (second < margin, margin, min (second, maxD));

                const F8 pan = clamp (load<F8> (close[panRows + k] + i) * p.panDepth + placement[kk], -1.0f, 1.0f);
                store (gainL[k] + i, sqrt ((1.0f - pan) * 0.5f));
                store (gainR[k] + i, sqrt ((1.0f + pan) * 0.5f));

                // Write positions of this line over these samples: nothing is written yet.
                I8 at = lineHead[kk] + i + iota;
                at = at - ((at >= setup.length[kk]) & setup.length[kk]);
                const F8 atF = toFloat (at);
                const F8 a = readRun (run.lines[kk], setup.length[kk], atF - d1, smoothLines);
                const F8 b = readRun (run.lines[kk], setup.length[kk], atF - d2, smoothLines);
                if (i + lanes >= n)
                {
                    const int last = n - 1 - i;
                    prefetchLaterChunk (run.lines[kk], setup.length[kk], static_cast<int> ((atF - d1)[last]), setup.chunkLimit, n);
                    prefetchLaterChunk (run.lines[kk], setup.length[kk], static_cast<int> ((atF - d2)[last]), setup.chunkLimit, n);
                }
                store (lineOut[k] + i, a + (b - a) * p.tapMix);
            }

            // The early taps read relative to the sample just recorded, so a zero delay would
            // read it; the displaced taps read relative to the next write position.
            const F8 wobble = setup.tapWobble * load<F8> (rounded[earlyRow] + i);
            const F8 dm = load<F8> (rounded[displacedRow] + i) * setup.dispWobbleSamples;
            F8 taps[historyTaps];
            for (int t = 0; t < historyTaps; ++t)
            {
                const bool displaced = t >= 6;
                const F8 from = load<F8> ((displaced ? after : here) + i);
                const F8 delay = setup.tapBase[(size_t) t] + setup.tapSwing[(size_t) t] * (displaced ? dm : wobble);
                taps[t] = readRun (run.tapSource[(size_t) t], setup.historyLength, from - delay, smoothHistory);
                if (i + lanes >= n)
                    prefetchLaterChunk (run.tapSource[(size_t) t], setup.historyLength, static_cast<int> ((from - delay)[n - 1 - i]),
                                        setup.chunkLimit, n);
            }
            store (erL + i, earlyWeightL[0] * taps[0] + earlyWeightL[1] * taps[1] + earlyWeightL[2] * taps[2]);
            store (erR + i, earlyWeightR[0] * taps[3] + earlyWeightR[1] * taps[4] + earlyWeightR[2] * taps[5]);
            store (dispA + i, taps[6]);
            store (dispB + i, taps[7]);
        }

        // What each sample feeds every line, across time: the recursion then only broadcasts it.
        alignas (32) float sideIn[chunkLength], midIn[chunkLength], erInL[chunkLength], erInR[chunkLength];
        for (int i = 0; i < padded; i += lanes)
        {
            const F8 l = load<F8> (inL + i), r = load<F8> (inR + i);
            store (sideIn + i, 0.5f * (l - r));
            store (midIn + i, 0.5f * (l + r) * p.midGain);
            store (erInL + i, load<F8> (erL + i) * p.erGain);
            store (erInR + i, load<F8> (erR + i) * p.erGain);
        }

        // The feedback recursion, sample by sample across the lines.
        for (int i = 0; i < padded; i += lanes)
        {
            F8 byTime[lanes], x[lanes], y[lanes], w[lanes];
            for (int k = 0; k < numLines; ++k)
                byTime[k] = load<F8> (lineOut[k] + i);
            transpose (byTime, x);
            const int samples = std::min (lanes, n - i);
            for (int j = samples; j < lanes; ++j)
                y[j] = w[j] = F8 {};
            for (int j = 0; j < samples; ++j)
            {
                const int s = i + j;
                low = low + (x[j] - low) * p.kLow;
                const F8 hp = x[j] - low;
                band = band + (hp - band) * p.kBand;
                y[j] = low * p.lowGain + hp * p.hpGain + band * bandGain;

                const F8 mixed = hadamardScale * hadamard8 (y[j]);
                const F8 ap = (-g * mixed + apIn) + g * apOut;
                apIn = mixed;
                apOut = ap;

                const F8 early { erInL[s], erInL[s], erInL[s], erInL[s], erInR[s], erInR[s], erInR[s], erInR[s] };
                const F8 v = sideIn[s] * placementLanes * p.sideGain + midIn[s] + early + (mixed + (ap - mixed) * p.apMix) * p.fb;
                w[j] = v * p.drive;
            }
            // The saturation of the line writes is off the recursion: done together, they overlap.
            for (auto& sample : w)
                sample = tanh (sample);
            transpose (y, byTime);
            for (int k = 0; k < numLines; ++k)
                store (lineOut[k] + i, byTime[k]);
            transpose (w, byTime);
            for (int k = 0; k < numLines; ++k)
                store (written[k] + i, byTime[k]);
        }

        // All reads are done: the chunk's line writes.
        for (int k = 0; k < numLines; ++k)
        {
            const auto kk = (size_t) k;
            const int before = std::min (n, setup.length[kk] - lineHead[kk]);
            copyChunk (written[k], before, run.lines[kk] + lineHead[kk]);
            std::copy (written[k] + before, written[k] + n, run.lines[kk]);
            lineHead[kk] += n;
            if (lineHead[kk] >= setup.length[kk])
                lineHead[kk] -= setup.length[kk];
            prefetchLaterChunk<true> (run.lines[kk], setup.length[kk], lineHead[kk], setup.chunkLimit, n);
        }

        // The output stage across time. Pans use the unmixed line outputs; positive positions
        // lean right. Each side is folded toward a cross-coupled mix of the late field.
        alignas (32) float resultL[chunkLength], resultR[chunkLength];
        for (int i = 0; i < padded; i += lanes)
        {
            F8 sumL = load<F8> (lineOut[0] + i) * load<F8> (gainL[0] + i);
            F8 sumR = load<F8> (lineOut[0] + i) * load<F8> (gainR[0] + i);
            for (int k = 1; k < numLines; ++k)
            {
                sumL = sumL + load<F8> (lineOut[k] + i) * load<F8> (gainL[k] + i);
                sumR = sumR + load<F8> (lineOut[k] + i) * load<F8> (gainR[k] + i);
            }
            const F8 lL = lateGain * sumL, lR = lateGain * sumR;
            const F8 eL = load<F8> (erL + i), eR = load<F8> (erR + i);
            const F8 wetL = load<F8> (dispA + i) * p.dispGain + (eL * p.erOut + lL);
            const F8 wetR = load<F8> (dispB + i) * p.dispGain + (eR * p.erOut + lR);

            const F8 warpL = tanh (-warpCrossEarly * eR + warpCrossLate * lR + warpSameLate * lL);
            const F8 warpR = tanh (warpCrossEarly * eL + warpCrossLate * lL - warpSameLate * lR);
            const F8 u = 0.5f * load<F8> (close[warpRow] + i) + 0.5f;
            const F8 amount = (warpLfoDepth * u + warpLfoFloor) * p.warpBase;
            const F8 shapedL = tanh ((wetL + (warpL - wetL) * amount) * p.outDrive);
            const F8 shapedR = tanh ((wetR + (warpR - wetR) * amount) * p.outDrive);

            store (resultL + i, clamp (load<F8> (inL + i) * p.dryGain + shapedL * p.wetGain, -outputLimit, outputLimit));
            store (resultR + i, clamp (load<F8> (inR + i) * p.dryGain + shapedR * p.wetGain, -outputLimit, outputLimit));
        }
        copyChunk (resultL, n, run.outL + start);
        if (run.outR != nullptr)
            copyChunk (resultR, n, run.outR + start);
    }

    store (run.phase, phase);
    store (run.low, low);
    store (run.band, band);
    store (run.apIn, apIn);
    store (run.apOut, apOut);
    std::copy (lineHead.begin(), lineHead.end(), run.lineHead);
    *run.head = head;
}
} // namespace detail

namespace
{
QuendleBlockSetup makeQuendleSetup (float size, float shape, float mix, double sr, int historyLength,
                                    const std::array<std::int32_t, numLines>& lineLengths) noexcept
{
    // Line k's nominal delay, milliseconds.
    constexpr std::array<float, numLines> baseMs { 37.1f, 49.7f, 63.9f, 81.7f, 104.3f, 133.1f, 169.9f, 217.3f };
    constexpr double lineRateSpreadPerLine = 0.052;
    constexpr float lineDelayMargin = 6.0f;
    constexpr float secondTapRatio = 1.16f;
    constexpr float secondTapRatioStep = 0.025f;
    constexpr int secondTapRatioCycle = 3;
    constexpr float dispWobbleRightShare = 0.83f;

    QuendleBlockSetup run {};
    run.params = computeQuendleBlockParams (size, shape, mix, sr);
    const auto& p = run.params;
    run.historyLength = historyLength;

    // Early taps: fixed spacing part per block, wobble per sample; then the displaced taps.
    const float tapSpacing = p.erSpacing * p.srf;
    run.tapWobble = p.erWobble * p.srf;
    for (size_t t = 0; t < 3; ++t)
    {
        for (const auto& [slot, tap] : { std::pair { t, earlyTapsLeft[t] }, std::pair { t + 3, earlyTapsRight[t] } })
        {
            run.tapReadsRight[slot] = tap.readsRight;
            run.tapBase[slot] = tap.spacing * tapSpacing;
            run.tapSwing[slot] = tap.wobble;
        }
    }
    run.tapReadsRight[6] = true;
    run.tapReadsRight[7] = false;
    run.tapBase[6] = p.spmHistory * p.span;
    run.tapBase[7] = p.spmHistory * p.spanR;
    run.tapSwing[6] = 1.0f;
    run.tapSwing[7] = -dispWobbleRightShare;
    run.dispWobbleSamples = p.dispWobble * p.spmHistory;

    run.earlyPhaseStep = static_cast<float> (p.erRate / sr);
    for (int k = 0; k < numLines; ++k)
    {
        const auto kk = (size_t) k;
        run.phaseStep[kk] = static_cast<float> (p.lineRate * (k * lineRateSpreadPerLine + 1.0) / sr);
        run.lineDelay[kk] = baseMs[kk] * p.spm * p.spread * p.gLine[kk];
        run.secondRatio[kk] = secondTapRatio + secondTapRatioStep * static_cast<float> (k % secondTapRatioCycle);
        run.length[kk] = lineLengths[kk];
        run.maxDelay[kk] = static_cast<float> (run.length[kk]) - lineDelayMargin;
        run.allpassCoeff[kk] = (k % 2 == 0) ? p.apEven : p.apOdd;
    }

    // A chunk reads everything before it writes anything: it must be shorter than the nearest
    // read of a line, and its history reads must stay clear of samples it records later (this
    // close to the write head, or this close to a whole line behind it).
    constexpr float nearestChunkedTap = 3.0f;
    constexpr float modulationReach = 1.0f + 0.23f; // the two line sines at their peaks
    float nearestTap = std::numeric_limits<float>::max(), farthestTap = 0.0f;
    for (size_t t = 0; t < detail::historyTaps; ++t)
    {
        const float swing = std::abs (run.tapSwing[t] * (t < 6 ? run.tapWobble : run.dispWobbleSamples));
        // The displaced taps read one sample later than the early ones.
        nearestTap = std::min (nearestTap, run.tapBase[t] - swing - (t < 6 ? 0.0f : 1.0f));
        farthestTap = std::max (farthestTap, run.tapBase[t] + swing);
    }
    const bool historyChunks = nearestTap >= nearestChunkedTap
                               && farthestTap <= static_cast<float> (run.historyLength - detail::chunkLength - 4);
    float nearestLineRead = std::numeric_limits<float>::max();
    for (size_t k = 0; k < (size_t) numLines; ++k)
        nearestLineRead = std::min (nearestLineRead, std::max (lineDelayMargin, run.lineDelay[k] - std::abs (p.modDepth) * modulationReach));
    const int lineChunk = nearestLineRead >= static_cast<float> (detail::chunkLength + 2) ? detail::chunkLength
                                                                                          : static_cast<int> (nearestLineRead) - 2;
    run.chunkLimit = historyChunks ? std::clamp (lineChunk, 1, detail::chunkLength) : 1;

    // How far a delay can move between the first and the last of eight samples, against half a
    // sample: the two line sines at their fastest, the second read stretched by its ratio, the
    // early wobble and the displaced LFO turning with the shared phase.
    constexpr float smoothLimit = 0.5f;
    constexpr float spanOfEight = static_cast<float> (detail::lanes - 1);
    constexpr float longestRatio = secondTapRatio + secondTapRatioStep * (secondTapRatioCycle - 1);
    constexpr float dispLfoRatio = 1.73f;
    float fastestLine = 0.0f;
    for (const auto step : run.phaseStep)
        fastestLine = std::max (fastestLine, std::abs (step));
    const float sharedStep = std::abs (run.earlyPhaseStep) + std::abs (run.phaseStep[0]);
    const float lineMove = spanOfEight * std::abs (p.modDepth) * modulationReach * fastestLine * longestRatio;
    float historyMove = 0.0f;
    for (size_t t = 0; t < detail::historyTaps; ++t)
        historyMove = std::max (historyMove, spanOfEight * std::abs (run.tapSwing[t]) * sharedStep
                                                 * (t < 6 ? std::abs (run.tapWobble) : std::abs (run.dispWobbleSamples) * dispLfoRatio));
    run.smoothLines = lineMove < smoothLimit;
    run.smoothHistory = historyMove < smoothLimit;
    return run;
}
} // namespace

void PelloricDSP::processQuendle (AudioBlock block, float size, float shape, float mix) noexcept
{
    if (! hasUsableLines() || quendleLines[0].empty() || block.numSamples <= 0 || block.numChannels <= 0 || block.channels == nullptr)
        return;
    size = usableKnob (size);
    shape = usableKnob (shape);
    mix = usableKnob (mix);

    const simd::ScopedFlushDenormals flushDenormals;
    if (! quendleKnobs.holds (size, shape, mix))
    {
        std::array<std::int32_t, numLines> lineLengths;
        for (size_t k = 0; k < lineLengths.size(); ++k)
            lineLengths[k] = static_cast<std::int32_t> (quendleLines[k].size());
        quendleSetup = makeQuendleSetup (size, shape, mix, sampleRate, static_cast<int> (delayLines[0].size()), lineLengths);
        quendleKnobs.keep (size, shape, mix);
    }

    // Every member is set below, and the setup is pointed to, not copied: zeroing or copying it
    // would be a string store or move of its whole size every block.
    detail::QuendleRun run;
    run.setup = &quendleSetup;
    run.outL = block.channels[0];
    run.outR = block.numChannels >= 2 ? block.channels[1] : nullptr;
    run.numSamples = block.numSamples;

    // History roles: with one prepared line both sides read line 0.
    const float* const historyL = delayLines[0].data();
    const float* const historyR = delayLines[(size_t) (std::min (numChannels, 2) - 1)].data();
    run.recordL = delayLines[0].data();
    run.recordR = numChannels >= 2 ? delayLines[1].data() : nullptr;
    for (size_t t = 0; t < run.tapSource.size(); ++t)
        run.tapSource[t] = quendleSetup.tapReadsRight[t] ? historyR : historyL;
    for (size_t k = 0; k < run.lines.size(); ++k)
        run.lines[k] = quendleLines[k].data();

    run.phase = quendlePhase.data();
    run.low = quendleLowState.data();
    run.band = quendleBandState.data();
    run.apIn = quendleAllpassIn.data();
    run.apOut = quendleAllpassOut.data();
    run.lineHead = quendleWritePos.data();
    run.head = &writePos;
    detail::runQuendle (run);
}
} // namespace pelloric
