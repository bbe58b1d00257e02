// The full processBlock of this build's product, as a host calls it: stereo, 48 kHz, factory
// preset 0, at each block size a live host may use. The mean comes from groups of blocks timed
// together in thread CPU time, since a clock read costs as much as a short block of ours; the
// 99th percentile from a shorter pass that times each block alone on the wall clock.
#include "BenchMaterial.h"
#include "PluginProcessor.h"
#include "ThreadTime.h"
#include "products/Product.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
using benchmaterial::sampleRate;

constexpr int numChannels = 2;
constexpr double soundBeforeSilenceSeconds = 10.0;
constexpr double silenceSeconds = 50.0;
constexpr double microsecondsPerSecond = 1.0e6;
constexpr int groupFrames = 4096;            // a whole number of blocks at every size swept
constexpr double blockTimingSeconds = 5.0;   // the pass that times blocks one by one
constexpr int largestBlock = 1024;
constexpr int sweptBlocks[] { 16, 32, 64, 128, 256, 512, largestBlock };

int groupsIn (double seconds) { return static_cast<int> (seconds * sampleRate) / groupFrames; }

const benchmaterial::Stereo& material()
{
    static const auto m = benchmaterial::makeMaterial();
    return m;
}

// A processor at preset 0, prepared for the largest block as hosts do, with no transition pending.
// Blocks run in place over a group of frames loaded beforehand.
struct Rig
{
    std::unique_ptr<PelloricProcessor> processor = std::make_unique<PelloricProcessor>();
    const int blockSize;
    juce::AudioBuffer<float> group { numChannels, groupFrames };
    juce::MidiBuffer midi;
    int nextFrame = 0;

    // The host's buffers, one per block of the group, made before any timing.
    std::vector<juce::AudioBuffer<float>> views;

    explicit Rig (int block) : blockSize (block)
    {
        for (int first = 0; first + blockSize <= groupFrames; first += blockSize)
            views.emplace_back (group.getArrayOfWritePointers(), numChannels, first, blockSize);
        processor->applyPreset (0);
        processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, largestBlock);
        processor->prepareToPlay (sampleRate, largestBlock); // consumes the jump: no fade at the start
    }

    void loadSound()
    {
        const auto& m = material();
        if (nextFrame + groupFrames > m.frames())
            nextFrame = 0;
        group.copyFrom (0, 0, m.left.data() + nextFrame, groupFrames);
        group.copyFrom (1, 0, m.right.data() + nextFrame, groupFrames);
        nextFrame += groupFrames;
    }

    // The blocks write through views, which the group's own clear flag does not see.
    void loadSilence()
    {
        group.setNotClear();
        group.clear();
    }

    void process (int block) { processor->processBlock (views[(size_t) block], midi); }

    void processGroup()
    {
        for (int b = 0; b < groupFrames / blockSize; ++b)
            process (b);
    }

    // What the instance holds for its audio at this rate: lines, dry copy and the object itself.
    double bytesHeld() const
    {
        const auto& dsp = processor->dsp;
        double bytes = sizeof (PelloricProcessor);
        for (const auto& line : dsp.delayLines)
            bytes += (double) line.capacity() * sizeof (float);
        for (const auto& line : dsp.quendleLines)
            bytes += (double) line.capacity() * sizeof (float);
        bytes += (double) numChannels * largestBlock * sizeof (float);
        return bytes;
    }
};

enum class Input
{
    sound,
    silenceAfterSound,
    frameOnly
};

void processBlockBench (benchmark::State& state, Input input)
{
    using Clock = std::chrono::steady_clock;
    Rig rig (static_cast<int> (state.range (0)));
    const auto load = [&] { input == Input::silenceAfterSound ? rig.loadSilence() : rig.loadSound(); };
    if (input == Input::silenceAfterSound)
        for (int g = 0; g < groupsIn (soundBeforeSilenceSeconds); ++g)
        {
            rig.loadSound();
            rig.processGroup();
        }
    if (input == Input::frameOnly)
        rig.processor->dsp.prepare (0.0, numChannels); // no lines: the algorithm returns at once

    double total = 0.0;
    for (auto _ : state)
    {
        load();
        const double start = benchtime::threadSeconds();
        rig.processGroup();
        const double seconds = benchtime::threadSeconds() - start;
        benchmark::DoNotOptimize (rig.group.getReadPointer (0));
        state.SetIterationTime (seconds);
        total += seconds;
    }

    std::vector<double> blockSeconds;
    for (int g = 0; g < groupsIn (blockTimingSeconds); ++g)
    {
        load();
        for (int b = 0; b < groupFrames / rig.blockSize; ++b)
        {
            const auto start = Clock::now();
            rig.process (b);
            blockSeconds.push_back (std::chrono::duration<double> (Clock::now() - start).count());
        }
    }
    double timedOneByOne = 0.0;
    for (auto s : blockSeconds)
        timedOneByOne += s;

    const auto frames = static_cast<double> (state.iterations()) * groupFrames;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_frame"] = total * 1.0e9 / std::max (frames, 1.0);
    state.counters["mean_block_us"] = timedOneByOne * microsecondsPerSecond / std::max ((double) blockSeconds.size(), 1.0);
    state.counters["p99_block_us"] = benchmaterial::percentile (blockSeconds, 0.99) * microsecondsPerSecond;
    state.counters["MB_held"] = rig.bytesHeld() / (1024.0 * 1024.0);
}

// One full paint of the editor at the size the issue names, into an offscreen image.
void editorPaint (benchmark::State& state)
{
    constexpr int width = 1100, height = 825;
    PelloricProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (width / 2, height / 2));
    }
}

const std::string product = pelloric::productRow().name;

// Over repetitions, the least disturbed figure: the side-by-side reads this one.
double leastDisturbed (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree runs a timer

    const auto register_ = [] (const std::string& name, Input input, double seconds, const std::vector<int>& blocks) {
        auto* bench = benchmark::RegisterBenchmark ((product + "/" + name).c_str(), processBlockBench, input)
                          ->Iterations (groupsIn (seconds))
                          ->UseManualTime()
                          ->Unit (benchmark::kMicrosecond)
                          ->ArgName ("block")
                          ->ComputeStatistics ("min", leastDisturbed);
        for (int block : blocks)
            bench->Arg (block);
    };
    register_ ("processBlock/sound", Input::sound, benchmaterial::materialSeconds,
               std::vector<int> (std::begin (sweptBlocks), std::end (sweptBlocks)));
    register_ ("processBlock/silence_after_sound", Input::silenceAfterSound, silenceSeconds, { 32, 512 });
    register_ ("frame_floor", Input::frameOnly, benchmaterial::materialSeconds, { 32, 512 });
    // Editors need a display (make bench provides a virtual one).
    if (std::getenv ("DISPLAY") != nullptr)
        benchmark::RegisterBenchmark ((product + "/editor_paint").c_str(), editorPaint)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", leastDisturbed);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
