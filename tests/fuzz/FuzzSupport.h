#pragma once

#include "PluginProcessor.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Shared by the libFuzzer targets and the corpus replay that the ordinary tests run.
namespace fuzz
{
// A distinctive starting point, so a change by a rejected input cannot go unnoticed.
constexpr int baselineProgram = 3;
constexpr float baselineEdit = 0.123f;
constexpr int probeBlockSize = 64;
// Far below any host's rate: lines of a few thousand samples are cheap to clear for every input,
// and the algorithms run at any usable rate. The process targets run at real rates.
constexpr double probeSampleRate = 1000.0;
constexpr float outputCeiling = 0.92f;

// What must survive a rejected input exactly.
struct Settings
{
    std::array<float, PelloricProcessor::numParameters> values;
    int program;

    bool operator== (const Settings& o) const { return values == o.values && program == o.program; }
};

// JUCE with a message manager, and HOME in a fresh folder so user presets stay out of the real one.
// Stops the process when that folder cannot be made.
void initialise();

// The processors a target works with live as long as the process: building one costs far more
// than an input. Each is put back to the baseline before it is used again.
PelloricProcessor& processor();
PelloricProcessor& secondProcessor();
// Settings, tree, program, layout and pending transition as a fresh processor set to the baseline
// has them; the engine is put back by the next prepareToPlay.
void resetToBaseline (PelloricProcessor&);

Settings settingsOf (PelloricProcessor&);
bool valuesInRange (const Settings&);
// True when every sample of the first `channels` channels is finite and under the ceiling.
bool soundOutput (const juce::AudioBuffer<float>&);
// One block of noise through the processor: finite and under the ceiling.
bool processesSoundly (PelloricProcessor&);

// The element in the text, or nothing when the text is not XML or not text JUCE's reader can be
// trusted with (broken UTF-8, a processing instruction inside the document).
std::unique_ptr<juce::XmlElement> readXml (const juce::String& text);

// True when an element of the tree gives one attribute twice: not well-formed XML.
bool repeatsAnAttribute (const juce::XmlElement&);

// True when the root's children, read as settings, are usable: no parameter id on two children,
// and every "value" of a child with a parameter id a finite number.
bool holdsUsableValues (const juce::XmlElement&);

// A failed property is a crash to the fuzzer and a failure to the replay.
inline void check (bool condition, const char* property)
{
    if (condition)
        return;
    std::fprintf (stderr, "property violated: %s\n", property);
    std::abort();
}
} // namespace fuzz
