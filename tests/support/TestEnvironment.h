#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace test
{
// HOME moves to a fresh temporary folder (below TMPDIR, else /tmp) for the life of the test
// program, so user presets never touch the real one. When no such folder can be made the program
// stops: the preset tests clear the user preset folders they find.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/pelloric-test-home-XXXXXX";
        const char* made = ::mkdtemp (pattern.data());
        if (made == nullptr || ::setenv ("HOME", made, 1) != 0)
        {
            std::fprintf (stderr, "cannot make a temporary HOME (%s): %s; stopping before any test touches the real one\n",
                          pattern.c_str(), std::strerror (errno));
            std::exit (EXIT_FAILURE);
        }
        folder = juce::File (made);
    }
    ~TemporaryHome() { folder.deleteRecursively(); }

private:
    juce::File folder;
};
} // namespace test
