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
    explicit FragmentEvents (double sampleRate) : rate (sampleRate) {}

    // The block that ended at `blockEndSeconds` started where the previous one ended.
    void collect (pelloric::PelloricDSP& dsp, double blockEndSeconds);

    // One line per start: "fragment SECONDS".
    void write (const juce::File& file) const;

private:
    double rate;
    juce::int64 blockStart = 0;
    std::vector<juce::int64> starts;
};
