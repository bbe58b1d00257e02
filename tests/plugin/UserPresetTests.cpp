#include "TestSupport.h"

#include <limits>

namespace
{
// Each test starts from an empty user preset folder below the test HOME.
class UserPresets : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = processor.getUserPresetDirectory();
        folder.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory().deleteRecursively();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    void write (const juce::String& name, const juce::String& text) const
    {
        folder.createDirectory();
        ASSERT_TRUE (file (name).replaceWithText (text));
    }

    PelloricProcessor processor;
    juce::File folder;
};

std::vector<juce::String> names (std::initializer_list<const char*> list) { return { list.begin(), list.end() }; }

const char* const presetFileText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Pelloric userPresetName=\"x\">\n"
                                   "  <PARAM id=\"p1\" value=\"2\"/>\n  <PARAM id=\"p2\" value=\"0.25\"/>\n</Pelloric>\n";
} // namespace

TEST_F (UserPresets, FolderSitsBelowTheUserDataFolderPerProduct)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quorvane Audio/Pelloric/User Presets")
                              .getChildFile (test::expectedProduct().name);
    EXPECT_EQ (folder, expected);
    EXPECT_TRUE (folder.getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("HOME", "")));
}

TEST_F (UserPresets, NoFolderListsNothingAndTheFirstSaveCreatesIt)
{
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (processor.getUserPresetNames().empty());
    EXPECT_TRUE (processor.saveUserPreset ("first"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (processor.getUserPresetNames(), names ({ "first" }));
}

TEST_F (UserPresets, ListsXmlFilesInNaturalCaseInsensitiveOrder)
{
    for (const auto* name : { "preset 10.xml", "Preset 2.xml", "alpha.XML", "notes.txt", ".hidden.xml" })
        write (name, presetFileText);
    file ("old.xml").createDirectory();

    EXPECT_EQ (processor.getUserPresetNames(), names ({ ".hidden", "alpha", "Preset 2", "preset 10" }));
}

TEST_F (UserPresets, SavedFileHasTheExactTextFormat)
{
    processor.setCurrentProgram (0);
    test::setParameter (processor, 1, 0.25f);
    test::setParameter (processor, 2, 0.5f);
    test::setParameter (processor, 3, 0.75f);
    ASSERT_TRUE (processor.saveUserPreset ("  my preset  "));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("my preset.xml").loadFileAsData (bytes));
    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "\n"
                                  "<Pelloric userPresetName=\"my preset\">\n"
                                  "  <PARAM id=\"p1\" value=\"0.25\"/>\n"
                                  "  <PARAM id=\"p2\" value=\"0.5\"/>\n"
                                  "  <PARAM id=\"p3\" value=\"0.75\"/>\n"
                                  "</Pelloric>\n";
    EXPECT_EQ (bytes.toString(), expected);
    EXPECT_EQ (bytes.getSize(), (size_t) expected.getNumBytesAsUTF8()); // no byte-order mark
}

TEST_F (UserPresets, NamesAreTrimmedAndMadeLegalAndSavesReplace)
{
    ASSERT_TRUE (processor.saveUserPreset ("a/b:c"));
    EXPECT_TRUE (file ("abc.xml").existsAsFile());
    EXPECT_TRUE (file ("abc.xml").loadFileAsString().contains ("userPresetName=\"a/b:c\""));
    EXPECT_EQ (processor.getUserPresetNames(), names ({ "abc" }));

    test::setParameter (processor, 1, 0.1f);
    ASSERT_TRUE (processor.saveUserPreset ("abc"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary file left
    EXPECT_TRUE (file ("abc.xml").loadFileAsString().contains ("value=\"0.1"));

    for (const auto* blank : { "", "   ", "\t\n" })
        EXPECT_FALSE (processor.saveUserPreset (blank));
    // Nothing of a name survives as a file name: nothing to write.
    EXPECT_FALSE (processor.saveUserPreset ("///"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (UserPresets, LoadClampsFillsAndRequestsTheTransition)
{
    processor.prepareToPlay (48000.0, 512);
    processor.setCurrentProgram (3);
    processor.prepareToPlay (48000.0, 512); // clears the jump of the program change
    const auto p3Before = test::parameterValue (processor, 3);
    write ("x.xml", presetFileText);

    ASSERT_TRUE (processor.loadUserPreset ("x"));
    EXPECT_FLOAT_EQ (test::parameterValue (processor, 1), 1.0f);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, 2), 0.25f);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, 3), p3Before);
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_TRUE (processor.parametersJumped.load());
    EXPECT_EQ (processor.apvts.state.getProperty ("userPresetName").toString(), "x");
}

TEST_F (UserPresets, UnreadableOrMissingPresetsChangeNothing)
{
    write ("broken.xml", "this is not xml");
    write ("x#y.xml", presetFileText);
    file ("folder.xml").createDirectory();
    // Text ending in a byte that is not UTF-8: JUCE's XML reader runs past its end (AddressSanitizer sees it).
    const char notUtf8[] = "<Pelloric>\xff";
    ASSERT_TRUE (file ("not utf-8.xml").replaceWithData (notUtf8, sizeof (notUtf8) - 1));
    // An overlong form JUCE accepts; its reader then shortens the root's name on every save.
    const char overlong[] = "<P\xc1\x87><PARAM id=\"p1\" value=\"0.9\"/></P\xc1\x87>";
    ASSERT_TRUE (file ("overlong.xml").replaceWithData (overlong, sizeof (overlong) - 1));
    // Not a number survives the clamping; taken in, it would reach the engine.
    write ("not a number.xml", "<Pelloric><PARAM id=\"p1\" value=\"0.9\"/><PARAM id=\"p3\" value=\"NaN\"/></Pelloric>");
    // Not well-formed XML, though JUCE reads it; taken in, the next save would lose p1.
    write ("repeated attribute.xml", "<Pelloric><PARAM id=\"p1\" value=\"0.9\" id=\"p2\" value=\"0.1\"/></Pelloric>");
    // The parameter tree takes the last child with an id: a check of the first alone lets "nan" through.
    write ("repeated id.xml", "<Pelloric><PARAM id=\"p2\" value=\"0.5\"/><PARAM id=\"p2\" value=\"0.6\"/></Pelloric>");
    write ("infinite.xml", "<Pelloric><PARAM id=\"p1\" value=\"-inf\"/></Pelloric>");
    write ("beyond float.xml", "<Pelloric><PARAM id=\"p1\" value=\"1e40\"/></Pelloric>");
    // A hexadecimal reference cut off by the end: JUCE's XML reader runs past it (AddressSanitizer sees it).
    write ("cut-off reference.xml", "<Pelloric><PARAM id=\"p1\" value=\"0.9\"/>&#x");
    // Not well-formed XML, though JUCE reads it and takes p1.
    write ("no semicolon.xml", "<Pelloric><PARAM id=\"p1\" value=\"0.9\"/>&#x41 </Pelloric>");
    // A zero with an exponent past int: JUCE's number reader overflows on it.
    write ("exponent beyond int.xml", "<Pelloric><PARAM id=\"p1\" value=\"0e3020211016\"/></Pelloric>");
    // Found by fuzzing: it crashed ombrisk and velloway.
    write ("found by fuzzing.xml", "<Pelloric><PARAM id=\"p2\" value=\"inf\"/><PARAM id=\"p2\" value=\"nan\"/>"
                                   "<PARAM id=\"p3\" value=\"-1e400\"/></Pelloric>");
    test::setParameter (processor, 1, 0.3f);
    const auto before = test::stateOf (processor);
    const auto treeBefore = processor.apvts.copyState().toXmlString();

    for (const auto* name : { "broken", "x#y", "folder", "missing", "not utf-8", "overlong", "not a number", "repeated attribute",
                              "repeated id", "infinite", "beyond float", "cut-off reference", "no semicolon", "exponent beyond int", "found by fuzzing" })
    {
        EXPECT_FALSE (processor.loadUserPreset (name)) << name;
        EXPECT_EQ (test::stateOf (processor), before) << name;
        EXPECT_EQ (processor.apvts.copyState().toXmlString(), treeBefore) << name;
    }
    const auto listed = processor.getUserPresetNames();
    EXPECT_NE (std::find (listed.begin(), listed.end(), "x#y"), listed.end()); // listed but not loadable
}

TEST_F (UserPresets, APresetFromAnotherProductLoadsWithItsValues)
{
    write ("from elsewhere.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Pelloric program=\"4\" userPresetName=\"from elsewhere\">\n"
                                 "  <PARAM id=\"p1\" value=\"0.11\"/>\n  <PARAM id=\"p2\" value=\"0.22\"/>\n  <PARAM id=\"p3\" value=\"0.33\"/>\n</Pelloric>\n");
    ASSERT_TRUE (processor.loadUserPreset ("from elsewhere"));
    EXPECT_EQ (test::parameterValues (processor), (std::array<float, 3> { 0.11f, 0.22f, 0.33f }));
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Its root attributes stay on the live tree and come back in the next save, name updated in place.
    ASSERT_TRUE (processor.saveUserPreset ("again"));
    EXPECT_TRUE (file ("again.xml").loadFileAsString().contains ("<Pelloric program=\"4\" userPresetName=\"again\">"));
}

TEST_F (UserPresets, ANonFiniteHostValueIsSavedAsTheValueInUse)
{
    // Saved as "nan", the preset could never be loaded again.
    processor.prepareToPlay (48000.0, 64);
    test::setParameter (processor, 1, 0.3f);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    processor.getParameters()[0]->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

    ASSERT_TRUE (processor.saveUserPreset ("kept"));
    test::setParameter (processor, 1, 0.9f);
    ASSERT_TRUE (processor.loadUserPreset ("kept"));
    EXPECT_FLOAT_EQ (test::parameterValue (processor, 1), 0.3f);
}
