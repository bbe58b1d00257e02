// Any bytes in a user preset file, as a user might copy one into the folder.

#include "FuzzSupport.h"

#include <cstdint>

namespace
{
const juce::String presetName { "fuzzed" };
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = fuzz::processor();
    fuzz::resetToBaseline (p);
    // The file is chosen once per process, on the first input, and every later input overwrites
    // it; folder creation is checked because the fuzzing HOME is a fresh folder that may not yet
    // hold the preset directory.
    static const auto file = [&p]
    {
        const auto folder = p.getUserPresetDirectory();
        fuzz::check (folder.createDirectory().wasOk(), "the user preset folder can be created");
        return folder.getChildFile (presetName + ".xml");
    }();
    {
        juce::FileOutputStream out (file);
        // An existing file is opened at its end, so rewinding and truncating keep a shorter input
        // from inheriting the tail of the previous one; an empty input skips the write and leaves
        // an empty file.
        fuzz::check (out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && (size == 0 || out.write (data, size)),
                     "the preset file can be written");
    }

    // Settings and tree are taken before the load so a rejected preset can be shown to have
    // changed nothing.
    const auto before = fuzz::settingsOf (p);
    const auto treeBefore = p.apvts.copyState();
    const bool loaded = p.loadUserPreset (presetName);
    const auto after = fuzz::settingsOf (p);

    // The expected outcome is worked out separately from the same bytes on disk, with the support
    // checks, and must agree with what loadUserPreset decided.
    const auto xml = fuzz::readXml (file.loadFileAsString());
    const bool loadable = xml != nullptr && juce::ValueTree::fromXml (*xml).isValid() && ! fuzz::repeatsAnAttribute (*xml)
                          && fuzz::holdsUsableValues (*xml);
    fuzz::check (loaded == loadable, "a preset loads exactly when it is well-formed UTF-8 XML JUCE reads as a value "
                                     "tree, with one child per parameter and finite numbers for values");
    fuzz::check (loaded || after == before, "a rejected preset left the settings as they were");
    fuzz::check (loaded || p.apvts.copyState().isEquivalentTo (treeBefore), "a rejected preset left the tree as it was");
    fuzz::check (after.program == before.program, "loading a preset keeps the program");
    // The reset to baseline clears any pending transition, so the flag is set here only if this
    // load asked for one.
    fuzz::check (loaded == p.parametersJumped.load(), "only a loaded preset asks for the transition");
    fuzz::check (fuzz::valuesInRange (after), "every parameter stays within 0..1");
    fuzz::check (fuzz::processesSoundly (p), "the processor renders finite audio under the ceiling");
    return 0;
}
