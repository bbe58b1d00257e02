// The three products beside Dragonfly Room Reverb, each loaded as an LV2 plug-in through JUCE's
// LV2 hosting in this one process and fed the same material in the same blocks, at every block
// size a host may run; beside them JUCE's LV2 wrapper around a processor that does nothing, whose
// cost is the wrapper's and the host's own. Then sixteen instances of each, one after another in
// every block, as a host runs sixteen tracks. The direct (unhosted) figures come from each
// product's own benchmark, run as a child process.
#include "BenchMaterial.h"
#include "ProductTable.h"
#include "ProductTraits.h"
#include "ThreadTime.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using benchmaterial::sampleRate;
using Clock = std::chrono::steady_clock;

constexpr int numChannels = 2;
constexpr int blockSizes[] { 16, 32, 64, 128, 256, 512, 1024 };
constexpr int largestBlock = 1024;         // what every instance is prepared for, as hosts do
constexpr int smallestJudgedBlock = 32;    // sizes below are shown, not judged
constexpr int referenceBlock = 512;        // the direct figures' own size, and the direct goal's base
constexpr double warmUpSeconds = 1.0;      // past the first blocks' one-off work
constexpr double soundSeconds = 10.0;
constexpr double silenceSeconds = 10.0;    // after the sound: the tails decay into it
constexpr double blockTimingSeconds = 2.0; // the pass that times each block alone, for the percentile
// Rotated between subjects; the best is reported: other work on a shared machine only ever adds
// to a figure, through the caches and memory even in CPU time.
constexpr int repetitions = 5;
constexpr double percentileShown = 0.99;
constexpr double p99Goal = 3.0;            // p99 block time at the smallest judged size, against the mean
constexpr double directGoal = 1.2;         // direct cost per frame at the smallest judged size, against 512
constexpr int instanceCount = 16;
constexpr int instanceBlock = 64;
constexpr double instanceSeconds = 5.0;
constexpr double instanceGoal = 1.15;      // cost per instance among sixteen, against a lone one
constexpr double bytesPerMegabyte = 1024.0 * 1024.0;
const juce::String referenceUri = "urn:dragonfly:room";
const juce::String referenceName = "Dragonfly Room";
const juce::String lv2UriBase = "https://quorvane.audio/plugins/pelloric/";
const juce::String wrapperName = "empty wrapper";
const juce::String wrapperUri = lv2UriBase + "bench-empty";

struct Goal
{
    const char* product;
    double ratio; // highest cost allowed, as a share of the reference's
};
constexpr Goal goals[] { { "quendle", 0.15 }, { "ombrisk", 0.10 }, { "velloway", 0.06 } };

enum class Kind
{
    reference,
    product,
    wrapper
};

// One subject's figures at one block size, one entry per repetition.
struct Figures
{
    std::vector<double> soundNs, silenceNs, meanBlockUs, p99BlockUs;
};

struct Subject
{
    juce::String name, uri;
    Kind kind;
    int productIndex; // row of the product table, -1 for the others
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::map<int, Figures> bySize;
    std::vector<double> loneNs, manyNs; // per repetition, ns per frame per instance
    double bytesPerInstance = 0.0;
};

double best (const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end()); }

// The machine's load averages, to print beside the figures.
std::string loadAverage()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false)
        .toStdString();
}

double heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd);
}

// Factory preset 0 of a built product, by its row of the product table.
const std::array<float, 3>& presetZero (int index)
{
    switch (index)
    {
        case 2: return pelloric::ProductTraits<2>::presetValues[0];
        case 4: return pelloric::ProductTraits<4>::presetValues[0];
        default: return pelloric::ProductTraits<1>::presetValues[0];
    }
}

int framesIn (double seconds) { return static_cast<int> (seconds * sampleRate); }

// `frames` of the material from its start, or silence when `material` is null, into `work`.
void load (juce::AudioBuffer<float>& work, const benchmaterial::Stereo* material, int frames)
{
    work.setSize (numChannels, frames, false, false, true);
    if (material == nullptr)
    {
        work.setNotClear(); // blocks wrote through views, which its clear flag does not see
        work.clear();
        return;
    }
    for (int done = 0; done < frames;)
    {
        const int count = std::min (frames - done, material->frames());
        work.copyFrom (0, done, material->left.data(), count);
        work.copyFrom (1, done, material->right.data(), count);
        done += count;
    }
}

// One block of `work`, processed in place as the host's buffer. Callers hold a ScopedNoDenormals:
// as a host's audio thread runs, denormals are flushed for every plug-in alike.
void processBlockOf (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& work, int first, int blockSize, juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), numChannels, first, blockSize);
    instance.processBlock (view, midi);
}

