// The full processBlock of this build's product, as a host calls it: stereo, 48 kHz,
// 512-sample blocks, factory preset 0. Each iteration is one block, timed on its own so the
// mean and the 99th percentile come from the same samples.
#include "BenchMaterial.h"
#include "PluginProcessor.h"
#include "products/Product.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using benchmaterial::blockSize;
using benchmaterial::sampleRate;

constexpr int numChannels = 2;
constexpr double soundBeforeSilenceSeconds = 10.0;
constexpr double silenceSeconds = 50.0;
constexpr double microsecondsPerSecond = 1.0e6;

int blocksIn (double seconds) { return static_cast<int> (seconds * sampleRate) / blockSize; }

const benchmaterial::Stereo& material()
{
    static const auto m = benchmaterial::makeMaterial();
    return m;
}

// A processor at preset 0, prepared, with no transition pending.
struct Rig
{
    std::unique_ptr<PelloricProcessor> processor = std::make_unique<PelloricProcessor>();
    juce::AudioBuffer<float> buffer { numChannels, blockSize };
    juce::MidiBuffer midi;
    int nextFrame = 0;

    Rig()
    {
        processor->applyPreset (0);
        processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize); // consumes the jump: no fade at the start
    }

    void loadSound()
    {
        const auto& m = material();
        if (nextFrame + blockSize > m.frames())
            nextFrame = 0;
        buffer.copyFrom (0, 0, m.left.data() + nextFrame, blockSize);
        buffer.copyFrom (1, 0, m.right.data() + nextFrame, blockSize);
        nextFrame += blockSize;
    }

    void loadSilence() { buffer.clear(); }

    void process() { processor->processBlock (buffer, midi); }

    // What the instance holds for its audio at this rate: lines, dry copy and the object itself.
    double bytesHeld() const
    {
        const auto& dsp = processor->dsp;
        double bytes = sizeof (PelloricProcessor);
        for (const auto& line : dsp.delayLines)
            bytes += (double) line.capacity() * sizeof (float);
        for (const auto& line : dsp.quendleLines)
            bytes += (double) line.capacity() * sizeof (float);
        bytes += (double) numChannels * blockSize * sizeof (float);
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
    Rig rig;
    if (input == Input::silenceAfterSound)
        for (int b = 0; b < blocksIn (soundBeforeSilenceSeconds); ++b)
        {
            rig.loadSound();
            rig.process();
        }
    if (input == Input::frameOnly)
        rig.processor->dsp.prepare (0.0, numChannels); // no lines: the algorithm returns at once

    std::vector<double> blockSeconds;
    blockSeconds.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        if (input == Input::silenceAfterSound)
            rig.loadSilence();
        else
            rig.loadSound();

        const auto start = std::chrono::steady_clock::now();
        rig.process();
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (rig.buffer.getReadPointer (0));

        const double seconds = std::chrono::duration<double> (stop - start).count();
        state.SetIterationTime (seconds);
        blockSeconds.push_back (seconds);
    }

    double total = 0.0;
    for (auto s : blockSeconds)
        total += s;
    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.SetItemsProcessed (static_cast<int64_t> (frames));
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    state.counters["ns_per_frame"] = total * 1.0e9 / std::max (frames, 1.0);
    state.counters["mean_block_us"] = total * microsecondsPerSecond / std::max ((double) blockSeconds.size(), 1.0);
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
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree runs a timer

    const auto register_ = [] (const std::string& name, Input input, double seconds) {
        benchmark::RegisterBenchmark ((product + "/" + name).c_str(), processBlockBench, input)
            ->Iterations (blocksIn (seconds))
            ->UseManualTime()
            ->Unit (benchmark::kMicrosecond);
    };
    register_ ("processBlock/sound", Input::sound, benchmaterial::materialSeconds);
    register_ ("processBlock/silence_after_sound", Input::silenceAfterSound, silenceSeconds);
    register_ ("frame_floor", Input::frameOnly, benchmaterial::materialSeconds);
    // Editors need a display (make bench provides a virtual one).
    if (std::getenv ("DISPLAY") != nullptr)
        benchmark::RegisterBenchmark ((product + "/editor_paint").c_str(), editorPaint)->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
