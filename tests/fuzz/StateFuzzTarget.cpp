// Any bytes a host might hand back as saved settings.

#include "FuzzSupport.h"

#include "SettingsText.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr char magic[] = { 'V', 'C', '2', '!' };
constexpr std::size_t lengthOffset = 4;
constexpr std::size_t textOffset = 8;

// The program a usable state restores; nothing when it holds none that fits an int.
std::optional<int> programIn (const juce::XmlElement& root)
{
    if (! root.hasAttribute ("program"))
        return 0;
    return pelloric::readSettingsProgram (root.getStringAttribute ("program").toStdString());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = fuzz::processor();
    fuzz::resetToBaseline (p);
    const auto before = fuzz::settingsOf (p);
    const auto treeBefore = p.apvts.copyState();
    const bool restored = p.restoreState (data, (int) size);
    const auto after = fuzz::settingsOf (p);

    // Only a block holding usable settings may change anything: the magic, a positive length,
    // then that many bytes of text (or as many as there are) holding them.
    std::optional<int> program;
    if (size > textOffset && std::memcmp (data, magic, sizeof (magic)) == 0)
    {
        const auto stored = (int) juce::ByteOrder::littleEndianInt (data + lengthOffset);
        const auto available = (int) std::min<std::size_t> ((std::size_t) std::max (stored, 0), size - textOffset);
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + textOffset), available);
        if (const auto xml = stored > 0 ? fuzz::readXml (text) : nullptr;
            xml != nullptr && juce::ValueTree::fromXml (*xml).isValid() && ! fuzz::repeatsAnAttribute (*xml) && fuzz::holdsUsableValues (*xml))
            program = programIn (*xml);
    }
    fuzz::check (restored == program.has_value(), "a state restores exactly when it holds usable settings and program");
    fuzz::check (restored || after == before, "a rejected state left the settings as they were");
    fuzz::check (restored || p.apvts.copyState().isEquivalentTo (treeBefore), "a rejected state left the tree as it was");
    fuzz::check (! restored || after.program == *program, "a restored state sets its program");
    fuzz::check (fuzz::valuesInRange (after), "every parameter stays within 0..1");

    // Whatever was taken in saves, restores into another instance and saves again identically.
    juce::MemoryBlock saved, savedAgain;
    p.getStateInformation (saved);
    auto& other = fuzz::secondProcessor();
    fuzz::resetToBaseline (other);
    fuzz::check (other.restoreState (saved.getData(), (int) saved.getSize()), "a saved state restores");
    other.getStateInformation (savedAgain);
    fuzz::check (saved == savedAgain, "save, restore and save again is byte-identical");

    fuzz::check (fuzz::processesSoundly (p), "the restored processor renders finite audio under the ceiling");
    return 0;
}
