#pragma once

#include "Renderer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PelloricProcessor;

struct RenderJob
{
    juce::File input;
    bool demo = false;
    juce::File output;
};

struct RenderOutcome
{
    RenderStats stats;
    double sampleRate = 0.0;
};

// How far one running render is, read by the thread that shows progress.
class RenderProgress
{
public:
    void update (juce::int64 done, juce::int64 total)
    {
        framesTotal.store (total, std::memory_order_relaxed);
        framesDone.store (done, std::memory_order_relaxed);
    }
    double fraction() const
    {
        const auto total = framesTotal.load (std::memory_order_relaxed);
        return total > 0 ? (double) framesDone.load (std::memory_order_relaxed) / (double) total : 0.0;
    }

private:
    std::atomic<juce::int64> framesDone { 0 }, framesTotal { 0 };
};

using MakeProcessor = std::function<std::unique_ptr<PelloricProcessor>()>;
using RenderWith = std::function<RenderOutcome (PelloricProcessor&, const RenderJob&, RenderProgress&)>;
// The outcome, or null and what went wrong.
using JobFinished = std::function<void (const RenderJob&, const RenderOutcome*, const juce::String& error)>;
using ShowProgress = std::function<void (double fraction, size_t jobsFinished)>;

// Renders every job on its own processor, at most `maxConcurrent` at a time, and reports each
// as it finishes. Processors are made, set up and destroyed on the calling thread, as a host
// does on its message thread; only the rendering runs on worker threads. A failing job is
// reported and the others go on.
void renderBatch (const std::vector<RenderJob>& jobs,
                  int maxConcurrent,
                  const MakeProcessor& makeProcessor,
                  const RenderWith& render,
                  const JobFinished& finished,
                  const ShowProgress& showProgress);
