#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace listening
{
// What the page shows; every path is relative to the page's folder.
struct PresetSection
{
    int number = 0;
    juce::String name;
    std::array<float, 3> knobs {};
    juce::String audio;
    double audioSeconds = 0.0;
    juce::String spectrogram, levels;
    juce::String decay; // empty where no impulse response was rendered
    juce::String t60; // as the decay picture states it, where there is one
    std::optional<int> fragmentStarts;
};

struct ProductSection
{
    juce::String name;
    std::array<juce::String, 3> knobNames;
    juce::String editor; // empty where no picture was taken
    std::vector<PresetSection> presets;
};

struct PageContent
{
    juce::String phrase;
    double phraseSeconds = 0.0;
    juce::String phraseSpectrogram, phraseLevels;
    std::vector<ProductSection> products;
};

// One self-contained page: inline style, no script, nothing fetched from elsewhere.
juce::String listeningPageHtml (const PageContent& content);
} // namespace listening
