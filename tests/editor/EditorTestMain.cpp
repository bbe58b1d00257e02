/*
 * Runs every editor test after setting up a temporary home and a bare X server, with JUCE's GUI
 * initialised until all tests have finished.
 */
#include "../support/BareXServer.h"
#include "../support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    test::TemporaryHome home;
    test::prepareBareXServer();
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
