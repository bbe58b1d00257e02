#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Plucked strings for the demo phrase, the benchmark material and the test signals.
namespace material
{
// Karplus-Strong string: `period` samples drawn from `noise` and scaled by `level` recirculate
// through a damped averaging loop. `length` samples of it are added into both channels from
// `first` on (never past `frames`), placed by an equal-power pan from 0 (left) to 1 (right).
template <typename Noise>
void addPluck (float* left, float* right, int frames, int first, int length, int period, float pan, float level,
               float damping, Noise&& noise)
{
    constexpr float halfPi = 1.57079637f;
    std::vector<float> loop ((size_t) std::max (2, period));
    for (auto& s : loop)
        s = noise() * level;
    const float gainL = std::cos (pan * halfPi), gainR = std::sin (pan * halfPi);
    size_t index = 0;
    for (int i = 0; i < length && first + i < frames; ++i)
    {
        const auto next = (index + 1) % loop.size();
        const float sample = loop[index];
        loop[index] = damping * 0.5f * (loop[index] + loop[next]);
        index = next;
        left[first + i] += sample * gainL;
        right[first + i] += sample * gainR;
    }
}
} // namespace material
