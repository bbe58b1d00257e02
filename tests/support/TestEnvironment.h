#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace test
{
// HOME moves to a fresh temporary folder for the life of the test program, so user presets
// never touch the real one.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        char pattern[] = "/tmp/pelloric-test-home-XXXXXX";
        if (const char* made = ::mkdtemp (pattern))
        {
            folder = juce::File (made);
            ::setenv ("HOME", made, 1);
        }
    }
    ~TemporaryHome() { folder.deleteRecursively(); }

private:
    juce::File folder;
};
} // namespace test
