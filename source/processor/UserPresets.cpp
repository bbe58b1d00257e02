#include "PluginProcessor.h"
#include "SettingsText.h"

#include <algorithm>
#include <cstring>

namespace
{
const juce::Identifier userPresetNameAttribute { "userPresetName" };
const juce::String presetExtension { ".xml" };

// The file a preset name points to; the name's illegal characters are dropped, so it can never
// leave the folder.
juce::File presetFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (juce::File::createLegalFileName (name) + presetExtension);
}
} // namespace

juce::File PelloricProcessor::getUserPresetDirectory() const
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quorvane Audio")
        .getChildFile ("Pelloric")
        .getChildFile ("User Presets")
        .getChildFile (juce::File::createLegalFileName (getName()));
}

std::vector<juce::String> PelloricProcessor::getUserPresetNames() const
{
    const auto folder = getUserPresetDirectory();
    std::vector<juce::String> names;
    if (! folder.isDirectory())
        return names;

    // Matched here rather than by wildcard, so ".XML" counts on case-sensitive file systems too.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileName().endsWithIgnoreCase (presetExtension))
            names.push_back (file.getFileNameWithoutExtension());

    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
               { return a.compareNatural (b, false) < 0; });
    return names;
}

bool PelloricProcessor::loadUserPreset (const juce::String& name)
{
    const auto file = presetFile (getUserPresetDirectory(), name);
    if (! file.existsAsFile())
        return false;

    // Text JUCE's XML reader cannot be trusted with is refused before it is read. Its length is
    // counted in bytes: JUCE's own count decodes the text and misjudges a broken last sequence.
    const auto text = file.loadFileAsString();
    if (! pelloric::isReadableSettingsText (text.toRawUTF8(), std::strlen (text.toRawUTF8())))
        return false;
    const auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return false;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return false;

    if (! replaceStateFrom (tree))
        return false;
    parametersJumped.store (true);
    return true;
}

bool PelloricProcessor::saveUserPreset (const juce::String& typedName)
{
    const auto name = typedName.trim();
    // A name made only of characters a file name cannot hold would write a nameless hidden file.
    if (name.isEmpty() || juce::File::createLegalFileName (name).isEmpty())
        return false;

    const auto folder = getUserPresetDirectory();
    if (! folder.createDirectory().wasOk())
        return false;

    auto state = stateToSave();
    state.setProperty (userPresetNameAttribute, name, nullptr);
    const auto xml = state.createXml();
    if (xml == nullptr)
        return false;
    const auto text = xml->toString().removeCharacters ("\r");

    const auto target = presetFile (folder, name);
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
