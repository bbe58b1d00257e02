/*
 * Splits the common length of two channels into fixed windows of whole samples. Each window's mean
 * square of left, right, mid and side becomes a dB value, floored at levelFloorDb.
 */
#include "StereoLevels.h"

#include <algorithm>
#include <cmath>

namespace listening
{
namespace
{
float rmsDb (double sumOfSquares, int count)
{
    // A zero count and zero energy both give the floor, avoiding a division by zero and the log of
    // zero; a mean square of 0.01 gives -20 dB.
    const auto meanSquare = count > 0 ? sumOfSquares / count : 0.0;
    return meanSquare > 0.0 ? std::max (levelFloorDb, static_cast<float> (10.0 * std::log10 (meanSquare))) : levelFloorDb;
}
} // namespace

StereoLevels computeStereoLevels (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                                  double windowSeconds)
{
    StereoLevels levels;
    // The window is rounded to whole samples, at least one, and windowSeconds reports that rounded
    // length; 0.05 s at 44100 Hz is exactly 2205 samples.
    const int window = std::max (1, static_cast<int> (std::lround (windowSeconds * sampleRate)));
    levels.windowSeconds = window / sampleRate;
    // Samples past the end of the shorter channel are ignored.
    const auto length = static_cast<int> (std::min (left.size(), right.size()));

    for (int start = 0; start < length; start += window)
    {
        // The last window may be shorter, and its mean divides by its own sample count.
        const int n = std::min (window, length - start);
        double l2 = 0.0, r2 = 0.0, m2 = 0.0, s2 = 0.0;
        for (int i = start; i < start + n; ++i)
        {
            const double l = left[(size_t) i], r = right[(size_t) i];
            const double m = 0.5 * (l + r), s = 0.5 * (l - r);
            l2 += l * l;
            r2 += r * r;
            m2 += m * m;
            s2 += s * s;
        }
        levels.left.push_back (rmsDb (l2, n));
        levels.right.push_back (rmsDb (r2, n));
        levels.mid.push_back (rmsDb (m2, n));
        levels.side.push_back (rmsDb (s2, n));
    }
    return levels;
}
} // namespace listening
