#pragma once

#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

class PelloricProcessor;

// Where the audio comes from: a file read block by block, so any length fits in constant
// memory, or a buffer already in memory (the demo phrase).
class RenderInput
{
public:
    explicit RenderInput (std::unique_ptr<juce::AudioFormatReader> reader);
    RenderInput (juce::AudioBuffer<float> audio, double sampleRate);

    int getNumChannels() const { return numChannels; }
    double getSampleRate() const { return sampleRate; }
    juce::int64 getNumFrames() const { return numFrames; }

    // Fills `block` with the frames from `start` on; silence past the end. False on a read error.
    bool read (juce::AudioBuffer<float>& block, juce::int64 start);

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> memory;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 numFrames = 0;
};

struct RenderStats
{
    float peak = 0.0f;
    juce::int64 frames = 0;
    juce::int64 nonFiniteInput = 0;
    juce::int64 nonFiniteOutput = 0;
    double processingSeconds = 0.0; // inside processBlock only
};

// Runs the processor over the input and then `tailFrames` of silence, block by block as a host
// would: layout from the channel count, prepare, blocks, program changes at block boundaries.
// Each processed block goes to `sink`; `afterBlock` hears how many frames are done.
RenderStats renderThrough (PelloricProcessor& processor,
                           RenderInput& input,
                           juce::int64 tailFrames,
                           int blockSize,
                           const std::vector<RenderOptions::ProgramChange>& programChanges,
                           const std::function<void (const juce::AudioBuffer<float>&)>& sink,
                           const std::function<void (juce::int64 framesDone)>& afterBlock = {});
