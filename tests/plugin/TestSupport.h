/*
 * Shared helpers for the plugin tests. They provide each build's expected names and values, read
 * and set p1 to p3 through the processor's parameter tree, set bus layouts, and build, save and
 * restore host state blocks. stateOf and restore wrap getStateInformation and setStateInformation
 * so tests can compare whole blocks. stateBlock writes the same layout the processor saves and
 * lets the stored length be set freely to test bad headers.
 */
#pragma once

#include "PluginProcessor.h"
#include "products/Product.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace test
{
// What each build must show, written out independently of the product table.
struct ExpectedProduct
{
    const char* name;
    std::array<const char*, 3> parameterNames;
    std::array<float, 3> preset0;
    std::array<float, 3> preset3;
    const char* lastPresetName;
};

// Chosen by pelloric::productIndex. An index without expectations records a non-fatal test failure
// and returns an empty struct.
inline ExpectedProduct expectedProduct()
{
    switch (pelloric::productIndex)
    {
        case 2: return { "quendle", { "size", "shape", "mix" }, { 0.58f, 0.72f, 0.28f }, { 0.62f, 0.93f, 0.58f }, "room 0" };
        case 4: return { "ombrisk", { "absence", "contour", "mix" }, { 0.42f, 0.36f, 0.46f }, { 0.72f, 0.72f, 0.64f }, "event horizon" };
        case 1: return { "velloway", { "age", "fragments", "mix" }, { 0.56f, 0.18f, 0.34f }, { 0.45f, 0.73f, 0.58f }, "worn copy" };
        default: ADD_FAILURE() << "no expectations for this build"; return {};
    }
}

// Parameter ids are "p" followed by k, so k = 2 reads "p2".
inline float parameterValue (PelloricProcessor& p, int k) // k = 1..3
{
    return p.apvts.getRawParameterValue ("p" + juce::String (k))->load();
}

inline std::array<float, 3> parameterValues (PelloricProcessor& p)
{
    return { parameterValue (p, 1), parameterValue (p, 2), parameterValue (p, 3) };
}

inline void setParameter (PelloricProcessor& p, int k, float value)
{
    // The value goes through setValueNotifyingHost, the same path a host uses.
    p.apvts.getParameter ("p" + juce::String (k))->setValueNotifyingHost (value);
}

// Puts the same channel set on one input bus and one output bus. The result is false when the
// processor refuses the layout.
inline bool setLayout (PelloricProcessor& p, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return p.setBusesLayout (layout);
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, dist (rng));
}

inline juce::MemoryBlock stateOf (PelloricProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A host state block around arbitrary text, with the stored length given separately.
inline juce::MemoryBlock stateBlock (const juce::String& xmlText, int storedLength)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // MemoryOutputStream writes ints little-endian, matching what xmlTextOf and the processor
    // read.
    out.writeInt (0x21324356);
    // Written as given, so tests can store zero, negative or overlong lengths.
    out.writeInt (storedLength);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    // The trailing zero is not counted in the stored length, matching the size-minus-9 rule of
    // saved blocks.
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock stateBlock (const juce::String& xmlText)
{
    // The length is in UTF-8 bytes, not characters, so text with multibyte characters still gets a
    // correct header.
    return stateBlock (xmlText, (int) xmlText.getNumBytesAsUTF8());
}

inline void restore (PelloricProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace test
