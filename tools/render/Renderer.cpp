#include "Renderer.h"

#include "PluginProcessor.h"

#include <iostream>

namespace
{
constexpr double progressIntervalSeconds = 0.25;
}

RenderResult renderThrough (PelloricProcessor& processor,
                            const juce::AudioBuffer<float>& input,
                            double sampleRate,
                            int blockSize,
                            const std::vector<RenderOptions::ProgramChange>& programChanges,
                            bool showProgress,
                            const std::function<void (double seconds)>& afterBlock)
{
    const int numChannels = input.getNumChannels();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        throw std::runtime_error ("the processor refused a " + std::to_string (numChannels) + "-channel layout");

    processor.prepareToPlay (sampleRate, blockSize);

    RenderResult result;
    result.sampleRate = sampleRate;
    result.audio.setSize (numChannels, input.getNumSamples());

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    std::vector<bool> changed (programChanges.size(), false);
    const auto total = input.getNumSamples();
    auto lastProgress = juce::Time::getMillisecondCounterHiRes();
    const auto started = lastProgress;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);

        for (size_t k = 0; k < programChanges.size(); ++k)
            if (! changed[k] && start >= programChanges[k].seconds * sampleRate)
            {
                processor.setCurrentProgram (programChanges[k].program);
                changed[k] = true;
            }

        block.setSize (numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, input, c, start, n);
        processor.processBlock (block, midi);
        for (int c = 0; c < numChannels; ++c)
            result.audio.copyFrom (c, start, block, c, 0, n);
        if (afterBlock)
            afterBlock ((start + n) / sampleRate);

        if (showProgress)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now - lastProgress > progressIntervalSeconds * 1000.0)
            {
                std::cerr << "\rrendering " << (100 * (start + n) / total) << "%" << std::flush;
                lastProgress = now;
            }
        }
    }
    if (showProgress)
        std::cerr << "\r              \r" << std::flush;

    result.processingSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return result;
}
