#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace pelloric
{
struct PelloricDSP;
}

// The fragment starts velloway's engine notes block by block, gathered as seconds into the render
// (other products start none). Read after each block, on the thread that rendered it.
class FragmentEvents
{
public:
    // The block that ended after `framesDone` frames started where the previous one ended.
    void collect (pelloric::PelloricDSP& dsp, juce::int64 framesDone);

    // One line per start: "fragment SECONDS".
    void write (const juce::File& file, double sampleRate) const;

private:
    juce::int64 blockStart = 0;
    std::vector<juce::int64> starts;
};
