#pragma once

#include <algorithm>
#include <cmath>

// The frame's output chain after the algorithm: level-following safety gain, fixed saturation,
// crossfade with the dry input, and a soft knee that keeps every finite sample below the ceiling.
namespace pelloric
{
// States of the parameter-jump transition.
enum TransitionState
{
    Idle = 0,
    FadeOut = 1,
    Hold = 2,
    FadeIn = 3
};

constexpr float kneeStart = 0.78f;
constexpr float kneeCeiling = 0.92f;
constexpr float kneeWidth = kneeCeiling - kneeStart; // 0.14000005 in single precision
constexpr float saturationDrive = 1.12f;
inline const float saturationNorm = std::tanh (saturationDrive);

constexpr float safetyRefScale = 1.12f;
constexpr float safetyRefFloor = 0.035f;
constexpr float safetyRefCeiling = 0.18f;
constexpr float safetyPeakLimit = 0.86f;
constexpr float safetyGainFloor = 0.28f;
constexpr float levelEpsilon = 0.000001f;
constexpr double safetyAttackSeconds = 0.01;
constexpr double safetyReleaseSeconds = 0.18;

// Gain the output should move toward, from this block's input RMS and processed RMS and peak.
inline float safetyGainTarget (float inRms, float outRms, float outPeak) noexcept
{
    const float ref = std::min (std::max (safetyRefScale * inRms, safetyRefFloor), safetyRefCeiling);
    float target = 1.0f;
    if (outRms > ref)
        target = std::min (ref / (outRms + levelEpsilon), 1.0f);
    if (outPeak > safetyPeakLimit)
        target = std::min (safetyPeakLimit / (outPeak + levelEpsilon), target);
    target = std::min (target, 1.0f);
    if (target < safetyGainFloor)
        target = safetyGainFloor;
    return target;
}

// Share of the way from the current gain to the target covered in one block: fast down, slow up.
inline float safetyGainStep (float current, float target, int numSamples, double sampleRate) noexcept
{
    const double tau = current > target ? safetyAttackSeconds : safetyReleaseSeconds;
    const auto divisor = static_cast<float> (std::max (tau * sampleRate, 1.0));
    return 1.0f - std::exp (-static_cast<float> (numSamples) / divisor);
}

inline float softKnee (float o) noexcept
{
    const float magnitude = std::abs (o);
    if (! (magnitude > kneeStart))
        return o;
    const float shaped = kneeStart + kneeWidth * std::tanh ((magnitude - kneeStart) / kneeWidth);
    return o < 0.0f ? -shaped : shaped;
}

// Fade value of the transition state before it steps: 1 processed, 0 dry.
inline float fadeValue (int state, int remaining, int length) noexcept
{
    float v = 1.0f;
    const auto fraction = static_cast<float> (remaining) / static_cast<float> (std::max (length, 1));
    if (state == FadeOut)
        v = fraction;
    else if (state == Hold)
        v = 0.0f;
    else if (state == FadeIn)
        v = 1.0f - fraction;
    return std::clamp (v, 0.0f, 1.0f);
}

inline float smoothstep (float v) noexcept { return v * v * (3.0f - 2.0f * v); }

// One output sample: processed sample w with gain g, crossfaded with dry d by s, through the knee.
inline float shapeSample (float w, float d, float g, float s) noexcept
{
    const float y = std::tanh (w * g * saturationDrive) / saturationNorm;
    return softKnee (d + (y - d) * s);
}

// The most channels the frame's passes take together.
constexpr int maxShapedAtOnce = 2;

// The largest magnitude and the single-precision sum of squares of a channel.
struct ChannelLevel
{
    float peak = 0.0f;
    float sumOfSquares = 0.0f;
};
ChannelLevel measureLevel (const float* samples, int count) noexcept;

// Sets every sample that is not a finite number to 0.
void zeroNonFinite (float* samples, int count) noexcept;

// The frame's one pass over an input channel: measureLevel of it, a copy of it into `dry`, then
// zeroNonFinite on it in place. One read of the input where three were, and one call.
ChannelLevel takeInput (float* samples, float* dry, int count) noexcept;

// measureLevel and takeInput of channels 0 to numChannels - 1 (at most maxShapedAtOnce) in one
// pass, each channel's level landing in `levels`: at short blocks the safety gain waits on the
// levels, and the channels' chains run side by side.
void measureLevels (const float* const* channels, int numChannels, int count, ChannelLevel* levels) noexcept;
void takeInputs (float* const* samples, float* const* dry, int numChannels, int count, ChannelLevel* levels) noexcept;

// shapeSample over `count` samples of one channel, in place on `processed`, with the gain ramp of
// a block of `blockLength` samples starting at sample `offset` of it (t = i / (blockLength - 1),
// or 1 for a single sample) and crossfade values `fade`, or 1 throughout when `fade` is null.
// The tanh is a fast one within 1e-6 relative of the library's. Returns the peak magnitude written.
float shapeChannel (float* processed, const float* dry, int count, int offset, int blockLength,
                    float gainStart, float gainEnd, const float* fade) noexcept;

// shapeChannel over channels 0 to numChannels - 1 (at most maxShapedAtOnce) in one pass, which works
// out the gain ramp once for all of them; each channel's peak lands in `peaks`.
void shapeChannels (float* const* processed, const float* const* dry, int numChannels, int count, int offset, int blockLength,
                    float gainStart, float gainEnd, const float* fade, float* peaks) noexcept;
} // namespace pelloric
