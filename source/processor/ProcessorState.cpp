#include "PluginProcessor.h"

#include "SettingsText.h"
#include "products/Product.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
const juce::Identifier programAttribute { "program" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };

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

std::optional<int> programOf (const juce::ValueTree& tree)
{
    constexpr int absentProgram = 0;
    if (! tree.hasProperty (programAttribute))
        return absentProgram;
    return pelloric::readSettingsProgram (tree.getProperty (programAttribute).toString().toStdString());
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

juce::ValueTree PelloricProcessor::stateToSave()
{
    auto state = apvts.copyState();
    for (int i = 0; i < numParameters; ++i)
        if (! std::isfinite (rawParameters[(size_t) i]->load()))
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (getParameters()[i]))
                state.getChildWithProperty (idAttribute, parameter->getParameterID())
                    .setProperty (valueAttribute, lastUsableValues[(size_t) i].load (std::memory_order_relaxed), nullptr);
    return state;
}

void PelloricProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = stateToSave();
    state.setProperty (programAttribute, currentProgram, nullptr);
    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PelloricProcessor::setStateInformation (const void* data, int sizeInBytes) { restoreState (data, sizeInBytes); }

bool PelloricProcessor::restoreState (const void* data, int sizeInBytes)
{
    // Anything that is not a well-formed state block is ignored and changes nothing.
    if (data == nullptr || ! holdsWellFormedText (data, sizeInBytes))
        return false;
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return false;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return false;

    // Checked before anything changes: a program beyond int is refused, not wrapped.
    const auto program = programOf (tree);
    if (! program || ! replaceStateFrom (tree))
        return false;
    currentProgram = *program;
    return true;
}

bool PelloricProcessor::replaceStateFrom (juce::ValueTree tree)
{
    if (repeatsAProperty (tree))
        return false;

    // The parameter tree binds a parameter to any child carrying its id, the last one winning,
    // and reads "value" loosely ("nan", "inf", "1e400", "0.5junk"). A second child for one
    // parameter, or a value that is not a finite number, refuses the settings whole.
    std::vector<juce::String> claimed;
    for (const auto& child : tree)
    {
        const auto id = child.getProperty (idAttribute).toString();
        if (apvts.getParameter (id) == nullptr)
            continue;
        if (std::find (claimed.begin(), claimed.end(), id) != claimed.end())
            return false;
        claimed.push_back (id);
        if (child.hasProperty (valueAttribute)
            && ! pelloric::readSettingsValue (child.getProperty (valueAttribute).toString().toStdString()))
            return false;
    }

    // A parameter the stored settings do not mention keeps its value: give it a child first,
    // or the tree would reset it to its default.
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! tree.getChildWithProperty (idAttribute, withId->getParameterID()).isValid())
                tree.appendChild (juce::ValueTree ("PARAM", { { idAttribute, withId->getParameterID() },
                                                              { valueAttribute, withId->convertFrom0to1 (withId->getValue()) } }),
                                  nullptr);

    // The tree becomes the live state; each parameter then takes its child's value,
    // the default where "value" is missing, clamped into range.
    apvts.replaceState (tree);
    return true;
}