// CPU seconds for every whole block of `work`, timed together: a clock read costs as much as a short block.
double timePass (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& work, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    juce::MidiBuffer midi;
    const int blocks = work.getNumSamples() / blockSize;
    const double start = benchtime::threadSeconds();
    for (int b = 0; b < blocks; ++b)
        processBlockOf (instance, work, b * blockSize, blockSize, midi);
    return benchtime::threadSeconds() - start;
}

// Each block's own seconds.
std::vector<double> timeEachBlock (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& work, int blockSize)
{
    const juce::ScopedNoDenormals noDenormals;
    juce::MidiBuffer midi;
    const int blocks = work.getNumSamples() / blockSize;
    std::vector<double> seconds;
    seconds.reserve ((size_t) blocks);
    for (int b = 0; b < blocks; ++b)
    {
        const auto start = Clock::now();
        processBlockOf (instance, work, b * blockSize, blockSize, midi);
        seconds.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }
    return seconds;
}

// Loads one subject and prepares it as a host would; prints why when it cannot.
std::unique_ptr<juce::AudioPluginInstance> instantiate (juce::LV2PluginFormat& format, const Subject& subject)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, subject.uri);
    if (found.isEmpty())
    {
        std::printf ("%s: no LV2 plug-in with URI %s on the search path\n", subject.name.toRawUTF8(), subject.uri.toRawUTF8());
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, largestBlock, error);
    if (instance == nullptr)
    {
        std::printf ("%s: JUCE could not instantiate it: %s\n", subject.name.toRawUTF8(), error.toRawUTF8());
        return {};
    }

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! instance->setBusesLayout (layout))
        std::printf ("%s: stereo layout refused; running its own layout\n", subject.name.toRawUTF8());
    instance->setRateAndBufferSizeDetails (sampleRate, largestBlock);
    instance->prepareToPlay (sampleRate, largestBlock);

    if (subject.productIndex >= 0)
    {
        // Hosted parameters carry our display names; the format adds bypass and program controls.
        const auto& row = pelloric::config()[(size_t) subject.productIndex];
        const auto& preset = presetZero (subject.productIndex);
        int set = 0;
        for (auto* parameter : instance->getParameters())
            for (size_t j = 0; j < 3; ++j)
                if (parameter->getName (64).equalsIgnoreCase (row.parameterNames[j]))
                {
                    parameter->setValueNotifyingHost (preset[j]);
                    ++set;
                }
        if (set != 3)
            std::printf ("%s: found %d of its 3 parameters\n", subject.name.toRawUTF8(), set);
    }
    return instance;
}

// One repetition of the sweep's figures for one subject at one size.
void measureAtSize (Subject& s, const benchmaterial::Stereo& material, juce::AudioBuffer<float>& work, int blockSize)
{
    auto& instance = *s.instance;
    instance.reset();
    load (work, &material, framesIn (warmUpSeconds));
    timePass (instance, work, blockSize);

    auto& f = s.bySize[blockSize];
    load (work, &material, framesIn (soundSeconds));
    const int soundFrames = work.getNumSamples() / blockSize * blockSize;
    f.soundNs.push_back (timePass (instance, work, blockSize) * 1.0e9 / soundFrames);
    load (work, nullptr, framesIn (silenceSeconds));
    const int silenceFrames = work.getNumSamples() / blockSize * blockSize;
    f.silenceNs.push_back (timePass (instance, work, blockSize) * 1.0e9 / silenceFrames);

    load (work, &material, framesIn (blockTimingSeconds));
    const auto blocks = timeEachBlock (instance, work, blockSize);
    double total = 0.0;
    for (auto t : blocks)
        total += t;
    f.meanBlockUs.push_back (total * 1.0e6 / std::max ((double) blocks.size(), 1.0));
    f.p99BlockUs.push_back (benchmaterial::percentile (blocks, percentileShown) * 1.0e6);
}

