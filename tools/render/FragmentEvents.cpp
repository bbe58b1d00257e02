/*
 * Turns the engine's per-block fragment offsets into frame positions from the start of the render,
 * and writes them as seconds through a temporary file. collect() must follow every rendered block,
 * because it clears the engine's count.
 */
#include "FragmentEvents.h"

#include "PelloricDSP.h"

#include <stdexcept>

void FragmentEvents::collect (pelloric::PelloricDSP& dsp, juce::int64 framesDone)
{
    const auto count = dsp.vellowayFragmentStartCount;
    // Offsets beyond maxNotedFragmentStarts in one block were not kept by the engine.
    if (count > pelloric::PelloricDSP::maxNotedFragmentStarts)
        throw std::runtime_error ("more fragments started in one block than the engine notes; use a smaller --block");
    for (int k = 0; k < count; ++k)
        starts.push_back (blockStart + dsp.vellowayFragmentStarts[(size_t) k]);
    // A block the processor passes without running the engine must not count these again.
    dsp.vellowayFragmentStartCount = 0;
    blockStart = framesDone;
}

void FragmentEvents::write (const juce::File& file, double sampleRate) const
{
    juce::String text;
    for (const auto start : starts)
        text << "fragment " << juce::String (static_cast<double> (start) / sampleRate, 6) << "\n";
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithText (text) || ! temporary.overwriteTargetFileWithTemporary())
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}
