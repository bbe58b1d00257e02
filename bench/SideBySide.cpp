// The three products beside Dragonfly Room Reverb, each loaded as an LV2 plug-in through JUCE's
// LV2 hosting in this one process and fed the same material in the same blocks. The direct
// (unhosted) figures come from each product's own benchmark, run as a child process.
#include "BenchMaterial.h"
#include "ProductTable.h"
#include "ProductTraits.h"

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
using benchmaterial::blockSize;
using benchmaterial::sampleRate;

constexpr int numChannels = 2;
constexpr double warmUpSeconds = 2.0;     // past the first blocks' one-off work
constexpr double silenceSeconds = 60.0;   // after the sound: the tails decay into it
constexpr int repetitions = 3;            // rotated between subjects; the median is reported
constexpr double percentileShown = 0.99;
const juce::String referenceUri = "urn:dragonfly:room";
const juce::String referenceName = "Dragonfly Room";
const juce::String lv2UriBase = "https://quorvane.audio/plugins/pelloric/";

struct Goal
{
    const char* product;
    double ratio; // highest cost allowed, as a share of the reference's
};
constexpr Goal goals[] { { "quendle", 0.20 }, { "ombrisk", 0.15 }, { "velloway", 0.10 } };

struct Subject
{
    juce::String name, uri;
    int productIndex; // row of the product table, -1 for the reference
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double bytesHeld = 0.0;
    std::vector<double> soundMeans, soundP99, silenceMeans, silenceP99; // per repetition
};

struct Pass
{
    double meanNsPerFrame, p99BlockMicros;
};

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

double heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd);
}

// Times every block of `blocks` through the instance; silence when `material` is null.
Pass run (juce::AudioPluginInstance& instance, const benchmaterial::Stereo* material, int blocks)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> seconds;
    seconds.reserve ((size_t) blocks);
    // As a host's audio thread runs: denormals flushed for every plug-in alike.
    const juce::ScopedNoDenormals noDenormals;
    int frame = 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (material != nullptr)
        {
            if (frame + blockSize > material->frames())
                frame = 0;
            buffer.copyFrom (0, 0, material->left.data() + frame, blockSize);
            buffer.copyFrom (1, 0, material->right.data() + frame, blockSize);
            frame += blockSize;
        }
        else
        {
            buffer.clear();
        }
        const auto start = std::chrono::steady_clock::now();
        instance.processBlock (buffer, midi);
        const auto stop = std::chrono::steady_clock::now();
        seconds.push_back (std::chrono::duration<double> (stop - start).count());
    }
    double total = 0.0;
    for (auto s : seconds)
        total += s;
    return { total * 1.0e9 / (static_cast<double> (blocks) * blockSize),
             benchmaterial::percentile (seconds, percentileShown) * 1.0e6 };
}

int blocksIn (double seconds) { return static_cast<int> (seconds * sampleRate) / blockSize; }

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Loads and prepares one subject; prints why when it cannot.
bool load (juce::LV2PluginFormat& format, Subject& subject)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, subject.uri);
    if (found.isEmpty())
    {
        std::printf ("%s: no LV2 plug-in with URI %s on the search path\n", subject.name.toRawUTF8(), subject.uri.toRawUTF8());
        return false;
    }

    const auto before = heapInUse();
    juce::String error;
    subject.instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (subject.instance == nullptr)
    {
        std::printf ("%s: JUCE could not instantiate it: %s\n", subject.name.toRawUTF8(), error.toRawUTF8());
        return false;
    }

    auto& instance = *subject.instance;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! instance.setBusesLayout (layout))
        std::printf ("%s: stereo layout refused; running its own layout\n", subject.name.toRawUTF8());
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);

    if (subject.productIndex >= 0)
    {
        // Hosted parameters carry our display names; the format adds bypass and program controls.
        const auto& row = pelloric::config()[(size_t) subject.productIndex];
        const auto& preset = presetZero (subject.productIndex);
        int set = 0;
        for (auto* parameter : instance.getParameters())
            for (size_t j = 0; j < 3; ++j)
                if (parameter->getName (64).equalsIgnoreCase (row.parameterNames[j]))
                {
                    parameter->setValueNotifyingHost (preset[j]);
                    ++set;
                }
        if (set != 3)
            std::printf ("%s: found %d of its 3 parameters\n", subject.name.toRawUTF8(), set);
    }
    subject.bytesHeld = heapInUse() - before;
    return true;
}

struct Direct
{
    double soundNs = 0.0, soundP99 = 0.0, floorNs = 0.0, megabytes = 0.0, paintMs = 0.0;
    bool ok = false;
};