// ns per frame per instance with `count` instances from `from` on, each on its own copy of the
// material, processed one after another in every block.
double runInstances (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances, size_t from, size_t count,
                     std::vector<juce::AudioBuffer<float>>& copies, const benchmaterial::Stereo& material)
{
    const juce::ScopedNoDenormals noDenormals;
    juce::MidiBuffer midi;
    const int frames = framesIn (instanceSeconds) / instanceBlock * instanceBlock;
    for (size_t i = from; i < from + count; ++i)
    {
        instances[i]->reset();
        load (copies[i], &material, frames);
    }
    // Warm-up through the first second, then the timed rest, in CPU time.
    const int warmFrames = framesIn (warmUpSeconds) / instanceBlock * instanceBlock;
    double start = 0.0;
    for (int first = 0; first < frames; first += instanceBlock)
    {
        if (first == warmFrames)
            start = benchtime::threadSeconds();
        for (size_t i = from; i < from + count; ++i)
            processBlockOf (*instances[i], copies[i], first, instanceBlock, midi);
    }
    const double seconds = benchtime::threadSeconds() - start;
    return seconds * 1.0e9 / (static_cast<double> (frames - warmFrames) * static_cast<double> (count));
}

// A lone instance against sixteen, each figure per instance; the memory the sixteen hold apart.
// The lone figure is the mean of each of the sixteen run alone: one instance alone runs only a few
// milliseconds, and where its memory happens to lie moved the figure by up to a tenth between runs.
void measureInstances (juce::LV2PluginFormat& format, Subject& s, const benchmaterial::Stereo& material)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    const auto before = heapInUse();
    for (int i = 0; i < instanceCount; ++i)
        if (auto instance = instantiate (format, s))
            instances.push_back (std::move (instance));
    if (instances.size() != (size_t) instanceCount)
        return;
    s.bytesPerInstance = (heapInUse() - before) / instanceCount;

    std::vector<juce::AudioBuffer<float>> copies ((size_t) instanceCount);
    for (int r = 0; r < repetitions; ++r)
    {
        double lone = 0.0;
        for (size_t i = 0; i < instances.size(); ++i)
            lone += runInstances (instances, i, 1, copies, material);
        s.loneNs.push_back (lone / static_cast<double> (instances.size()));
        s.manyNs.push_back (runInstances (instances, 0, instances.size(), copies, material));
    }
}

struct Direct
{
    std::map<int, double> soundNs, meanBlockUs, p99BlockUs; // by block size
    double floorNs = 0.0, megabytes = 0.0, paintMs = 0.0;
    bool ok = false;
};

// The product's own benchmark, unhosted: its mean over the same material at each block size, and the frame floor.
Direct runDirect (const juce::File& bench)
{
    Direct d;
    if (! bench.existsAsFile())
        return d;
    juce::ChildProcess child;
    const juce::StringArray args { bench.getFullPathName(), "--benchmark_format=json", "--benchmark_repetitions=" + juce::String (repetitions),
                                   "--benchmark_report_aggregates_only=true",
                                   "--benchmark_filter=processBlock/sound|frame_floor/block:" + juce::String (referenceBlock) + "|editor_paint" };
    if (! child.start (args, juce::ChildProcess::wantStdOut))
        return d;
    const auto json = juce::JSON::parse (child.readAllProcessOutput());
    const auto* runs = json["benchmarks"].getArray();
    if (runs == nullptr)
        return d;
    for (const auto& run : *runs)
    {
        if (run["aggregate_name"].toString() != "min")
            continue;
        const auto name = run["run_name"].toString();
        const int block = name.fromFirstOccurrenceOf ("block:", false, false).getIntValue();
        if (name.contains ("processBlock/sound"))
        {
            d.soundNs[block] = run["ns_per_frame"];
            d.meanBlockUs[block] = run["mean_block_us"];
            d.p99BlockUs[block] = run["p99_block_us"];
            d.megabytes = run["MB_held"];
            d.ok = d.soundNs.count (referenceBlock) > 0;
        }
        else if (name.contains ("frame_floor"))
        {
            d.floorNs = run["ns_per_frame"];
        }
        else if (name.contains ("editor_paint"))
        {
            d.paintMs = run["real_time"]; // reported in milliseconds
        }
    }
    return d;
}

double realtimeMultiple (double nsPerFrame) { return nsPerFrame > 0.0 ? 1.0e9 / (nsPerFrame * sampleRate) : 0.0; }

const char* verdict (bool met) { return met ? "met" : "NOT met"; }

