#pragma once

#include "EnergyDecay.h"
#include "Spectrogram.h"
#include "StereoLevels.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace listening
{
// The pictures of the listening page, each written as a PNG; `markers` are times in seconds
// (fragment starts) drawn across the plot. Each throws when its file cannot be written.
void writeSpectrogramPlot (const Spectrogram& spectrogram, double seconds, const std::vector<double>& markers,
                           const juce::String& title, const juce::File& file);
void writeLevelPlot (const StereoLevels& levels, double seconds, const std::vector<double>& markers,
                     const juce::String& title, const juce::File& file);
void writeDecayPlot (const std::vector<float>& curveDb, double sampleRate, const std::optional<DecayTime>& decay,
                     const juce::String& title, const juce::File& file);

// Picture sizes in pixels, for the page's width and height attributes.
constexpr int plotWidth = 960;
constexpr int spectrogramHeight = 300;
constexpr int levelPlotHeight = 220;
constexpr int decayPlotHeight = 220;
} // namespace listening
