// Runs a fuzz target over every file of the given corpus folders: the ordinary tests' replay of
// what fuzzing found. A violated property aborts, which fails the test.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <iostream>

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t);

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);
    int replayed = 0;
    for (int i = 1; i < argc; ++i)
    {
        auto files = juce::File (juce::String::fromUTF8 (argv[i])).findChildFiles (juce::File::findFiles, false);
        files.sort();
        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            if (! file.loadFileAsData (bytes))
            {
                std::cerr << "cannot read " << file.getFullPathName() << "\n";
                return 1;
            }
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }
    std::cout << "replayed " << replayed << " inputs\n";
    return replayed > 0 ? 0 : 1;
}