const Goal* goalFor (const Subject& s)
{
    for (const auto& goal : goals)
        if (s.name == goal.product)
            return &goal;
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Our bundles and benchmarks where this build put them, beside the system's LV2 folder.
    const auto bin = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto lv2Folder = [&bin] (const juce::String& target) {
        return bin.getSiblingFile (target + "_artefacts").getChildFile (PELLORIC_BUILD_CONFIG).getChildFile ("LV2");
    };
    juce::FileSearchPath searchPath; // JUCE adds the system folders itself
    std::map<juce::String, juce::File> directBenches;
    for (const auto& goal : goals)
    {
        searchPath.add (lv2Folder (goal.product));
        directBenches[goal.product] = bin.getChildFile (juce::String (goal.product) + "-bench");
    }
    searchPath.add (juce::File (PELLORIC_WRAPPER_LV2_FOLDER));

    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (searchPath, false, false);

    std::vector<Subject> subjects;
    subjects.push_back ({ referenceName, referenceUri, Kind::reference, -1, {}, {}, {}, {}, 0.0 });
    subjects.push_back ({ wrapperName, wrapperUri, Kind::wrapper, -1, {}, {}, {}, {}, 0.0 });
    for (int index : { 2, 4, 1 })
    {
        const juce::String name (pelloric::config()[(size_t) index].name);
        subjects.push_back ({ name, lv2UriBase + name, Kind::product, index, {}, {}, {}, {}, 0.0 });
    }

    // Names on the command line narrow the run to those products (the reference and the wrapper always run).
    juce::StringArray only;
    for (int i = 1; i < argc; ++i)
        only.add (argv[i]);
    for (auto& s : subjects)
        if (s.kind != Kind::product || only.isEmpty() || only.contains (s.name))
            s.instance = instantiate (format, s);
    if (subjects[0].instance == nullptr)
    {
        std::printf ("the reference did not load; is dragonfly-reverb-lv2 installed?\n");
        return 1;
    }
    auto& wrapper = subjects[1];

    const auto material = benchmaterial::makeMaterial();
    juce::AudioBuffer<float> work;
    std::printf ("stereo, %.0f Hz, CPU time of this thread, blocks of %d to %d samples (prepared for %d), at each: %.0f s of material then %.0f s of "
                 "silence, each block timed alone over %.0f s for the percentile; best of %d rotations; load average %s\n\n",
                 sampleRate, blockSizes[0], largestBlock, largestBlock, soundSeconds, silenceSeconds, blockTimingSeconds, repetitions,
                 loadAverage().c_str());

    for (int r = 0; r < repetitions; ++r)
        for (int blockSize : blockSizes)
            for (auto& s : subjects)
                if (s.instance != nullptr)
                    measureAtSize (s, material, work, blockSize);

    bool allMet = true;
    std::printf ("%-6s %-16s %10s %10s %9s %12s %12s %9s %9s %9s %7s %8s\n", "block", "hosted LV2", "ns/frame", "x realtime",
                 "ratio", "p99 block us", "silence ns/f", "ratio", "own ratio", "p99/mean", "goal", "verdict");
    for (int blockSize : blockSizes)
    {
        const double reference = best (subjects[0].bySize[blockSize].soundNs);
        const double wrapperNs = wrapper.instance != nullptr ? best (wrapper.bySize[blockSize].soundNs) : 0.0;
        const bool judged = blockSize >= smallestJudgedBlock;
        for (auto& s : subjects)
        {
            if (s.instance == nullptr)
                continue;
            const auto& f = s.bySize[blockSize];
            const double ns = best (f.soundNs), silence = best (f.silenceNs);
            const double ratio = ns / reference, silenceRatio = silence / reference;
            const double p99OverMean = best (f.p99BlockUs) / std::max (best (f.meanBlockUs), 1.0e-9);
            std::printf ("%-6d %-16s %10.1f %10.0f %9.3f %12.2f %12.1f %9.3f", blockSize, s.name.toRawUTF8(), ns,
                         realtimeMultiple (ns), ratio, best (f.p99BlockUs), silence, silenceRatio);
            const auto* goal = goalFor (s);
            if (goal == nullptr)
            {
                std::printf ("\n");
                continue;
            }
            // What is left once the wrapper's and the host's own cost is taken away.
            std::printf (" %9.3f %9.2f", (ns - wrapperNs) / reference, p99OverMean);
            if (! judged)
            {
                std::printf (" %7.2f %8s\n", goal->ratio, "shown");
                continue;
            }
            bool met = ratio <= goal->ratio && silenceRatio <= goal->ratio;
            if (blockSize == smallestJudgedBlock)
                met = met && p99OverMean <= p99Goal;
            allMet = allMet && met;
            std::printf (" %7.2f %8s\n", goal->ratio, verdict (met));
        }
    }
    std::printf ("(ratio: to %s at the same size, sound and silence after it; own ratio: less the %s's cost; "
                 "p99/mean: at %d samples within %.0fx)\n",
                 referenceName.toRawUTF8(), wrapperName.toRawUTF8(), smallestJudgedBlock, p99Goal);

    std::printf ("\n%-22s %10s %10s %9s %12s %15s %9s %14s %11s %8s\n", "direct, processBlock", "ns/frame", "x realtime", "ratio",
                 "p99 block us", "frame floor ns/f", "MB held", "editor paint ms", "32/512", "verdict");
    const double reference512 = best (subjects[0].bySize[referenceBlock].soundNs);
    std::map<juce::String, Direct> directs;
    for (const auto& goal : goals)
    {
        if (! only.isEmpty() && ! only.contains (goal.product))
            continue;
        const auto bench = directBenches.find (goal.product);
        const auto d = bench == directBenches.end() ? Direct {} : runDirect (bench->second);
        directs[goal.product] = d;
        if (! d.ok)
        {
            std::printf ("%-22s no direct figure (benchmark binary missing)\n", goal.product);
            allMet = false;
            continue;
        }
        const double ns = d.soundNs.at (referenceBlock);
        const auto small = d.soundNs.find (smallestJudgedBlock);
        const double growth = small != d.soundNs.end() ? small->second / ns : 0.0;
        const bool met = growth > 0.0 && growth <= directGoal;
        allMet = allMet && met;
        std::printf ("%-22s %10.1f %10.0f %9.3f %12.1f %15.1f %9.2f %14s %11.3f %8s\n", goal.product, ns, realtimeMultiple (ns),
                     ns / reference512, d.p99BlockUs.at (referenceBlock), d.floorNs, d.megabytes,
                     d.paintMs > 0.0 ? juce::String (d.paintMs, 2).toRawUTF8() : "no display", growth, verdict (met));
    }
    std::printf ("(at %d-sample blocks; 32/512: cost per frame at %d-sample blocks against %d, goal <= %.2f)\n", referenceBlock,
                 smallestJudgedBlock, referenceBlock, directGoal);
    std::printf ("\n%-22s", "direct ns/frame");
    for (int blockSize : blockSizes)
        std::printf (" %8d", blockSize);
    std::printf ("\n");
    for (const auto& [product, d] : directs)
    {
        std::printf ("%-22s", product.toRawUTF8());
        for (int blockSize : blockSizes)
            std::printf (" %8.1f", d.soundNs.count (blockSize) > 0 ? d.soundNs.at (blockSize) : 0.0);
        std::printf ("\n");
    }

    // One instance's blocks run alone; the instances then make room for the sixteen.
    for (auto& s : subjects)
        s.instance.reset();
    for (auto& s : subjects)
        if (s.kind != Kind::product || only.isEmpty() || only.contains (s.name))
            measureInstances (format, s, material);

    std::printf ("\n%d instances, %d-sample blocks, one after another in every block, each on its own copy of the material\n",
                 instanceCount, instanceBlock);
    std::printf ("%-22s %12s %16s %9s %10s %13s %7s %8s\n", "hosted LV2", "lone ns/f", "per instance ns/f", "ratio", "own ratio",
                 "MB/instance", "goal", "verdict");
    // What the wrapper and the host cost per instance, lone and among sixteen, for the own ratio.
    double wrapperLone = 0.0, wrapperMany = 0.0;
    for (const auto& s : subjects)
        if (s.kind == Kind::wrapper && ! s.loneNs.empty())
        {
            wrapperLone = best (s.loneNs);
            wrapperMany = best (s.manyNs);
        }
    for (const auto& s : subjects)
    {
        if (s.loneNs.empty())
            continue;
        const double lone = best (s.loneNs), many = best (s.manyNs);
        std::printf ("%-22s %12.1f %16.1f %9.3f", s.name.toRawUTF8(), lone, many, many / lone);
        if (s.kind == Kind::wrapper)
            std::printf (" %10s", "");
        else
            std::printf (" %10.3f", (many - wrapperMany) / std::max (lone - wrapperLone, 1.0e-9));
        std::printf (" %13.2f", s.bytesPerInstance / bytesPerMegabyte);
        if (s.kind == Kind::product)
        {
            const bool met = many / lone <= instanceGoal;
            allMet = allMet && met;
            std::printf (" %7.2f %8s", instanceGoal, verdict (met));
        }
        std::printf ("\n");
    }
    std::printf ("(lone: the mean of each of the %d run alone; own ratio: each figure less the %s's at the same count)\n",
                 instanceCount, wrapperName.toRawUTF8());

    std::printf ("\nevery goal: %s (load average %s at the end)\n", allMet ? "met" : "NOT met", loadAverage().c_str());
    return allMet ? 0 : 2;
}
