#include "FractionalRead.h"
#include "PelloricDSP.h"
#include "QuendleParams.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// Sylvester order: +1 where j AND k has an even bit count.
constexpr std::array<std::array<float, numLines>, numLines> makeHadamard()
{
    std::array<std::array<float, numLines>, numLines> matrix {};
    for (int j = 0; j < numLines; ++j)
    {
        for (int k = 0; k < numLines; ++k)
        {
            int parity = 0;
            for (int bits = j & k; bits != 0; bits >>= 1)
                parity ^= bits & 1;
            matrix[(size_t) j][(size_t) k] = parity != 0 ? -1.0f : 1.0f;
        }
    }
    return matrix;
}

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

void PelloricDSP::processQuendle (AudioBlock block, float size, float shape, float mix) noexcept
{
    if (! hasUsableLines() || block.numSamples <= 0 || block.numChannels <= 0 || block.channels == nullptr)
        return;

    // Line k's nominal delay, milliseconds.
    constexpr std::array<float, numLines> baseMs { 37.1f, 49.7f, 63.9f, 81.7f, 104.3f, 133.1f, 169.9f, 217.3f };
    // Side-signal weight into line k, and the centre of its pan.
    constexpr std::array<float, numLines> placement { -0.94f, 0.72f, -0.46f, 0.2f, 0.89f, -0.67f, 0.51f, -0.14f };
    constexpr double lineRateSpreadPerLine = 0.052;
    constexpr float lineDelayMargin = 6.0f;   // line delays stay this far from either end of the line
    constexpr float secondTapRatio = 1.16f;
    constexpr float secondTapRatioStep = 0.025f;
    constexpr int secondTapRatioCycle = 3;
    constexpr float modSecondAmount = 0.23f;
    constexpr float modSecondRatio = 0.43f;
    constexpr float bandGain = 0.12f;
    constexpr float hadamardScale = 0.35355338f; // 1 / sqrt(8)
    constexpr float lateGain = 0.29f;
    constexpr float panRatio = 0.37f;
    constexpr float warpLfoRatio = 0.29f;
    constexpr float warpLfoOffset = 0.7f;
    constexpr float dispLfoRatio = 1.73f;
    constexpr float dispWobbleRightShare = 0.83f;
    constexpr float warpCrossEarly = 0.31f;
    constexpr float warpCrossLate = 1.28f;
    constexpr float warpSameLate = 0.42f;
    constexpr float warpLfoDepth = 0.52f;
    constexpr float warpLfoFloor = 0.18f;
    constexpr float outputLimit = 1.2f;
    static constexpr auto hadamard = makeHadamard();

    const double sr = sampleRate;
    const auto p = computeQuendleBlockParams (size, shape, mix, sr);

    // History roles: with one prepared line both sides read line 0.
    const auto& historyL = delayLines[0];
    const auto& historyR = delayLines[(size_t) (std::min (numChannels, 2) - 1)];
    float* const recordL = delayLines[0].data();
    float* const recordR = numChannels >= 2 ? delayLines[1].data() : nullptr;
    const int historyLength = static_cast<int> (historyL.size());

    // Early taps: fixed spacing part per block, wobble per sample.
    const float tapSpacing = p.erSpacing * p.srf;
    const float tapWobble = p.erWobble * p.srf;
    std::array<float, 3> tapBaseL {}, tapBaseR {};
    for (size_t t = 0; t < 3; ++t)
    {
        tapBaseL[t] = earlyTapsLeft[t].spacing * tapSpacing;
        tapBaseR[t] = earlyTapsRight[t].spacing * tapSpacing;
    }
    const float earlyPhaseStep = static_cast<float> (p.erRate / sr);

    std::array<float, numLines> linePhaseStep {}, lineDelay {}, secondRatio {}, maxDelay {}, allpassCoeff {};
    std::array<int, numLines> lineLength {};
    for (int k = 0; k < numLines; ++k)
    {
        const auto kk = (size_t) k;
        linePhaseStep[kk] = static_cast<float> (p.lineRate * (k * lineRateSpreadPerLine + 1.0) / sr);
        lineDelay[kk] = baseMs[kk] * p.spm * p.spread * p.gLine[kk];
        secondRatio[kk] = secondTapRatio + secondTapRatioStep * static_cast<float> (k % secondTapRatioCycle);
        lineLength[kk] = static_cast<int> (quendleLines[kk].size());
        maxDelay[kk] = static_cast<float> (lineLength[kk]) - lineDelayMargin;
        allpassCoeff[kk] = (k % 2 == 0) ? p.apEven : p.apOdd;
    }

    const float dispDelayL = p.spmHistory * p.span;
    const float dispDelayR = p.spmHistory * p.spanR;
    const float dispWobbleSamples = p.dispWobble * p.spmHistory;

    // The lower bound wins on a line too short for both.
    auto clampDelay = [] (float d, float maxD) noexcept { return d < lineDelayMargin ? lineDelayMargin : std::min (d, maxD); };

    float* const outL = block.channels[0];
    float* const outR = block.numChannels >= 2 ? block.channels[1] : nullptr;

    // Work on local copies: the stores into the audio and the lines could otherwise alias them.
    auto phase = quendlePhase;
    auto lowState = quendleLowState;
    auto bandState = quendleBandState;
    auto allpassIn = quendleAllpassIn;
    auto allpassOut = quendleAllpassOut;
    auto lineHead = quendleWritePos;
    int head = writePos;

    for (int i = 0; i < block.numSamples; ++i)
    {
        const float inL = outL[i];
        const float inR = outR != nullptr ? outR[i] : inL;
        const float mid = 0.5f * (inL + inR);
        const float side = 0.5f * (inL - inR);

        recordL[head] = inL;
        if (recordR != nullptr)
            recordR[head] = inR;

        // The early taps and line 0 share this phase, so it advances twice per sample.
        float phi0 = phase[0] + earlyPhaseStep;
        if (phi0 > twoPiF)
            phi0 -= twoPiF;
        phase[0] = phi0;
        const float wobble = tapWobble * std::sin (phi0);

        // The current sample is already recorded, so a zero delay would read it.
        const float here = static_cast<float> (head);
        float erL = 0.0f;
        for (size_t t = 0; t < 3; ++t)
        {
            const auto& tap = earlyTapsLeft[t];
            const float delay = tapBaseL[t] + tap.wobble * wobble;
            erL += tap.weight * readFractional (tap.readsRight ? historyR : historyL, here - delay);
        }
        float erR = 0.0f;
        for (size_t t = 0; t < 3; ++t)
        {
            const auto& tap = earlyTapsRight[t];
            const float delay = tapBaseR[t] + tap.wobble * wobble;
            erR += tap.weight * readFractional (tap.readsRight ? historyR : historyL, here - delay);
        }

        head = (head + 1) % historyLength;

        std::array<float, numLines> x;
        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            float phi = phase[k] + linePhaseStep[k];
            if (phi > twoPiF)
                phi -= twoPiF;
            phase[k] = phi;

            const float mod = (std::sin (phi) + modSecondAmount * std::sin (modSecondRatio * phi + static_cast<float> (k))) * p.modDepth;
            const float d = lineDelay[k] + mod;
            const float d1 = clampDelay (d, maxDelay[k]);
            const float d2 = clampDelay (d * secondRatio[k], maxDelay[k]);

            const auto& line = quendleLines[k];
            const float at = static_cast<float> (lineHead[k]);
            const float a = readFractional (line, at - d1);
            const float b = readFractional (line, at - d2);
            x[k] = a + (b - a) * p.tapMix;
        }

        std::array<float, numLines> y;
        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            const float lo = lowState[k] + (x[k] - lowState[k]) * p.kLow;
            const float hp = x[k] - lo;
            const float bd = bandState[k] + (hp - bandState[k]) * p.kBand;
            lowState[k] = lo;
            bandState[k] = bd;
            y[k] = lo * p.lowGain + hp * p.hpGain + bd * bandGain;
        }

        std::array<float, numLines> mixed;
        for (size_t j = 0; j < (size_t) numLines; ++j)
        {
            float sum = 0.0f;
            for (size_t k = 0; k < (size_t) numLines; ++k)
                sum += hadamard[j][k] * y[k];
            mixed[j] = hadamardScale * sum;
        }

        std::array<float, numLines> v;
        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            const float hk = mixed[k];
            const float g = allpassCoeff[k];
            const float ap = -g * hk + allpassIn[k] + g * allpassOut[k];
            allpassIn[k] = hk;
            allpassOut[k] = ap;

            const float er = k < (size_t) numLines / 2 ? erL : erR;
            v[k] = side * placement[k] * p.sideGain + mid * p.midGain + er * p.erGain + (hk + (ap - hk) * p.apMix) * p.fb;
        }

        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            quendleLines[k][(size_t) lineHead[k]] = std::tanh (v[k] * p.drive);
            if (++lineHead[k] >= lineLength[k])
                lineHead[k] = 0;
        }

        // Pans use the unmixed line outputs; positive positions lean right.
        float sumL = 0.0f;
        float sumR = 0.0f;
        for (size_t k = 0; k < (size_t) numLines; ++k)
        {
            const float pan = std::clamp (std::sin (panRatio * phase[k]) * p.panDepth + placement[k], -1.0f, 1.0f);
            sumL += y[k] * std::sqrt ((1.0f - pan) * 0.5f);
            sumR += y[k] * std::sqrt ((1.0f + pan) * 0.5f);
        }
        const float lateL = lateGain * sumL;
        const float lateR = lateGain * sumR;

        const float slowPhase = phase[0];
        const float u = 0.5f * std::sin (warpLfoRatio * slowPhase + warpLfoOffset) + 0.5f;
        const float dm = std::sin (dispLfoRatio * slowPhase) * dispWobbleSamples;

        // Each side hears a displaced copy of the opposite input.
        const float after = static_cast<float> (head);
        const float dA = readFractional (historyR, after - (dispDelayL + dm));
        const float dB = readFractional (historyL, after - (dispDelayR - dispWobbleRightShare * dm));

        const float wetL = dA * p.dispGain + (erL * p.erOut + lateL);
        const float wetR = dB * p.dispGain + (erR * p.erOut + lateR);

        const float warpL = std::tanh (-warpCrossEarly * erR + warpCrossLate * lateR + warpSameLate * lateL);
        const float warpR = std::tanh (warpCrossEarly * erL + warpCrossLate * lateL - warpSameLate * lateR);
        const float amount = (warpLfoDepth * u + warpLfoFloor) * p.warpBase;
        const float mixL = wetL + (warpL - wetL) * amount;
        const float mixR = wetR + (warpR - wetR) * amount;

        const float shapedL = std::tanh (mixL * p.outDrive);
        const float shapedR = std::tanh (mixR * p.outDrive);

        outL[i] = std::clamp (inL * p.dryGain + shapedL * p.wetGain, -outputLimit, outputLimit);
        if (outR != nullptr)
            outR[i] = std::clamp (inR * p.dryGain + shapedR * p.wetGain, -outputLimit, outputLimit);
    }

    quendlePhase = phase;
    quendleLowState = lowState;
    quendleBandState = bandState;
    quendleAllpassIn = allpassIn;
    quendleAllpassOut = allpassOut;
    quendleWritePos = lineHead;
    writePos = head;
}
} // namespace pelloric
