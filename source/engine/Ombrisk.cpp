#include "FractionalRead.h"
#include "OmbriskParams.h"
#include "PelloricDSP.h"

#include <algorithm>
#include <cmath>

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

    inline float clampUnit (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }

    inline float onePole (float state, float input, float k) noexcept { return state + (input - state) * k; }

    inline float advancePhase (float phase, float step) noexcept
    {
        phase += step;
        if (phase > twoPiF)
            phase -= twoPiF;
        return phase;
    }
} // namespace

void PelloricDSP::processOmbrisk (AudioBlock block, float absence, float contour, float mix) noexcept
{
    if (! hasUsableLines() || block.numChannels <= 0 || block.numSamples <= 0)
        return;

    const auto p = computeOmbriskBlockParams (absence, contour, mix, sampleRate);
    const auto feedScale = absence * p.feedBase;

    const bool stereo = block.numChannels >= 2;
    // The right role falls back to line 0 when the engine was prepared with fewer lines than
    // the block has channels.
    const auto roleChannels = std::min (block.numChannels, 2);
    const auto rightIndex = static_cast<size_t> (std::min (roleChannels, static_cast<int> (delayLines.size())) - 1);
    auto& leftLine = delayLines[0];
    auto& rightLine = delayLines[rightIndex];
    const bool writeRight = stereo && rightIndex == 1;

    const auto length = static_cast<int> (leftLine.size());
    float* const left = block.channels[0];
    float* const right = stereo ? block.channels[1] : nullptr;

    auto lowLp = ombriskLowLp, highLp = ombriskHighLp;
    auto fastEnv = ombriskFastEnv, slowEnv = ombriskSlowEnv;
    auto dampL = ombriskDamp[0], dampR = ombriskDamp[1];
    auto phase1 = ombriskLfoPhase[0], phase2 = ombriskLfoPhase[1];
    auto pos = writePos;

    for (int i = 0; i < block.numSamples; ++i)
    {
        const auto inL = left[i];
        const auto inR = stereo ? right[i] : inL;
        const auto mid = midSideScale * (inL + inR);
        const auto side = midSideScale * (inL - inR);
        const auto absMid = std::abs (mid);

        lowLp = onePole (lowLp, mid, p.kLow);
        highLp = onePole (highLp, mid, p.kHigh);
        fastEnv = onePole (fastEnv, absMid, p.kFast);
        slowEnv = onePole (slowEnv, absMid, p.kSlow);

        const auto shaped = p.gLow * lowLp + p.gMid * (highLp - lowLp) + p.gHigh * (mid - highLp);
        const auto centre = ombrisk::centreMeasure (mid, side);
        const auto onset = clampUnit ((fastEnv - slowEnv) / (slowEnv + ombrisk::silenceGuard));
        const auto decay = clampUnit (decaySensitivity * (slowEnv - fastEnv) / (slowEnv + ombrisk::silenceGuard));
        const auto keep = ombrisk::hollowKeep (absence, centre, onset);

        const auto hollowMid = keep * mid;
        const auto wideSide = p.sideGain * side;
        const auto inverse = (shaped - inverseMidShare * mid) * p.inverseGain;
        const auto duck = 1.0f - p.duckDepth * onset;

        const auto preL = (hollowMid + wideSide + inverse) * duck;
        const auto preR = (hollowMid - wideSide + inverse) * duck;

        phase1 = advancePhase (phase1, p.phaseStep1);
        phase2 = advancePhase (phase2, p.phaseStep2);
        const auto s1 = std::sin (phase1);
        const auto s2 = std::sin (phase2);

        const auto dA = std::max (minimumShortDelay, (p.baseA + swingA * s1) * p.samplesPerMs);
        const auto dB = std::max (minimumShortDelay, (p.baseB - swingB * s2) * p.samplesPerMs);
        const auto dC = (p.baseC + swingC * s2) * p.samplesPerMs;
        const auto dD = (p.baseD - swingD * s1) * p.samplesPerMs;
        const auto dE = (p.baseE - swingE * s1) * p.samplesPerMs;
        const auto dF = (p.baseF + swingF * s2) * p.samplesPerMs;

        const auto now = static_cast<float> (pos);
        const auto tA = readFractional (leftLine, now - dA);
        const auto tB = readFractional (rightLine, now - dB);
        const auto tC = readFractional (rightLine, now - dC);
        const auto tD = readFractional (leftLine, now - dD);
        const auto tE = readFractional (leftLine, now - dE);
        const auto tF = readFractional (rightLine, now - dF);

        const auto earlyL = preL - p.cancel * tA + p.cross * tB;
        const auto earlyR = preR - p.cancel * tB + p.cross * tA;

        dampL = onePole (dampL, lateNearShare * tC + lateFarShare * tE, p.kDamp);
        dampR = onePole (dampR, lateNearShare * tD + lateFarShare * tF, p.kDamp);

        const auto feedGain = feedScale * (feedFloor + feedPerDecay * decay);
        const auto writeGain = p.writeBase * (writeFloor + writePerDecay * decay);

        // Cross-coupled: each line is fed from the other side's damped late taps.
        leftLine[(size_t) pos] = std::clamp (preL + std::tanh (dampR) * writeGain, -lineLimit, lineLimit);
        if (writeRight)
            rightLine[(size_t) pos] = std::clamp (preR + std::tanh (dampL) * writeGain, -lineLimit, lineLimit);

        const auto wetL = std::tanh ((earlyL + dampL * feedGain) * p.drive);
        left[i] = std::clamp (inL * p.dryGain + wetL * wetTrim * p.wetGain, -outputLimit, outputLimit);

        if (stereo)
        {
            const auto wetR = std::tanh ((earlyR + dampR * feedGain) * p.drive);
            right[i] = std::clamp (inR * p.dryGain + wetR * wetTrim * p.wetGain, -outputLimit, outputLimit);
        }

        if (++pos >= length)
            pos = 0;
    }

    ombriskLowLp = lowLp;
    ombriskHighLp = highLp;
    ombriskFastEnv = fastEnv;
    ombriskSlowEnv = slowEnv;
    ombriskDamp = { dampL, dampR };
    ombriskLfoPhase = { phase1, phase2 };
    writePos = pos;
}
} // namespace pelloric
