#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test runs with a message manager (the parameter tree starts a timer) and with HOME in a
// fresh temporary folder, so user presets never touch the real one.
int main (int argc, char** argv)
{
    char homeTemplate[] = "/tmp/pelloric-test-home-XXXXXX";
    if (const char* home = ::mkdtemp (homeTemplate))
        ::setenv ("HOME", home, 1);

    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    juce::File (homeTemplate).deleteRecursively();
    return result;
}
