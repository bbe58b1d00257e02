#include "../support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    test::TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juce; // the parameter tree starts a timer
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
