#include "FractionalRead.h"
#include "OmbriskParams.h"
#include "PelloricDSP.h"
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
    constexpr float twoPiF = static_cast<float> (ombrisk::twoPi);

    // shaped - inverseMidShare * mid leaves only what the band tilt adds to or takes from the mid.
    constexpr float inverseMidShare = 0.62f;

    constexpr float midSideScale = 0.5f;
    constexpr float decaySensitivity = 1.75f;

    // LFO swing of each tap, in ms.
    constexpr float swingA = 2.2f, swingB = 2.5f, swingC = 8.0f, swingD = 7.0f, swingE = 11.0f, swingF = 10.0f;
    // The short cancellation taps never reach the sample being written.
    constexpr float minimumShortDelay = 1.0f;

    constexpr float lateNearShare = 0.62f, lateFarShare = 0.38f;

    // Feedback and line write both open up while the mid is decaying.
    constexpr float feedFloor = 0.18f, feedPerDecay = 0.78f;
    constexpr float writeFloor = 0.42f, writePerDecay = 0.58f;

    constexpr float lineLimit = 1.6f;
    constexpr float wetTrim = 1.06f;
    constexpr float outputLimit = 1.15f;

    inline float onePole (float state, float input, float k) noexcept { return state + (input - state) * k; }

    inline float advancePhase (float phase, float step) noexcept
    {
        phase += step;
        if (phase > twoPiF)
            phase -= twoPiF;
        return phase;
    }
} // namespace

namespace detail
{
using namespace simd;

// A block runs in chunks no longer than the nearest tap, so every read of a chunk finds what
// earlier chunks wrote: first the envelopes and the sines, then every read and element-wise
// step eight samples at a time, then the damping recursions, then the writes.
constexpr int longestChunk = 32;
constexpr int lanes = 8;
constexpr int numTaps = 6;

// What one block needs, worked out by processOmbrisk.
struct OmbriskRun
{
    const OmbriskBlockParams* p;
    float absence;
    float* left;
    float* right;
    int numSamples;
    int chunkLimit;
    float* leftLine;
    float* rightLine;
    bool writeRight;
    int length;

