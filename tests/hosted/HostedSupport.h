#pragma once

#include "HostedBuilds.h" // generated: where the build put each product's bundles and renderer
#include "ProductTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace hosted
{
enum class Format
{
    vst3,
    lv2
};

// One built plug-in as a host sees it: a product in one format.
struct Target
{
    const BuiltProduct* product;
    Format format;

    const pelloric::ProductConfig& row() const { return pelloric::config()[(size_t) product->index]; }
    std::string label() const; // "quendle_VST3", usable as a test name
};

std::vector<Target> allTargets();
std::vector<Target> targetsIn (Format);

constexpr double defaultSampleRate = 48000.0;
constexpr int defaultBlockSize = 512;
constexpr int numProductParameters = 3;
constexpr int numFactoryPrograms = 8;
// Room for a name or value text; hosts ask for at most this much.
constexpr int textLength = 1024;
// The output stage keeps every finite sample below this magnitude.
constexpr float outputCeiling = 0.92f;

// Loads the built bundle through the host's format manager; fails the test when it cannot.
std::unique_ptr<juce::AudioPluginInstance> load (const Target&,
                                                 double sampleRate = defaultSampleRate,
                                                 int blockSize = defaultBlockSize);

bool setLayout (juce::AudioPluginInstance&, const juce::AudioChannelSet&);

// The plug-in's own parameters in host order, without the controls a format adds (bypass, program).
std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance&);
void setParameter (juce::AudioProcessorParameter&, float value);

// The host program index of the factory program with this name, or -1. LV2 hosts list presets in
// no fixed order, so tests find them by name.
int programNamed (juce::AudioPluginInstance&, const juce::String& name);

// The plug-in's own settings as the host stores them, unwrapped from the format's state.
// Read back from the stored state because a host's parameter cache need not follow changes the
// plug-in makes itself (JUCE's VST3 host ignores them until a gesture).
std::unique_ptr<juce::XmlElement> storedPluginState (juce::AudioPluginInstance&, Format);
std::array<float, numProductParameters> storedParameterValues (juce::AudioPluginInstance&, Format);
// A host state like `hostState` whose plug-in block is `block`.
juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, Format, const juce::MemoryBlock& block);

// Noise bursts, a sine and silence: exercises the effect's attack, body and tail.
juce::AudioBuffer<float> testSignal (int channels, int samples, double sampleRate, unsigned seed);

// Uniform noise within +-level, the same for the same seed.
juce::AudioBuffer<float> noise (int channels, int samples, float level, unsigned seed);

// Runs `audio` through the instance in place, block by block (the last block may be short).
void processInBlocks (juce::AudioPluginInstance&, juce::AudioBuffer<float>& audio, int blockSize);

// One block of silence: lets a format deliver pending parameter messages both ways.
void settle (juce::AudioPluginInstance&);

juce::MemoryBlock stateOf (juce::AudioPluginInstance&);
void restore (juce::AudioPluginInstance&, const juce::MemoryBlock&);

// Empty when every sample is finite, below the ceiling and not subnormal; else the first offender.
std::string outputProblem (const juce::AudioBuffer<float>&);

// Index of the first sample where the buffers differ, or -1 when they are identical.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// How a program run by runProgram ended, and what it printed (stdout and stderr together).
struct ProgramRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // when it exited
    int signal = 0;    // when a signal ended it
    std::string output;

    bool succeeded() const { return started && ! timedOut && signal == 0 && exitCode == 0; }
    std::string describe() const; // "exit 0", "killed by signal 11", ... then the output
};

// Runs a program to its end, or kills it once `timeoutMs` has passed. The output goes through
// `logFile`, so a chatty program cannot block on a full pipe.
ProgramRun runProgram (const juce::StringArray& args, const juce::File& logFile, int timeoutMs);
} // namespace hosted

// Lets gtest name parametrised cases after the target.
struct TargetName
{
    std::string operator() (const testing::TestParamInfo<hosted::Target>& info) const { return info.param.label(); }
};
