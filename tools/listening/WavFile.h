#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace listening
{
// A sound file's samples, one vector per channel.
struct Audio
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    int numSamples() const { return channels.empty() ? 0 : static_cast<int> (channels.front().size()); }
    double seconds() const { return sampleRate > 0.0 ? numSamples() / sampleRate : 0.0; }
};

// Both throw std::runtime_error with the file's name when they fail.
Audio readWav (const juce::File& file);
void writeWav (const juce::File& file, const Audio& audio); // 32-bit float, as the renderer writes
} // namespace listening
