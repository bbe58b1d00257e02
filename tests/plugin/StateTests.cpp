/*
 * Tests the host state block that the processor saves and restores. The block is a magic number, a
 * little-endian length and single-line XML text followed by a zero byte. The tests cover how
 * restore treats values, the program and foreign attributes, and check that malformed or hostile
 * blocks leave the processor exactly as it was. Blocks are built from text with test::stateBlock,
 * and withBytes patches in raw bytes afterwards. Each test uses fresh PelloricProcessor instances,
 * restores through setStateInformation, and checks the result through the parameter tree,
 * getCurrentProgram or a second save compared byte for byte.
 */
#include "TestSupport.h"

#include <cmath>
#include <cstring>

namespace
{
// Skips the four-byte magic, reads the stored length from bytes 4 to 7 as little-endian, and
// decodes that many UTF-8 bytes from offset 8, which leaves out the trailing zero. There is no
// bounds check, so the block must hold at least 8 + length bytes.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length);
}

// Builds the single-line text the processor writes: the declaration, one space, then a root named
// Pelloric. Passing "" as rootAttributes gives "<Pelloric >", a root without a program attribute.
juce::String stateXml (const juce::String& rootAttributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Pelloric " + rootAttributes + ">" + children + "</Pelloric>";
}

// Bytes a JUCE string cannot carry: each marker character in the block's text becomes the byte at
// its place.
juce::MemoryBlock withBytes (juce::MemoryBlock block, const char* markers, const char* bytes)
{
    constexpr size_t textOffset = 8; // after the magic and the length
    auto* data = static_cast<char*> (block.getData());
    // Starting at the text offset keeps the magic and length bytes unchanged, even when one of
    // them happens to equal a marker.
    for (size_t i = textOffset; i < block.getSize(); ++i)
        if (const auto* found = std::strchr (markers, data[i]); found != nullptr && data[i] != 0)
            data[i] = bytes[found - markers];
    return block;
}

// The id and value are inserted unescaped, so callers pass only text without quotes, ampersands or
// angle brackets.
juce::String param (const char* id, const char* value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}
} // namespace

TEST (HostState, BlockLayoutIsMagicLengthSingleLineXmlAndZero)
{
    PelloricProcessor p;
    const auto block = test::stateOf (p);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    // Nine bytes is the least a block can be: 4 of magic, 4 of length and the trailing zero. A
    // smaller block would make the reads below run past the end.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The stored length counts only the XML text, so it is the total size minus the 8 header bytes
    // and the zero; a 109-byte block stores 100.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    // The text must stay on one line, with no carriage return or line feed anywhere in it.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Pelloric "));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Pelloric");
    // A fresh processor writes program as its only root attribute, with value 0.
    ASSERT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getAttributeName (0), "program");
    EXPECT_EQ (xml->getAttributeValue (0), "0");

    const auto expected = test::expectedProduct();
    ASSERT_EQ (xml->getNumChildElements(), 3);
    // The children come in id order p1, p2, p3 and hold preset 0's values, which matches the
    // program 0 checked above.
    for (int i = 0; i < 3; ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getStringAttribute ("id"), "p" + juce::String (i + 1));
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), expected.preset0[(size_t) i]);
    }
}

TEST (HostState, SavedRestoredAndSavedAgainIsByteIdentical)
{
    PelloricProcessor a;
    a.setCurrentProgram (5);
    // Moving parameter 2 after the program change makes the saved values differ from preset 5, so
    // the round trip must carry the edited value.
    test::setParameter (a, 2, 0.123f);
    const auto first = test::stateOf (a);

    PelloricProcessor b;
    test::restore (b, first);
    EXPECT_EQ (b.getCurrentProgram(), 5);
    // Comparing whole blocks checks the exact bytes, including number formatting and attribute
    // order, not only the values read back.
    EXPECT_EQ (test::stateOf (b), first);
}

TEST (HostState, RestoreSetsValuesWithoutTheTransition)
{
    PelloricProcessor p;
    p.prepareToPlay (48000.0, 512);
    test::restore (p, test::stateBlock (stateXml ("program=\"2\"", param ("p1", "0.1") + param ("p2", "0.2") + param ("p3", "0.3"))));
    EXPECT_EQ (test::parameterValues (p), (std::array<float, 3> { 0.1f, 0.2f, 0.3f }));
    EXPECT_EQ (p.getCurrentProgram(), 2);
    // Restore sets the values directly; loadUserPreset, by contrast, sets parametersJumped to
    // request a transition.
    EXPECT_FALSE (p.parametersJumped.load());
}

