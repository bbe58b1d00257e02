// Any bytes a host might hand back as saved settings.

#include "FuzzSupport.h"

#include <cstdint>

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

    // Only a block JUCE's own reader accepts may change anything.
    const bool wellFormed = juce::AudioProcessor::getXmlFromBinary (data, (int) size) != nullptr;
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
