/*
 * Runs render jobs on a bounded set of worker threads, each with its own processor. The calling
 * thread loops: it starts jobs until maxConcurrent are running, then waits up to progressInterval
 * for any job to finish. It then joins finished workers, destroys their processors, reports each
 * job through the callback and shows overall progress. A worker writes only its own entry's
 * outcome, error and done flag, and it does so under the shared mutex.
 */
#include "BatchRender.h"

#include "PluginProcessor.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace
{
constexpr auto progressInterval = std::chrono::milliseconds (100);

struct Running
{
    size_t index = 0;
    std::unique_ptr<PelloricProcessor> processor;
    RenderProgress progress;
    std::optional<RenderOutcome> outcome;
    juce::String error;
    bool done = false; // guarded by the batch's mutex
    std::thread thread;
};
} // namespace

void renderBatch (const std::vector<RenderJob>& jobs,
                  int maxConcurrent,
                  const MakeProcessor& makeProcessor,
                  const RenderWith& render,
                  const JobFinished& finished,
                  const ShowProgress& showProgress)
{
    std::mutex mutex;
    std::condition_variable someoneDone;
    std::list<Running> running; // a list, so each worker's entry stays where it is
    size_t next = 0, finishedCount = 0;

    while (next < jobs.size() || ! running.empty())
    {
        while ((int) running.size() < maxConcurrent && next < jobs.size())
        {
            auto& entry = running.emplace_back();
            entry.index = next++;
            try
            {
                // A processor that cannot be made counts as a job finished at once, with its
                // error. No thread is started, so the sweep below skips the join and reports a
                // null outcome.
                entry.processor = makeProcessor();
            }
            catch (const std::exception& e)
            {
                entry.error = e.what();
                entry.done = true;
                continue;
            }
            entry.thread = std::thread ([&entry, &jobs, &render, &mutex, &someoneDone]
            {
                std::optional<RenderOutcome> outcome;
                juce::String error;
                try
                {
                    outcome = render (*entry.processor, jobs[entry.index], entry.progress);
                }
                catch (const std::exception& e)
                {
                    error = e.what();
                }
                // The results are stored under the lock. The calling thread reads `done` under the
                // same lock, so it never sees done before the outcome and error are set.
                const std::lock_guard lock (mutex);
                entry.outcome = outcome;
                entry.error = error;
                entry.done = true;
                someoneDone.notify_one();
            });
        }

        {
            std::unique_lock lock (mutex);
            // Wakes as soon as any entry is done, or after progressInterval, so the progress line
            // still moves while every render is busy.
            someoneDone.wait_for (lock, progressInterval, [&]
            {
                for (const auto& entry : running)
                    if (entry.done)
                        return true;
                return false;
            });
        }

        // Each finished job counts as 1 and each running job adds its own fraction. Example: with
        // 4 jobs, 1 finished and two half way gives (1 + 0.5 + 0.5) / 4 = 0.5.
        double fraction = (double) finishedCount;
        for (auto it = running.begin(); it != running.end();)
        {
            bool done;
            {
                const std::lock_guard lock (mutex);
                done = it->done;
            }
            if (! done)
            {
                fraction += it->progress.fraction();
                ++it;
                continue;
            }
            if (it->thread.joinable())
                it->thread.join();
            it->processor.reset();
            // Called on this thread, after the join, so the callback sees the worker's final
            // outcome and error.
            finished (jobs[it->index], it->outcome ? &*it->outcome : nullptr, it->error);
            ++finishedCount;
            fraction += 1.0;
            it = running.erase (it);
        }
        showProgress (fraction / (double) jobs.size(), finishedCount);
    }
}
