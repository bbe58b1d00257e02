// Any bytes a host might hand back as saved settings.

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr char magic[] = { 'V', 'C', '2', '!' };
constexpr std::size_t lengthOffset = 4;
constexpr std::size_t textOffset = 8;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    PelloricProcessor p;
    fuzz::setBaseline (p);
    const auto before = fuzz::settingsOf (p);
    p.setStateInformation (data, (int) size);
    const auto after = fuzz::settingsOf (p);

    // Only a block holding an XML element may change anything: the magic, a positive length, then
    // that many bytes of text (or as many as there are).
    bool wellFormed = false;
    if (size > textOffset && std::memcmp (data, magic, sizeof (magic)) == 0)
    {
        const auto stored = (int) juce::ByteOrder::littleEndianInt (data + lengthOffset);
        const auto available = (int) std::min<std::size_t> ((std::size_t) std::max (stored, 0), size - textOffset);
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + textOffset), available);
        wellFormed = stored > 0 && fuzz::readXml (text) != nullptr;
    }
    fuzz::check (wellFormed || after == before, "a rejected state left the settings as they were");
    fuzz::check (fuzz::valuesInRange (after), "every parameter stays within 0..1");

    // Whatever was taken in saves, restores into a fresh instance and saves again identically.
    juce::MemoryBlock saved, savedAgain;
    p.getStateInformation (saved);
    PelloricProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    fresh.getStateInformation (savedAgain);
    fuzz::check (saved == savedAgain, "save, restore and save again is byte-identical");

    fuzz::check (fuzz::processesSoundly (p), "the restored processor renders finite audio under the ceiling");
    return 0;
}
