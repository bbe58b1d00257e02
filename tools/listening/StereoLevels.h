#pragma once

#include <vector>

namespace listening
{
// RMS level over time of left, right, mid ((L+R)/2) and side ((L-R)/2), in dBFS, one value per
// window. Mid over side shows how wide a sound is; a falling mid with a steady side shows hollowing.
struct StereoLevels
{
    double windowSeconds = 0.0;
    std::vector<float> left, right, mid, side;
};

// Silence reads as this.
constexpr float levelFloorDb = -120.0f;

// A mono signal passes the same samples as left and right. The last window may be shorter.
StereoLevels computeStereoLevels (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                                  double windowSeconds);
} // namespace listening