    // State, read at the start and written back at the end.
    float* lowLp;
    float* highLp;
    float* fastEnv;
    float* slowEnv;
    float* damp;
    float* phase;
    int* pos;
};

PELLORIC_MULTI_TARGET void runOmbrisk (const OmbriskRun& run) noexcept
{
    const auto& p = *run.p;
    const float feedScale = run.absence * p.feedBase;

    float lowLp = *run.lowLp, highLp = *run.highLp, fastEnv = *run.fastEnv, slowEnv = *run.slowEnv;
    float dampL = run.damp[0], dampR = run.damp[1];
    float phase1 = run.phase[0], phase2 = run.phase[1];
    int pos = *run.pos;

    alignas (32) float inL[longestChunk], inR[longestChunk], lows[longestChunk], highs[longestChunk];
    alignas (32) float fasts[longestChunk], slows[longestChunk], now[longestChunk];
    alignas (32) float preL[longestChunk], preR[longestChunk], feedGain[longestChunk], writeGain[longestChunk];
    alignas (32) float taps[numTaps][longestChunk], dampsL[longestChunk], dampsR[longestChunk];
    alignas (32) float lfo[2][longestChunk]; // a row of phases per LFO, then their sines
    int at[longestChunk];

    for (int start = 0; start < run.numSamples; start += run.chunkLimit)
    {
        const int n = std::min (run.chunkLimit, run.numSamples - start);
        const int padded = (n + lanes - 1) / lanes * lanes;
        bool turned = false; // a phase wrapped, so a row of phases does not rise all along

        // Envelopes, band filters and LFO phases: one recursion per sample.
        for (int i = 0; i < n; ++i)
        {
            const float l = run.left[start + i];
            const float r = run.right != nullptr ? run.right[start + i] : l;
            inL[i] = l;
            inR[i] = r;
            const float mid = midSideScale * (l + r);
            const float absMid = std::abs (mid);
            lowLp = onePole (lowLp, mid, p.kLow);
            highLp = onePole (highLp, mid, p.kHigh);
            fastEnv = onePole (fastEnv, absMid, p.kFast);
            slowEnv = onePole (slowEnv, absMid, p.kSlow);
            lows[i] = lowLp;
            highs[i] = highLp;
            fasts[i] = fastEnv;
            slows[i] = slowEnv;

            const float before1 = phase1, before2 = phase2;
            phase1 = advancePhase (phase1, p.phaseStep1);
            phase2 = advancePhase (phase2, p.phaseStep2);
            turned |= (phase1 < before1) | (phase2 < before2);
            lfo[0][i] = phase1;
            lfo[1][i] = phase2;

            at[i] = pos;
            now[i] = static_cast<float> (pos);
            if (++pos >= run.length)
                pos = 0;
        }
        for (int i = n; i < padded; ++i)
        {
            inL[i] = inR[i] = lows[i] = highs[i] = fasts[i] = slows[i] = now[i] = 0.0f;
            // Repeating the last phases keeps the rows rising.
            lfo[0][i] = phase1;
            lfo[1][i] = phase2;
        }
        // The LFO sines set read positions: the rounded ones, which come out the same from runs.
        if (padded == longestChunk)
            sinRoundedRuns (&lfo[0][0], 2, longestChunk, ! turned);
        else
            sinRoundedRuns (&lfo[0][0], 2, padded, ! turned, longestChunk);

        // The hollowed pair, the decay-driven gains and the six reads, eight samples at a time.
        for (int i = 0; i < padded; i += lanes)
        {
            const F8 l = load<F8> (inL + i), r = load<F8> (inR + i);
            const F8 mid = midSideScale * (l + r), side = midSideScale * (l - r);
            const F8 absMid = abs (mid);
            const F8 absSide = abs (side);
            const F8 low = load<F8> (lows + i), high = load<F8> (highs + i);
            const F8 fast = load<F8> (fasts + i), slow = load<F8> (slows + i);

            const F8 shaped = p.gLow * low + p.gMid * (high - low) + p.gHigh * (mid - high);
            const F8 centre = absMid / (absSide + absMid + ombrisk::silenceGuard);
            const F8 onset = clamp ((fast - slow) / (slow + ombrisk::silenceGuard), 0.0f, 1.0f);
            const F8 decay = clamp (decaySensitivity * (slow - fast) / (slow + ombrisk::silenceGuard), 0.0f, 1.0f);
            const F8 carve = run.absence * (ombrisk::carveBase + ombrisk::carvePerCentre * centre)
                             * (ombrisk::carveOnsetBase + ombrisk::carvePerOnset * onset);
            const F8 keep = 1.0f - clamp (carve, 0.0f, ombrisk::maxCarve);

            const F8 hollowMid = keep * mid;
            const F8 wideSide = p.sideGain * side;
            const F8 inverse = (shaped - inverseMidShare * mid) * p.inverseGain;
            const F8 duck = 1.0f - p.duckDepth * onset;
            store (preL + i, (hollowMid + wideSide + inverse) * duck);
            store (preR + i, (hollowMid - wideSide + inverse) * duck);
            store (feedGain + i, feedScale * (feedFloor + feedPerDecay * decay));
            store (writeGain + i, p.writeBase * (writeFloor + writePerDecay * decay));

            const F8 s1 = load<F8> (lfo[0] + i), s2 = load<F8> (lfo[1] + i);
            const F8 spm = splat<F8> (p.samplesPerMs);
            const F8 shortest = splat<F8> (minimumShortDelay);
            const F8 x = load<F8> (now + i);
            store (taps[0] + i, readRun (run.leftLine, run.length, x - max (shortest, (p.baseA + swingA * s1) * spm), false));
            store (taps[1] + i, readRun (run.rightLine, run.length, x - max (shortest, (p.baseB - swingB * s2) * spm), false));
            store (taps[2] + i, readRun (run.rightLine, run.length, x - (p.baseC + swingC * s2) * spm, false));
            store (taps[3] + i, readRun (run.leftLine, run.length, x - (p.baseD - swingD * s1) * spm, false));
            store (taps[4] + i, readRun (run.leftLine, run.length, x - (p.baseE - swingE * s1) * spm, false));
            store (taps[5] + i, readRun (run.rightLine, run.length, x - (p.baseF + swingF * s2) * spm, false));
        }

        // The damping recursions of the late taps.
        for (int i = 0; i < n; ++i)
        {
            dampL = onePole (dampL, lateNearShare * taps[2][i] + lateFarShare * taps[4][i], p.kDamp);
            dampR = onePole (dampR, lateNearShare * taps[3][i] + lateFarShare * taps[5][i], p.kDamp);
            dampsL[i] = dampL;
            dampsR[i] = dampR;
        }
        for (int i = n; i < padded; ++i)
            dampsL[i] = dampsR[i] = 0.0f;

        // Line writes and the output pair, eight samples at a time.
        alignas (32) float writeL[longestChunk], writeR[longestChunk], outL[longestChunk], outR[longestChunk];
        for (int i = 0; i < padded; i += lanes)
        {
            const F8 dL = load<F8> (dampsL + i), dR = load<F8> (dampsR + i);
            const F8 pL = load<F8> (preL + i), pR = load<F8> (preR + i);
            const F8 tA = load<F8> (taps[0] + i), tB = load<F8> (taps[1] + i);
            const F8 wg = load<F8> (writeGain + i), fg = load<F8> (feedGain + i);

            // Cross-coupled: each line is fed from the other side's damped late taps.
            store (writeL + i, clamp (pL + tanh (dR) * wg, -lineLimit, lineLimit));
            store (writeR + i, clamp (pR + tanh (dL) * wg, -lineLimit, lineLimit));

            const F8 earlyL = pL - p.cancel * tA + p.cross * tB;
            const F8 earlyR = pR - p.cancel * tB + p.cross * tA;
            const F8 wetL = tanh ((earlyL + dL * fg) * p.drive);
            const F8 wetR = tanh ((earlyR + dR * fg) * p.drive);
            store (outL + i, clamp (load<F8> (inL + i) * p.dryGain + wetL * wetTrim * p.wetGain, -outputLimit, outputLimit));
            store (outR + i, clamp (load<F8> (inR + i) * p.dryGain + wetR * wetTrim * p.wetGain, -outputLimit, outputLimit));
        }
        for (int i = 0; i < n; ++i)
        {
            run.leftLine[at[i]] = writeL[i];
            if (run.writeRight)
                run.rightLine[at[i]] = writeR[i];
        }
        copyFloats<longestChunk> (outL, n, run.left + start);
        if (run.right != nullptr)
            copyFloats<longestChunk> (outR, n, run.right + start);
        // Each line is written where it was last written a whole line ago, long gone from the
        // cache. What the taps read, at most a quarter of a second back, was still there among
        // sixteen instances: asking for it only cost time.
        prefetchLaterChunk<true> (run.leftLine, run.length, pos, run.chunkLimit, n);
        if (run.writeRight)
            prefetchLaterChunk<true> (run.rightLine, run.length, pos, run.chunkLimit, n);
    }

    *run.lowLp = lowLp;
    *run.highLp = highLp;
    *run.fastEnv = fastEnv;
    *run.slowEnv = slowEnv;
    run.damp[0] = dampL;
    run.damp[1] = dampR;
    run.phase[0] = phase1;
    run.phase[1] = phase2;
    *run.pos = pos;
}
} // namespace detail

