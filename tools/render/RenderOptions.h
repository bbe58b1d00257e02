#pragma once

#include "AudioFiles.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

// What the renderer was asked to do, checked before any audio is touched.
struct RenderOptions
{
    struct ProgramChange
    {
        double seconds;
        int program;
    };

    std::vector<juce::File> inputs;
    bool demo = false;
    juce::File output;
    juce::File outputDirectory;
    OutputFormat format = OutputFormat::wav; // of --out's name, or --format with --out-dir
    int bits = 32;
    int jobs = 1;
    bool quiet = false;
    std::optional<int> preset;
    std::array<std::optional<float>, 3> parameters;
    int blockSize = 512;
    std::optional<double> tailSeconds;
    std::vector<ProgramChange> programChanges;
    juce::File stateIn, stateOut;
    juce::File events;
    bool listPresets = false;
    juce::File snapshot;
    int snapshotWidth = 1100, snapshotHeight = 825;
    std::optional<double> snapshotSeconds;
    juce::String userPreset, saveUserPreset;
    bool listUserPresets = false;
    bool help = false;

    bool rendersAudio() const { return demo || ! inputs.empty(); }
    size_t numRenders() const { return demo ? 1 : inputs.size(); }
};

// Thrown for any bad command line; the message is the one line the user sees.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Parses argv against the build's parameter and preset names.
RenderOptions parseRenderOptions (const juce::StringArray& args);

juce::String renderUsage();
