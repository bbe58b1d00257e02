#pragma once

#include "RenderOptions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class PelloricProcessor;

struct RenderResult
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    double processingSeconds = 0.0;
};

// Runs the processor over `input` block by block, as a host would: layout from the channel
// count, prepare, blocks, program changes at block boundaries. `input` already holds the tail.
RenderResult renderThrough (PelloricProcessor& processor,
                            const juce::AudioBuffer<float>& input,
                            double sampleRate,
                            int blockSize,
                            const std::vector<RenderOptions::ProgramChange>& programChanges,
                            bool showProgress,
                            const std::function<void (double seconds)>& afterBlock = {});