void PelloricDSP::processOmbrisk (AudioBlock block, float absence, float contour, float mix) noexcept
{
    if (! hasUsableLines() || block.numChannels <= 0 || block.numSamples <= 0)
        return;
    absence = usableKnob (absence);
    contour = usableKnob (contour);
    mix = usableKnob (mix);

    const simd::ScopedFlushDenormals flushDenormals;
    const bool stereo = block.numChannels >= 2;
    // The right role falls back to line 0 when the engine was prepared with fewer lines than
    // the block has channels.
    const auto roleChannels = std::min (block.numChannels, 2);
    const auto rightIndex = static_cast<size_t> (std::min (roleChannels, static_cast<int> (delayLines.size())) - 1);
    const int length = static_cast<int> (delayLines[0].size());

    if (! ombriskKnobs.holds (absence, contour, mix))
    {
        ombriskSetup.params = computeOmbriskBlockParams (absence, contour, mix, sampleRate);
        const auto& p = ombriskSetup.params;
        // Chunks stay shorter than the nearest tap (less a sample of margin each way, for rounding)
        // and well clear of a whole line behind the write position.
        const std::array<std::pair<float, float>, detail::numTaps> reach { { { p.baseA, swingA }, { p.baseB, swingB },
                                                                               { p.baseC, swingC }, { p.baseD, swingD },
                                                                               { p.baseE, swingE }, { p.baseF, swingF } } };
        float nearest = std::numeric_limits<float>::max(), farthest = 0.0f;
        for (const auto& [base, swing] : reach)
        {
            nearest = std::min (nearest, (base - swing) * p.samplesPerMs);
            farthest = std::max (farthest, (base + swing) * p.samplesPerMs);
        }
        nearest = std::max (nearest, minimumShortDelay);
        const bool clearOfTheEnd = farthest <= static_cast<float> (length - detail::longestChunk - 4);
        const int fitting = nearest >= 1.0e6f ? detail::longestChunk : static_cast<int> (nearest) - 2;
        ombriskSetup.chunkLimit = clearOfTheEnd ? std::clamp (fitting, 1, detail::longestChunk) : 1;
        ombriskKnobs.keep (absence, contour, mix);
    }

    // Every member is set below: zeroing first costs a string store per block.
    detail::OmbriskRun run;
    run.p = &ombriskSetup.params;
    run.absence = absence;
    run.left = block.channels[0];
    run.right = stereo ? block.channels[1] : nullptr;
    run.numSamples = block.numSamples;
    run.leftLine = delayLines[0].data();
    run.rightLine = delayLines[rightIndex].data();
    run.writeRight = stereo && rightIndex == 1;
    run.length = length;
    run.chunkLimit = ombriskSetup.chunkLimit;

    run.lowLp = &ombriskLowLp;
    run.highLp = &ombriskHighLp;
    run.fastEnv = &ombriskFastEnv;
    run.slowEnv = &ombriskSlowEnv;
    run.damp = ombriskDamp.data();
    run.phase = ombriskLfoPhase.data();
    run.pos = &writePos;
    detail::runOmbrisk (run);
}
} // namespace pelloric
