#pragma once

#include <algorithm>
#include <cmath>

namespace pelloric
{
// Everything ombrisk derives from its three knobs and the rate, worked out once per block.
// Frequencies in Hz, times in ms, phase steps in radians per sample.
struct OmbriskBlockParams
{
    float lowFrequency, highFrequency;
    double dampFrequency;
    float kLow, kHigh, kFast, kSlow, kDamp;
    float gLow, gMid, gHigh;
    float sideGain, writeBase, cancel, inverseGain, duckDepth;
    double rate1, rate2;
    float phaseStep1, phaseStep2;
    float baseA, baseB, baseC, baseD, baseE, baseF;
    float feedBase, cross, drive;
    float dryGain, wetGain;
    float samplesPerMs;
};

namespace ombrisk
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr float piF = 3.14159265358979323846f;
    constexpr float halfPiF = piF * 0.5f;

    // The two envelope followers' time constants, in seconds.
    constexpr double fastEnvSeconds = 0.01;
    constexpr double slowEnvSeconds = 0.18;

    // The exponent is formed in double and rounded to single before a single-precision exp,
    // so every platform lands on the same coefficient.
    inline float onePoleForFrequency (double frequency, double sampleRate) noexcept
    {
        return 1.0f - std::exp (static_cast<float> (frequency * -twoPi / sampleRate));
    }

    inline float onePoleForTime (double seconds, double sampleRate) noexcept
    {
        const auto samples = static_cast<float> (seconds * sampleRate);
        return 1.0f - std::exp (-1.0f / samples);
    }

    inline float phaseStep (double rate, double sampleRate) noexcept
    {
        return static_cast<float> (twoPi * rate / sampleRate);
    }

    // Keeps level ratios finite in silence; near silence it pulls them toward 0.
    constexpr float silenceGuard = 0.0001f;

    // Share of the mid that survives hollowing. Strongest on a centred image and at onsets;
    // at most 98 % of the mid is ever removed.
    constexpr float carveBase = 0.4f, carvePerCentre = 0.82f;
    constexpr float carveOnsetBase = 0.82f, carvePerOnset = 0.3f;
    constexpr float maxCarve = 0.98f;

    inline float centreMeasure (float mid, float side) noexcept
    {
        return std::abs (mid) / (std::abs (side) + std::abs (mid) + silenceGuard);
    }

    inline float hollowKeep (float absence, float centre, float onset) noexcept
    {
        const auto carve = absence * (carveBase + carvePerCentre * centre) * (carveOnsetBase + carvePerOnset * onset);
        return 1.0f - std::clamp (carve, 0.0f, maxCarve);
    }
} // namespace ombrisk

inline OmbriskBlockParams computeOmbriskBlockParams (float absence, float contour, float mix, double sampleRate) noexcept
{
    using namespace ombrisk;
    const auto a = absence, c = contour, m = mix;
    const auto cD = static_cast<double> (c);

    constexpr float lowBase = 170.0f, lowSpan = 170.0f;
    constexpr float highBase = 1350.0f, highSpan = 2450.0f;
    constexpr double dampBase = 1700.0, dampSpan = 2600.0;
    constexpr float gLowBase = 1.18f, gLowSpan = 0.88f;
    constexpr float gMidBase = 0.62f, gMidBump = 0.2f;
    constexpr float gHighBase = 0.22f, gHighSpan = 1.2f;
    constexpr float sideBase = 1.0f, sideSpan = 2.25f;
    constexpr float writeBaseMin = 0.09f, writeBaseSpan = 0.37f;
    constexpr float cancelBase = 0.12f, cancelSpan = 0.48f;
    constexpr float inverseBase = 0.32f, inverseSpan = 0.72f;
    constexpr float duckSpan = 0.62f;
    constexpr double rate1Base = 0.027, rate1Span = 0.095;
    constexpr double rate2Base = 0.019, rate2Span = 0.071;
    constexpr float baseAMs = 3.2f, baseASpan = 4.9f, baseBMs = 4.1f, baseBSpan = 5.7f;
    constexpr float baseCMs = 44.0f, baseCSpan = 76.0f, baseDMs = 51.0f, baseDSpan = 69.0f;
    constexpr float baseEMs = 118.0f, baseESpan = 126.0f, baseFMs = 131.0f, baseFSpan = 112.0f;
    constexpr float feedBaseMin = 0.78f, feedBaseSpan = 0.38f;
    constexpr float crossSpan = 0.16f;
    constexpr float driveBase = 1.0f, driveSpan = 0.42f;
    constexpr float wetCeiling = 1.08f;
    constexpr float msPerSecond = 0.001f;

    OmbriskBlockParams p {};
    p.lowFrequency = lowBase + lowSpan * (1.0f - c);
    p.highFrequency = highBase + highSpan * c;
    p.dampFrequency = dampBase + dampSpan * (1.0 - cD);

    p.kLow = onePoleForFrequency (p.lowFrequency, sampleRate);
    p.kHigh = onePoleForFrequency (p.highFrequency, sampleRate);
    p.kFast = onePoleForTime (fastEnvSeconds, sampleRate);
    p.kSlow = onePoleForTime (slowEnvSeconds, sampleRate);
    p.kDamp = onePoleForFrequency (p.dampFrequency, sampleRate);

    p.gLow = gLowBase - gLowSpan * c;
    p.gMid = gMidBase + gMidBump * std::sin (piF * c);
    p.gHigh = gHighBase + gHighSpan * c;

    p.sideGain = sideBase + sideSpan * a;
    p.writeBase = writeBaseMin + writeBaseSpan * a;
    p.cancel = cancelBase + cancelSpan * a;
    p.inverseGain = inverseBase + inverseSpan * a;
    p.duckDepth = duckSpan * a;

    p.rate1 = rate1Base + rate1Span * cD;
    p.rate2 = rate2Base + rate2Span * (1.0 - cD);
    p.phaseStep1 = phaseStep (p.rate1, sampleRate);
    p.phaseStep2 = phaseStep (p.rate2, sampleRate);

    p.baseA = baseAMs + baseASpan * c;
    p.baseB = baseBMs + baseBSpan * c;
    p.baseC = baseCMs + baseCSpan * a;
    p.baseD = baseDMs + baseDSpan * a;
    p.baseE = baseEMs + baseESpan * c;
    p.baseF = baseFMs + baseFSpan * c;

    p.feedBase = feedBaseMin + feedBaseSpan * c;
    p.cross = crossSpan * a;
    p.drive = driveBase + driveSpan * a;

    // Equal-power crossfade between the dry input and the wet image.
    p.dryGain = std::cos (m * halfPiF);
    p.wetGain = wetCeiling * std::sin (m * halfPiF);

    p.samplesPerMs = static_cast<float> (sampleRate) * msPerSecond;
    return p;
}
// What an ombrisk block takes from the knobs, the rate and the line length.
struct OmbriskBlockSetup
{
    OmbriskBlockParams params;
    int chunkLimit;
};
} // namespace pelloric