// The product's own benchmark, unhosted: its mean over the same material, and the frame floor.
Direct runDirect (const juce::File& bench)
{
    Direct d;
    if (! bench.existsAsFile())
        return d;
    juce::ChildProcess child;
    const juce::StringArray args { bench.getFullPathName(), "--benchmark_format=json", "--benchmark_repetitions=3",
                                   "--benchmark_report_aggregates_only=true",
                                   "--benchmark_filter=processBlock/sound|frame_floor|editor_paint" };
    if (! child.start (args, juce::ChildProcess::wantStdOut))
        return d;
    const auto json = juce::JSON::parse (child.readAllProcessOutput());
    for (const auto& run : *json["benchmarks"].getArray())
    {
        if (run["aggregate_name"].toString() != "median")
            continue;
        const auto name = run["run_name"].toString();
        if (name.contains ("processBlock/sound"))
        {
            d.soundNs = run["ns_per_frame"];
            d.soundP99 = run["p99_block_us"];
            d.megabytes = run["MB_held"];
            d.ok = true;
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
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Our bundles and benchmarks where this build put them, beside the system's LV2 folder.
    const auto bin = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    juce::FileSearchPath searchPath; // JUCE adds the system folders itself
    std::map<juce::String, juce::File> directBenches;
    for (const auto& goal : goals)
    {
        searchPath.add (bin.getSiblingFile (juce::String (goal.product) + "_artefacts").getChildFile (PELLORIC_BUILD_CONFIG).getChildFile ("LV2"));
        directBenches[goal.product] = bin.getChildFile (juce::String (goal.product) + "-bench");
    }

    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (searchPath, false, false);

    std::vector<Subject> subjects;
    subjects.push_back ({ referenceName, referenceUri, -1, {}, 0.0, {}, {}, {}, {} });
    for (int index : { 2, 4, 1 })
    {
        const juce::String name (pelloric::config()[(size_t) index].name);
        subjects.push_back ({ name, lv2UriBase + name, index, {}, 0.0, {}, {}, {}, {} });
    }

    // Names on the command line narrow the run to those products (the reference always runs).
    juce::StringArray only;
    for (int i = 1; i < argc; ++i)
        only.add (argv[i]);
    for (auto& s : subjects)
        if (s.productIndex < 0 || only.isEmpty() || only.contains (s.name))
            load (format, s);
    if (subjects[0].instance == nullptr)
    {
        std::printf ("the reference did not load; is dragonfly-reverb-lv2 installed?\n");
        return 1;
    }

    const auto material = benchmaterial::makeMaterial();
    const int soundBlocks = material.frames() / blockSize;
    std::printf ("stereo, %.0f Hz, %d-sample blocks, %.0f s of material then %.0f s of silence, "
                 "median of %d rotations\n\n",
                 sampleRate, blockSize, benchmaterial::materialSeconds, silenceSeconds, repetitions);

    for (int r = 0; r < repetitions; ++r)
        for (auto& s : subjects)
        {
            if (s.instance == nullptr)
                continue;
            s.instance->reset();
            run (*s.instance, &material, blocksIn (warmUpSeconds));
            const auto sound = run (*s.instance, &material, soundBlocks);
            const auto quiet = run (*s.instance, nullptr, blocksIn (silenceSeconds));
            s.soundMeans.push_back (sound.meanNsPerFrame);
            s.soundP99.push_back (sound.p99BlockMicros);
            s.silenceMeans.push_back (quiet.meanNsPerFrame);
            s.silenceP99.push_back (quiet.p99BlockMicros);
        }

    const double reference = median (subjects[0].soundMeans);
    std::printf ("%-22s %10s %10s %9s %12s %12s %13s %9s\n", "hosted LV2, processBlock", "ns/frame", "x realtime",
                 "ratio", "p99 block us", "silence ns/f", "silence p99us", "MB held");
    for (const auto& s : subjects)
    {
        if (s.instance == nullptr)
        {
            std::printf ("%-22s not loaded\n", s.name.toRawUTF8());
            continue;
        }
        const double ns = median (s.soundMeans);
        std::printf ("%-22s %10.1f %10.0f %9.3f %12.1f %12.1f %13.1f %9.2f\n", s.name.toRawUTF8(), ns,
                     realtimeMultiple (ns), ns / reference, median (s.soundP99), median (s.silenceMeans),
                     median (s.silenceP99), s.bytesHeld / (1024.0 * 1024.0));
    }

    std::printf ("\n%-22s %10s %10s %9s %12s %15s %9s %14s\n", "direct, processBlock", "ns/frame", "x realtime", "ratio",
                 "p99 block us", "frame floor ns/f", "MB held", "editor paint ms");
    bool allMet = true;
    for (const auto& goal : goals)
    {
        if (! only.isEmpty() && ! only.contains (goal.product))
            continue;
        const auto bench = directBenches.find (goal.product);
        const auto d = bench == directBenches.end() ? Direct {} : runDirect (bench->second);
        if (! d.ok)
        {
            std::printf ("%-22s no direct figure (benchmark binary missing)\n", goal.product);
            continue;
        }
        std::printf ("%-22s %10.1f %10.0f %9.3f %12.1f %15.1f %9.2f %14s\n", goal.product, d.soundNs, realtimeMultiple (d.soundNs),
                     d.soundNs / reference, d.soundP99, d.floorNs, d.megabytes,
                     d.paintMs > 0.0 ? juce::String (d.paintMs, 2).toRawUTF8() : "no display");
    }

    std::printf ("\ngoal, hosted cost as a share of %s:\n", referenceName.toRawUTF8());
    for (const auto& goal : goals)
        for (const auto& s : subjects)
            if (s.name == goal.product && s.instance != nullptr)
            {
                const double ratio = median (s.soundMeans) / reference;
                const bool met = ratio <= goal.ratio && median (s.silenceMeans) / reference <= goal.ratio;
                allMet = allMet && met;
                std::printf ("  %-9s %.3f (silence %.3f), goal <= %.2f: %s\n", goal.product, ratio,
                             median (s.silenceMeans) / reference, goal.ratio, met ? "met" : "NOT met");
            }

    for (auto& s : subjects)
        s.instance.reset();
    return allMet ? 0 : 2;
}
