#include "PluginProcessor.h"

#include "SettingsText.h"
#include "products/Product.h"

#include <cmath>

namespace
{
const juce::Identifier programAttribute { "program" };

int clampProgram (int index) { return juce::jlimit (0, PelloricProcessor::numFactoryPrograms - 1, index); }

// The host state block: magic, little-endian text length, text.
constexpr int stateLengthOffset = 4;
constexpr int stateTextOffset = 8;

// A block whose text JUCE's XML reader cannot be trusted with is refused before it is read.
// Blocks with no text are left to the framework's own checks.
bool holdsWellFormedText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= stateTextOffset)
        return true;
    const auto* bytes = static_cast<const char*> (data);
    const auto stored = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + stateLengthOffset));
    if (stored <= 0)
        return true;
    return pelloric::isReadableSettingsText (bytes + stateTextOffset, (std::size_t) std::min (stored, sizeInBytes - stateTextOffset));
}

// An XML attribute given twice (JUCE's reader takes it) leaves a node with two properties of one
// name; restored, the next save would lose a parameter.
bool repeatsAProperty (const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        for (int j = 0; j < i; ++j)
            if (tree.getPropertyName (i) == tree.getPropertyName (j))
                return true;
    for (const auto& child : tree)
        if (repeatsAProperty (child))
            return true;
    return false;
}
} // namespace

int PelloricProcessor::getNumPrograms() { return numFactoryPrograms; }

int PelloricProcessor::getCurrentProgram() { return currentProgram; }

void PelloricProcessor::setCurrentProgram (int index)
{
    currentProgram = clampProgram (index);
    applyPreset (currentProgram);
}

const juce::String PelloricProcessor::getProgramName (int index)
{
    return pelloric::productRow().presetNames[(size_t) clampProgram (index)];
}

void PelloricProcessor::changeProgramName (int, const juce::String&) {}

void PelloricProcessor::applyPreset (int index)
{
    const auto& values = pelloric::Product::presetValues[(size_t) index];
    for (int k = 1; k <= numParameters; ++k)
        if (auto* parameter = apvts.getParameter ("p" + juce::String (k)))
            parameter->setValueNotifyingHost (values[(size_t) k - 1]);

    parametersJumped.store (true);
}

void PelloricProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (programAttribute, currentProgram, nullptr);
    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PelloricProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that is not a well-formed state block is ignored and changes nothing.
    if (data == nullptr || ! holdsWellFormedText (data, sizeInBytes))
        return;
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    if (! replaceStateFrom (tree))
        return;
    currentProgram = static_cast<int> (tree.getProperty (programAttribute, 0));
}

bool PelloricProcessor::replaceStateFrom (juce::ValueTree tree)
{
    if (repeatsAProperty (tree))
        return false;

    // A "value" reading as not-a-number ("nan") would survive the clamping and reach the engine:
    // such settings are refused whole.
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (const auto child = tree.getChildWithProperty ("id", withId->getParameterID());
                child.hasProperty ("value") && std::isnan (static_cast<float> (child.getProperty ("value"))))
                return false;

    // A parameter the stored settings do not mention keeps its value: give it a child first,
    // or the tree would reset it to its default.
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! tree.getChildWithProperty ("id", withId->getParameterID()).isValid())
                tree.appendChild (juce::ValueTree ("PARAM", { { "id", withId->getParameterID() },
                                                              { "value", withId->convertFrom0to1 (withId->getValue()) } }),
                                  nullptr);

    // The tree becomes the live state; each parameter then takes its child's value,
    // the default where "value" is missing, clamped into range.
    apvts.replaceState (tree);
    return true;
}
