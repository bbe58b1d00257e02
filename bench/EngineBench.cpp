/*
 * Times each product's algorithm on its own PelloricDSP, with no plug-in wrapper around it, using
 * the three parameter values of its preset 0. Each template gets its product's member-function
 * pointer and presets from ProductTraits at the table row passed at registration. One template
 * times a fixed block of noise. The other first runs ten seconds of noise, then times blocks of
 * silence. Both count frames and report a real-time multiple.
 */
#include "PelloricDSP.h"
#include "ProductTraits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// Stereo noise through one algorithm at preset 0 of its product, 48 kHz, 512-sample blocks.
template <int productIndex>
void algorithmAtPresetZero (benchmark::State& state)
{
    using Traits = pelloric::ProductTraits<productIndex>;
    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;

    // prepare must come before any algorithm call; it is told two channels to match the two
    // pointers passed in.
    pelloric::PelloricDSP dsp;
    dsp.prepare (sampleRate, 2);

    // The fixed seed gives every run and every product the same noise.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    // Left block first, then right: 1024 floats in all.
    std::vector<float> source (blockSize * 2);
    for (auto& s : source)
        s = noise (rng);

    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };
    const auto& p = Traits::presetValues[0];

    for (auto _ : state)
    {
        // The algorithm works in place, so the input is copied back each iteration; otherwise each
        // pass would process the previous pass's output.
        std::copy (source.begin(), source.begin() + blockSize, left.begin());
        std::copy (source.begin() + blockSize, source.end(), right.begin());
        (dsp.*Traits::algorithm) ({ channels, 2, blockSize }, p[0], p[1], p[2]);
        benchmark::DoNotOptimize (left.data());
    }

    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    // kIsRate divides by elapsed seconds, which gives audio seconds per second. For example, 1000
    // iterations are 512000 frames, or 10.67 s of audio; done in 0.1 s, that reads about 107.
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}
// The same after ten seconds of that noise, on silence: the tails decay toward denormal range,
// with no frame around the engine to flush them.
template <int productIndex>
void algorithmOnSilenceAfterSound (benchmark::State& state)
{
    using Traits = pelloric::ProductTraits<productIndex>;
    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;
    constexpr double soundSeconds = 10.0;

    pelloric::PelloricDSP dsp;
    dsp.prepare (sampleRate, 2);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };
    const auto& p = Traits::presetValues[0];

    // 480000 / 512 leaves 937 whole blocks of sound, run before timing starts so they are not
    // counted.
    for (int b = 0; b < static_cast<int> (soundSeconds * sampleRate) / blockSize; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = noise (rng);
            right[(size_t) i] = noise (rng);
        }
        (dsp.*Traits::algorithm) ({ channels, 2, blockSize }, p[0], p[1], p[2]);
    }

    for (auto _ : state)
    {
        // The buffers hold the last block's output, so they are zeroed before each block; only the
        // engine's internal state carries the tails.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        (dsp.*Traits::algorithm) ({ channels, 2, blockSize }, p[0], p[1], p[2]);
        benchmark::DoNotOptimize (left.data());
    }

    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

// The template argument is the product's table row, not its position in this list.
BENCHMARK_TEMPLATE (algorithmAtPresetZero, 2)->Name ("quendle/algorithm");
BENCHMARK_TEMPLATE (algorithmAtPresetZero, 4)->Name ("ombrisk/algorithm");
BENCHMARK_TEMPLATE (algorithmAtPresetZero, 1)->Name ("velloway/algorithm");
// A minute of silence: long enough for every tail to reach the smallest numbers.
constexpr int silentBlocks = 60 * 48000 / 512;
// Fixed at 5625 iterations (2880000 / 512), so the timed blocks form one unbroken minute of
// silence instead of a count the library picks.
BENCHMARK_TEMPLATE (algorithmOnSilenceAfterSound, 2)->Name ("quendle/algorithm_silence_after_sound")->Iterations (silentBlocks);
BENCHMARK_TEMPLATE (algorithmOnSilenceAfterSound, 4)->Name ("ombrisk/algorithm_silence_after_sound")->Iterations (silentBlocks);
BENCHMARK_TEMPLATE (algorithmOnSilenceAfterSound, 1)->Name ("velloway/algorithm_silence_after_sound")->Iterations (silentBlocks);

BENCHMARK_MAIN();