TEST (HostState, RestoreRules)
{
    // Values start from preset 3 so "unchanged" is visible.
    struct Case
    {
        const char* what;
        juce::String xml;
        // The sentinel is chosen in the loop below, where any negative entry selects the value
        // read before restore.
        std::array<float, 3> expected; // negative: keeps the preset-3 value
        int program;
    };
    const auto keep = -1.0f;
    // Worked case "values are clamped": 1.7 becomes 1.0, -3 becomes 0.0 and 0.25 stays, while
    // program 1 is taken as written. "largest program" has no PARAM children, so all three values
    // stay at preset 3.
    const Case cases[] = {
        { "missing value gives the default", stateXml ("", "<PARAM id=\"p2\"/>" + param ("p1", "0.5") + param ("p3", "0.5")), { 0.5f, 0.45f, 0.5f }, 0 },
        { "values are clamped", stateXml ("program=\"1\"", param ("p1", "1.7") + param ("p2", "-3") + param ("p3", "0.25")), { 1.0f, 0.0f, 0.25f }, 1 },
        { "a missing child keeps the value", stateXml ("program=\"4\"", param ("p1", "0.5") + param ("p2", "0.5")), { 0.5f, 0.5f, keep }, 4 },
        { "program is not clamped", stateXml ("program=\"12\"", param ("p1", "0.5") + param ("p2", "0.5") + param ("p3", "0.5")), { 0.5f, 0.5f, 0.5f }, 12 },
        { "other ids are ignored", stateXml ("", param ("p9", "0.9") + param ("p1", "0.6") + param ("p2", "0.6") + param ("p3", "0.6")), { 0.6f, 0.6f, 0.6f }, 0 },
        { "any root name", "<Other program=\"6\">" + param ("p1", "0.7") + param ("p2", "0.7") + param ("p3", "0.7") + "</Other>", { 0.7f, 0.7f, 0.7f }, 6 },
        { "finite numbers far out are clamped", stateXml ("program=\"-1\"", param ("p1", "1e30") + param ("p2", "-1e30") + param ("p3", "1e-30")), { 1.0f, 0.0f, 1e-30f }, -1 },
        { "white space around numbers", stateXml ("program=\" 7 \"", param ("p1", " 0.5\t") + param ("p2", "5e-1") + param ("p3", ".5")), { 0.5f, 0.5f, 0.5f }, 7 },
        { "largest program", stateXml ("program=\"2147483647\"", ""), { keep, keep, keep }, 2147483647 },
        { "exponents up to a double's, leading zeros aside", stateXml ("", param ("p1", "0e308") + param ("p2", "5e-0000000000001") + param ("p3", "0e-999999999")),
          { 0.0f, 0.5f, 0.0f }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PelloricProcessor p;
        // Starting on preset 3 makes a parameter that restore leaves alone show preset 3's value
        // instead of the default.
        p.setCurrentProgram (3);
        const auto before = test::parameterValues (p);
        test::restore (p, test::stateBlock (c.xml));

        for (int k = 0; k < 3; ++k)
        {
            // A negative expectation selects that parameter's value from before the restore.
            const auto want = c.expected[(size_t) k] < 0.0f ? before[(size_t) k] : c.expected[(size_t) k];
            EXPECT_FLOAT_EQ (test::parameterValue (p, k + 1), want) << "p" << k + 1;
        }
        EXPECT_EQ (p.getCurrentProgram(), c.program);
    }
}

TEST (HostState, ProgramTwelveNamesTheLastPreset)
{
    PelloricProcessor p;
    // No parameters are given, so only the program changes; 12 must still name a preset.
    test::restore (p, test::stateBlock (stateXml ("program=\"12\"", "")));
    EXPECT_EQ (p.getCurrentProgram(), 12);
    EXPECT_EQ (p.getProgramName (p.getCurrentProgram()), test::expectedProduct().lastPresetName);
}

// The references JUCE writes read back: escaped characters, control characters by number.
TEST (HostState, EscapedTextInAForeignAttributeRoundTrips)
{
    PelloricProcessor p;
    test::restore (p, test::stateBlock (stateXml ("note=\"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;&#10;&#x41;&#1;\"",
                                                  param ("p1", "0.25"))));
    // The unknown note attribute stays on the tree and is written by the next save, so parsing
    // that save must give back the decoded text, line feed and control character included.
    const auto xml = juce::parseXML (xmlTextOf (test::stateOf (p)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("note"), juce::String ("a & b <c> \"d\" 'e'\nA") + juce::String::charToString (1));

    PelloricProcessor again;
    // A second round trip, restoring the saved block and saving again, must give identical bytes.
    test::restore (again, test::stateOf (p));
    EXPECT_EQ (test::stateOf (again), test::stateOf (p));
    // The value 0.25 must come through both round trips exactly.
    EXPECT_EQ (again.apvts.getRawParameterValue ("p1")->load(), 0.25f);
}

TEST (HostState, ForeignRootAndAttributesAreKeptInTheNextSave)
{
    PelloricProcessor p;
    test::restore (p, test::stateBlock ("<Other colour=\"blue\" program=\"2\">" + param ("p1", "0.5") + "</Other>"));
    const auto xml = juce::parseXML (xmlTextOf (test::stateOf (p)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Other");
    // Foreign attributes keep their place: colour stays before program.
    EXPECT_EQ (xml->getAttributeName (0), "colour");
    EXPECT_EQ (xml->getAttributeName (1), "program");
    EXPECT_EQ (xml->getNumChildElements(), 3); // p2 and p3 were added
}

TEST (HostState, BadBlocksChangeNothing)
{
    const auto good = stateXml ("program=\"5\"", param ("p1", "0.9") + param ("p2", "0.9") + param ("p3", "0.9"));
    auto badMagic = test::stateBlock (good);
    // Changing only the first byte breaks the magic and leaves the length and text intact.
    static_cast<char*> (badMagic.getData())[0] = 'X';
    // The eight bytes are the header alone, with no text and no trailing zero.
    juce::MemoryBlock eightBytes (test::stateBlock (good).getData(), 8);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "eight bytes", eightBytes },
        { "wrong magic", badMagic },
        { "zero length", test::stateBlock (good, 0) },
        { "negative length", test::stateBlock (good, -5) },
        { "not xml", test::stateBlock ("this is not xml at all") },
        { "empty", juce::MemoryBlock() },
        // Text ending in a byte that is not UTF-8: JUCE's XML reader runs past its end (AddressSanitizer sees it).
        { "not UTF-8", withBytes (test::stateBlock ("<Pelloric>~"), "~", "\xff") },
        // An overlong form JUCE accepts; its reader then shortens the root's name on every save.
        { "overlong UTF-8", withBytes (test::stateBlock ("<P~^ program=\"5\">" + param ("p1", "0.9") + "</P~^>"), "~^", "\xc1\x87") },
        // Not a number survives the clamping; taken in, it would reach the engine.
        { "value not a number", test::stateBlock (stateXml ("program=\"5\"", param ("p1", "0.9") + param ("p2", "nan"))) },
        // Not well-formed XML, though JUCE reads it; taken in, the next save would lose p1.
        { "repeated attribute", test::stateBlock (stateXml ("", "<PARAM id=\"p1\" value=\"0.9\" id=\"p2\" value=\"0.1\"/>")) },
        // The parameter tree takes the last child with an id, whatever its type: a check of the
        // first alone lets "nan" through.
        { "repeated id", test::stateBlock (stateXml ("", param ("p2", "0.9") + param ("p2", "nan"))) },
        { "repeated id, same values", test::stateBlock (stateXml ("", param ("p2", "0.9") + param ("p2", "0.9"))) },
        { "repeated id in another element", test::stateBlock (stateXml ("", param ("p2", "0.9") + "<OTHER id=\"p2\" value=\"0.1\"/>")) },
        { "not a number in another element", test::stateBlock (stateXml ("", "<OTHER id=\"p1\" value=\"nan\"/>")) },
        { "value infinite", test::stateBlock (stateXml ("", param ("p1", "inf"))) },
        { "value minus infinity", test::stateBlock (stateXml ("", param ("p1", "-inf"))) },
        { "value beyond double", test::stateBlock (stateXml ("", param ("p3", "-1e400"))) },
        { "value beyond float", test::stateBlock (stateXml ("", param ("p3", "1e300"))) },
        { "value with trailing text", test::stateBlock (stateXml ("", param ("p1", "0.5 dB"))) },
        { "value empty", test::stateBlock (stateXml ("", param ("p1", ""))) },
        // A zero with an exponent past int: JUCE's number reader overflows on it (UndefinedBehaviorSanitizer sees it).
        { "exponent beyond int", test::stateBlock (stateXml ("", param ("p1", "-00e3020211016"))) },
        // JUCE's number reader takes this zero for infinity, which would set p1 to its top.
        { "zero with an exponent beyond a double's", test::stateBlock (stateXml ("", param ("p1", "0e400"))) },
        { "program beyond int", test::stateBlock (stateXml ("program=\"99999999999999999998\"", param ("p1", "0.9"))) },
        { "program below int", test::stateBlock (stateXml ("program=\"-2147483649\"", param ("p1", "0.9"))) },
        { "program not whole", test::stateBlock (stateXml ("program=\"2.5\"", param ("p1", "0.9"))) },
        { "program not a number", test::stateBlock (stateXml ("program=\"two\"", param ("p1", "0.9"))) },
        // A hexadecimal reference cut off by the end: JUCE's XML reader runs past it (AddressSanitizer sees it).
        { "reference cut off by the end", test::stateBlock ("<Pelloric program=\"5\">" + param ("p1", "0.9") + "&#x") },
        // Not well-formed XML, though JUCE reads it and takes p1.
        { "reference without its semicolon", test::stateBlock (stateXml ("", param ("p1", "0.9") + "&#x41 ")) },
        { "entity XML does not define", test::stateBlock (stateXml ("", param ("p1", "0.9") + "&nbsp;")) },
        { "reference to no character", test::stateBlock (stateXml ("", param ("p1", "0.9") + "&#0;")) },
        { "bare ampersand", test::stateBlock (stateXml ("", param ("p1", "0.9") + " & ")) },
        // Both found by fuzzing: they crashed ombrisk and velloway.
        { "found by fuzzing: repeated ids, huge program",
          test::stateBlock ("<?xml 8\"?> <Pelloric program=\"99999999999999999998\"><PARAM id=\"p2\" value=\"1e400\"/>"
                            "<PARAM id=\"p2\" value=\"nan\"/><PARAM id=\"p3\" value=\"-inf\"/></Pelloric>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PelloricProcessor p;
        // Each case starts on program 3 and compares the whole saved block before and after. A
        // change to any value, the program or a foreign attribute would therefore show.
        p.setCurrentProgram (3);
        const auto before = test::stateOf (p);
        test::restore (p, c.block);
        EXPECT_EQ (test::stateOf (p), before);
        EXPECT_EQ (p.getCurrentProgram(), 3);
    }
}

TEST (HostState, OverLongStoredLengthUsesTheBytesPresent)
{
    PelloricProcessor p;
    // The stored length of 100000 far exceeds the text that follows; restore is expected to use
    // the bytes present rather than refuse the block.
    test::restore (p, test::stateBlock (stateXml ("program=\"1\"", param ("p1", "0.25") + param ("p2", "0.25") + param ("p3", "0.25")), 100000));
    EXPECT_EQ (test::parameterValues (p), (std::array<float, 3> { 0.25f, 0.25f, 0.25f }));
    EXPECT_EQ (p.getCurrentProgram(), 1);
}

TEST (HostState, ABlockFromAnotherBuildRestores)
{
    // What a different product of the family writes: same tree type and identifiers.
    const juce::String foreign = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Pelloric program=\"7\">"
                                 "<PARAM id=\"p1\" value=\"0.8399999737739563\"/><PARAM id=\"p2\" value=\"0.7\"/>"
                                 "<PARAM id=\"p3\" value=\"0.91\"/></Pelloric>";
    PelloricProcessor p;
    test::restore (p, test::stateBlock (foreign));
    // The double 0.8399999737739563 is 0.84f written out at double precision, so it reads back to
    // exactly 0.84f, as EXPECT_EQ requires.
    EXPECT_EQ (test::parameterValues (p), (std::array<float, 3> { 0.84f, 0.7f, 0.91f }));
    EXPECT_EQ (p.getCurrentProgram(), 7);
}

TEST (HostState, ANonFiniteHostValueIsSavedAsTheValueInUse)
{
    // Saved as "nan", the settings would be refused when the project is opened again.
    PelloricProcessor p;
    // Preparing and processing one block lets the engine take p2's 0.3 into use before the host
    // sends NaN.
    p.prepareToPlay (48000.0, 64);
    test::setParameter (p, 2, 0.3f);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    test::fillNoise (buffer, 0.1f, 1);
    p.processBlock (buffer, midi);
    // Index 1 of getParameters is p2, the parameter checked below.
    p.getParameters()[1]->setValueNotifyingHost (std::nanf (""));

    PelloricProcessor reopened;
    // The save must be accepted on restore, and a "nan" value in it would be refused.
    ASSERT_TRUE (reopened.restoreState (test::stateOf (p).getData(), (int) test::stateOf (p).getSize()));
    EXPECT_FLOAT_EQ (test::parameterValue (reopened, 2), 0.3f);
    // p1 is carried over unchanged, whatever value it holds.
    EXPECT_EQ (test::parameterValue (reopened, 1), test::parameterValue (p, 1));
}
