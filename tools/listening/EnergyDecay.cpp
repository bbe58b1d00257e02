/*
 * Measures reverberation from an impulse response. energyDecayCurveDb sums squared samples from
 * the end backwards and expresses each running total in dB of the whole. decayTime60 fits a
 * least-squares line to that curve from the first point at or below -5 dB to the first at or below
 * -35 dB, falling back to -25 dB, and extends the fitted rate to a 60 dB fall.
 */
#include "EnergyDecay.h"

#include <algorithm>
#include <cmath>

namespace listening
{
namespace
{
// Past the direct sound, into the decay; and the two depths a fit may reach down to.
constexpr float fitStartDb = -5.0f;
constexpr float fitEndsDb[] = { -35.0f, -25.0f };
} // namespace

std::vector<float> energyDecayCurveDb (const std::vector<std::vector<float>>& channels)
{
    const size_t length = channels.empty() ? 0 : channels.front().size();
    std::vector<double> remaining (length, 0.0);
    double sum = 0.0;
    // i-- > 0 runs i from length - 1 down to 0 without wrapping the unsigned index, leaving
    // remaining[i] as the energy from i to the end and sum as the total.
    for (size_t i = length; i-- > 0;)
    {
        for (const auto& samples : channels)
            sum += static_cast<double> (samples[i]) * samples[i];
        remaining[i] = sum;
    }

    std::vector<float> curve (length, decayFloorDb);
    // A silent response stays at the floor throughout, which avoids dividing by zero.
    if (sum <= 0.0)
        return curve;
    for (size_t i = 0; i < length; ++i)
        if (remaining[i] > 0.0)
            curve[i] = std::max (decayFloorDb, static_cast<float> (10.0 * std::log10 (remaining[i] / sum)));
    return curve;
}

std::optional<DecayTime> decayTime60 (const std::vector<float>& curveDb, double sampleRate)
{
    const auto firstBelow = [&] (float db) {
        return std::find_if (curveDb.begin(), curveDb.end(), [db] (float v) { return v <= db; }) - curveDb.begin();
    };
    const auto from = firstBelow (fitStartDb);
    for (const auto endDb : fitEndsDb)
    {
        const auto to = firstBelow (endDb);
        // Needs at least three points in the stretch. When the curve never reaches -35 dB this
        // moves on to -25 dB; if it never reaches -5 dB, every end fails too.
        if (to >= static_cast<std::ptrdiff_t> (curveDb.size()) || to - from < 2)
            continue;

        // Least squares over the stretch: dB against seconds.
        double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0;
        const auto n = static_cast<double> (to - from + 1);
        for (auto i = from; i <= to; ++i)
        {
            const double t = static_cast<double> (i) / sampleRate, y = curveDb[(size_t) i];
            st += t;
            sy += y;
            stt += t * t;
            sty += t * y;
        }
        const double slope = (n * sty - st * sy) / (n * stt - st * st);
        // Written with ! so that a NaN slope, from a zero denominator, is rejected as well; a flat
        // or rising fit returns nothing rather than trying the shallower end.
        if (! (slope < 0.0))
            return std::nullopt;
        const double intercept = (sy - slope * st) / n;
        // Worked case: a slope of -30 dB/s gives 60 / 30 = 2 s.
        return DecayTime { -decayDepthDb / slope, intercept, fitStartDb, endDb };
    }
    return std::nullopt;
}
} // namespace listening
