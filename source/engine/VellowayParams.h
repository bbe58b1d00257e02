#pragma once

#include <cmath>

namespace pelloric
{
// Knob-dependent quantities of the velloway algorithm, formed once per block.
struct VellowayBlockParams
{
    float startThreshold; // a decision starts a fragment when its draw exceeds this
    double lengthSec;     // fragment length
    double gapSec;        // wait after a fragment starts before the next decision
    double reachSec;      // extra look-back beyond the minimum
    float speedDepth;     // spread of the random read speed around 1
    float fragmentGain;
    float levels;         // quantiser steps per unit of amplitude
    float crushDepth;     // how far a sample moves towards its quantised value
    float dropThreshold;  // a dropout draw above this cuts the sample
    float ageGain;
};

// age, fragments and mix are the smoothed knob values in [0, 1].
inline VellowayBlockParams computeVellowayBlockParams (float age, float fragments, float mix) noexcept
{
    // "mix" makes fragments more frequent and louder.
    constexpr float startThresholdAtNoMix = 0.74f;
    constexpr float startThresholdPerMix = 0.66f;
    constexpr double gapAtFullMix = 0.045;
    constexpr double gapPerMissingMix = 0.34;
    constexpr float fragmentGainAtNoMix = 0.1f;
    constexpr float fragmentGainPerMix = 0.72f;

    // "age" makes fragments longer, reach farther back and play louder.
    constexpr double lengthAtNoAge = 0.055;
    constexpr double lengthPerAge = 0.4;
    constexpr double reachAtNoAge = 0.18;
    constexpr double reachPerAge = 2.65;
    constexpr float ageGainAtNoAge = 0.56f;
    constexpr float ageGainPerAge = 0.3f;

    // "fragments" deepens every kind of damage.
    constexpr float speedDepthPerFragments = 0.62f;
    constexpr float bitsAtNoFragments = 14.0f;
    constexpr float bitsLostPerFragments = 8.5f;
    constexpr float crushDepthPerFragments = 0.58f;
    constexpr float dropThresholdAtNoFragments = 1.34f; // above any draw: no dropouts
    constexpr float dropThresholdPerFragments = 0.58f;

    VellowayBlockParams p {};
    p.startThreshold = startThresholdAtNoMix - startThresholdPerMix * mix;
    p.lengthSec = lengthAtNoAge + lengthPerAge * static_cast<double> (age);
    p.gapSec = gapAtFullMix + gapPerMissingMix * static_cast<double> (1.0f - mix);
    p.reachSec = reachAtNoAge + reachPerAge * static_cast<double> (age);
    p.speedDepth = speedDepthPerFragments * fragments;
    p.fragmentGain = fragmentGainAtNoMix + fragmentGainPerMix * mix;
    p.levels = std::exp2 (bitsAtNoFragments - bitsLostPerFragments * fragments);
    p.crushDepth = crushDepthPerFragments * fragments;
    p.dropThreshold = dropThresholdAtNoFragments - dropThresholdPerFragments * fragments;
    p.ageGain = ageGainAtNoAge + ageGainPerAge * age;
    return p;
}
// What a velloway block takes from the knobs and the rate.
struct VellowayBlockSetup
{
    VellowayBlockParams params;
    int fragmentLength, gap; // samples
    bool mayReverse, mayDrop;
};
} // namespace pelloric
