#pragma once

#include <optional>
#include <vector>

namespace listening
{
// The energy still to come after each sample of an impulse response (backward integration of
// the squared signal, all channels summed), in dB relative to the whole response: 0 dB at the
// start, falling to the floor at the end.
std::vector<float> energyDecayCurveDb (const std::vector<std::vector<float>>& channels);

// Where the curve has no energy left.
constexpr float decayFloorDb = -200.0f;
// The fall a decay time is quoted for.
constexpr double decayDepthDb = 60.0;

struct DecayTime
{
    double seconds = 0.0;                   // time to fall 60 dB at the fitted rate
    double interceptDb = 0.0;               // where the fitted line starts, at 0 s
    float fitFromDb = 0.0f, fitToDb = 0.0f; // the stretch of the curve the rate was fitted on
};

// The time the curve takes to fall 60 dB: a straight line fitted to it from -5 dB down to -35 dB,
// or to -25 dB when it ends sooner, extended to 60 dB. Nothing when it never falls 25 dB.
std::optional<DecayTime> decayTime60 (const std::vector<float>& curveDb, double sampleRate);
} // namespace listening
