#pragma once

#include "Pluck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Stereo test material shared by the benchmarks: plucked chords, snaps and a noise bed, the
// same samples on every run, so every product (and the hosted reference) sees identical input.
namespace benchmaterial
{
constexpr double sampleRate = 48000.0;
constexpr double materialSeconds = 60.0;

struct Stereo
{
    std::vector<float> left, right;
    int frames() const { return static_cast<int> (left.size()); }
};

namespace detail
{
    struct Lcg
    {
        std::uint32_t state = 0x2545F491u;
        float next() // [-1, 1)
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    // A string of the material, panned.
    inline void pluck (Stereo& out, int first, double frequency, float pan, Lcg& noise)
    {
        constexpr float damping = 0.996f;
        constexpr double ringSeconds = 2.2;
        constexpr float level = 0.3f;
        material::addPluck (out.left.data(), out.right.data(), out.frames(), first, static_cast<int> (ringSeconds * sampleRate),
                            static_cast<int> (sampleRate / frequency), pan, level, damping, [&noise] { return noise.next(); });
    }

    // A short decaying noise burst in the centre.
    inline void snap (Stereo& out, int first, Lcg& noise)
    {
        constexpr double decaySeconds = 0.012;
        constexpr float level = 0.45f;
        const int length = static_cast<int> (decaySeconds * 8.0 * sampleRate);
        for (int i = 0; i < length && first + i < out.frames(); ++i)
        {
            const float env = level * std::exp (-static_cast<float> (i) / static_cast<float> (decaySeconds * sampleRate));
            const float s = noise.next() * env;
            out.left[(size_t) (first + i)] += s;
            out.right[(size_t) (first + i)] += s;
        }
    }
} // namespace detail

// `seconds` of material: a chord or a snap every half second over a quiet noise bed.
inline Stereo makeMaterial (double seconds = materialSeconds)
{
    constexpr double eventSeconds = 0.5;
    constexpr float bedLevel = 0.02f;
    constexpr double chord[] = { 110.0, 164.8, 220.0, 277.2, 329.6 };
    constexpr double strumSeconds = 0.018;

    Stereo out;
    const auto frames = static_cast<size_t> (seconds * sampleRate);
    out.left.assign (frames, 0.0f);
    out.right.assign (frames, 0.0f);

    detail::Lcg noise;
    for (size_t i = 0; i < frames; ++i)
    {
        out.left[i] = bedLevel * noise.next();
        out.right[i] = bedLevel * noise.next();
    }

    const int events = static_cast<int> (seconds / eventSeconds);
    for (int e = 0; e < events; ++e)
    {
        const int first = static_cast<int> (e * eventSeconds * sampleRate);
        if (e % 4 == 3)
        {
            detail::snap (out, first, noise);
            continue;
        }
        const double transpose = (e % 3 == 0) ? 1.0 : (e % 3 == 1 ? 1.335 : 0.749);
        for (size_t n = 0; n < std::size (chord); ++n)
            detail::pluck (out, first + static_cast<int> (n * strumSeconds * sampleRate), chord[n] * transpose,
                           static_cast<float> (n) / static_cast<float> (std::size (chord) - 1), noise);
    }
    return out;
}

// Sorted copy's value at fraction q (0..1) of the way through.
inline double percentile (std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    const auto index = static_cast<size_t> (std::min (q * static_cast<double> (values.size() - 1) + 0.5,
                                                      static_cast<double> (values.size() - 1)));
    std::nth_element (values.begin(), values.begin() + (long) index, values.end());
    return values[index];
}
} // namespace benchmaterial
