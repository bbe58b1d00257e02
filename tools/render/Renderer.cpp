/*
 * Reads audio in fixed blocks, either from a file reader or from a buffer in memory, and drives
 * the processor over it and then over a silent tail. RenderInput::read pads any short read with
 * zeros, so renderThrough can ask for frames past the input's end and get silence for the tail.
 * renderThrough sets the bus layout and prepares the processor before the first block. It then
 * applies due program changes at block starts, counts non-finite samples before and after
 * processing, and tracks peak and processing time before handing each block to the sink.
 */
#include "Renderer.h"

#include "PluginProcessor.h"

#include <cmath>
#include <stdexcept>

RenderInput::RenderInput (std::unique_ptr<juce::AudioFormatReader> fileReader)
    : reader (std::move (fileReader)),
      numChannels ((int) reader->numChannels),
      sampleRate (reader->sampleRate),
      numFrames (reader->lengthInSamples)
{
}

RenderInput::RenderInput (juce::AudioBuffer<float> audio, double rate)
    : memory (std::move (audio)), numChannels (memory.getNumChannels()), sampleRate (rate), numFrames (memory.getNumSamples())
{
}

bool RenderInput::read (juce::AudioBuffer<float>& block, juce::int64 start)
{
    const int n = block.getNumSamples();
    // Clamps the frames left to between 0 and the block size: with 1000 frames, start 768 and n
    // 512, 232 frames are read and 280 cleared; with start 1280 the difference is negative, so
    // none are read.
    const int available = (int) juce::jlimit<juce::int64> (0, n, numFrames - start);
    bool ok = true;
    if (available > 0)
    {
        if (reader != nullptr)
            ok = reader->read (&block, 0, available, start, true, true);
        else
            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, memory, c, (int) start, available);
    }
    // Clearing the remainder is what turns every read past the input's end into tail silence.
    if (available < n)
        block.clear (available, n - available);
    return ok;
}

namespace
{
// Counts NaN and infinite samples over every channel and frame of the buffer.
juce::int64 countNonFinite (const juce::AudioBuffer<float>& audio)
{
    juce::int64 count = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            count += std::isfinite (audio.getSample (c, i)) ? 0 : 1;
    return count;
}
} // namespace

RenderStats renderThrough (PelloricProcessor& processor,
                           RenderInput& input,
                           juce::int64 tailFrames,
                           int blockSize,
                           const std::vector<RenderOptions::ProgramChange>& programChanges,
                           const std::function<void (const juce::AudioBuffer<float>&)>& sink,
                           const std::function<void (juce::int64 framesDone)>& afterBlock)
{
    const int numChannels = input.getNumChannels();
    const double sampleRate = input.getSampleRate();
    // Any channel count other than one asks for stereo, and input and output buses get the same
    // set.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        throw std::runtime_error ("the processor refused a " + std::to_string (numChannels) + "-channel layout");

    processor.prepareToPlay (sampleRate, blockSize);

    RenderStats stats;
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    // One flag per change, so each fires once; changes due at the same block all fire in list
    // order, and the last one wins.
    std::vector<bool> changed (programChanges.size(), false);
    const auto total = input.getNumFrames() + tailFrames;

    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        // Only the final block is shorter: a total of 1100 frames with blocks of 512 gives 512,
        // 512 and 76.
        const int n = (int) std::min<juce::int64> (blockSize, total - start);

        for (size_t k = 0; k < programChanges.size(); ++k)
            if (! changed[k] && (double) start >= programChanges[k].seconds * sampleRate)
            {
                processor.setCurrentProgram (programChanges[k].program);
                changed[k] = true;
            }

        // Shrinks the buffer for the short last block without reallocating; the old content is not
        // kept because read refills it.
        block.setSize (numChannels, n, false, false, true);
        if (! input.read (block, start))
            throw std::runtime_error ("cannot read the samples at " + std::to_string (start / sampleRate) + " s");
        // Counted before processBlock, which overwrites the block in place.
        stats.nonFiniteInput += countNonFinite (block);

        const auto before = juce::Time::getMillisecondCounterHiRes();
        processor.processBlock (block, midi);
        stats.processingSeconds += (juce::Time::getMillisecondCounterHiRes() - before) / 1000.0;

        stats.nonFiniteOutput += countNonFinite (block);
        stats.peak = std::max (stats.peak, block.getMagnitude (0, n));
        sink (block);
        stats.frames = start + n;
        if (afterBlock)
            afterBlock (stats.frames);
    }
    return stats;
}
