#include "PelloricDSP.h"
#include "ProductTraits.h"

#include <benchmark/benchmark.h>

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

    pelloric::PelloricDSP dsp;
    dsp.prepare (sampleRate, 2);

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    std::vector<float> source (blockSize * 2);
    for (auto& s : source)
        s = noise (rng);

    std::vector<float> left (blockSize), right (blockSize);
    float* channels[] = { left.data(), right.data() };
    const auto& p = Traits::presetValues[0];

    for (auto _ : state)
    {
        std::copy (source.begin(), source.begin() + blockSize, left.begin());
        std::copy (source.begin() + blockSize, source.end(), right.begin());
        (dsp.*Traits::algorithm) ({ channels, 2, blockSize }, p[0], p[1], p[2]);
        benchmark::DoNotOptimize (left.data());
    }

    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_TEMPLATE (algorithmAtPresetZero, 2)->Name ("quendle/algorithm");
BENCHMARK_TEMPLATE (algorithmAtPresetZero, 4)->Name ("ombrisk/algorithm");
BENCHMARK_TEMPLATE (algorithmAtPresetZero, 1)->Name ("velloway/algorithm");

BENCHMARK_MAIN();
