#include "TestSupport.h"

// Settings that hosts and users already hold, saved by release 2.1.1 (built on JUCE 7): a later
// build must read them back to the same values and program.
namespace
{
juce::File storedFile (const juce::String& kind, const juce::String& extension)
{
    return juce::File (PELLORIC_STORED_SETTINGS_DIR).getChildFile (juce::String (test::expectedProduct().name) + "-" + kind + "-2.1.1" + extension);
}

// Factory preset `program` with one knob moved, as the files were saved.
std::array<float, 3> presetWith (int program, int knob, float value)
{
    auto values = pelloric::Product::presetValues[(size_t) program];
    values[(size_t) knob - 1] = value;
    return values;
}
} // namespace

TEST (StoredSettings, HostStateFromTheLastReleaseRestores)
{
    juce::MemoryBlock block;
    ASSERT_TRUE (storedFile ("state", ".bin").loadFileAsData (block));

    PelloricProcessor processor;
    test::restore (processor, block);
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (test::parameterValues (processor), presetWith (5, 2, 0.3141f));

    // Saved again, it restores to the same settings in a fresh instance.
    PelloricProcessor again;
    test::restore (again, test::stateOf (processor));
    EXPECT_EQ (again.getCurrentProgram(), 5);
    EXPECT_EQ (test::parameterValues (again), presetWith (5, 2, 0.3141f));
}

TEST (StoredSettings, UserPresetFromTheLastReleaseListsAndLoads)
{
    PelloricProcessor processor;
    const auto folder = processor.getUserPresetDirectory();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (storedFile ("user-preset", ".xml").copyFileTo (folder.getChildFile ("old session.xml")));

    EXPECT_EQ (processor.getUserPresetNames(), std::vector<juce::String> { "old session" });
    ASSERT_TRUE (processor.loadUserPreset ("old session"));
    EXPECT_EQ (test::parameterValues (processor), presetWith (6, 1, 0.271f));
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    folder.deleteRecursively();
}
