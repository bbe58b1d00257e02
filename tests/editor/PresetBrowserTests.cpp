/*
 * Tests the editor's preset menu, arrow and dice buttons, and the static handlers that receive
 * menu and save-dialog results. Menus are flattened into MenuEntry lists and compared with
 * expectedMenu's rebuild of the intended layout. The fixture wipes the parent of the user preset
 * directory before and after each test, so saved presets never carry over between tests. Because
 * the handlers take the editor as a pointer, results that arrive after the editor has closed can
 * be tested too.
 */
#include "PluginEditor.h"
#include "../plugin/TestSupport.h"

// The message loop's own step. Plug-in builds leave out JUCE's public loop-running calls (modal
// loops are off), so the tests reach for the step the loop itself takes.
namespace juce::detail
{
// This is only a declaration and is resolved from JUCE.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void pumpMessages()
{
    // At most 100 messages are dispatched, and pumping stops early as soon as the step returns
    // false.
    for (int i = 0; i < 100 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

struct MenuEntry
{
    // Headers and separators carry id 0 and are never ticked, so operator== effectively compares
    // them by kind and text alone.
    enum Kind { header, item, separator } kind;
    juce::String text;
    int id;
    bool ticked;

    bool operator== (const MenuEntry& o) const { return kind == o.kind && text == o.text && id == o.id && ticked == o.ticked; }
};

// This lets gtest print entries in failure messages, with the kind shown as a number.
std::ostream& operator<< (std::ostream& os, const MenuEntry& e)
{
    return os << "{" << (int) e.kind << " \"" << e.text << "\" " << e.id << (e.ticked ? " ticked" : "") << "}";
}

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            entries.push_back ({ MenuEntry::header, item.text, 0, false });
        else if (item.isSeparator)
            entries.push_back ({ MenuEntry::separator, {}, 0, false });
        else
            entries.push_back ({ MenuEntry::item, item.text, item.itemID, item.isTicked });
    }
    return entries;
}

// The expected layout is: a header naming the current state, the save item with id 2001, a
// separator, the factory header, and all eight programs with ids 1 to 8 (program i gets id i + 1).
// Only program `ticked` is ticked, so -1 ticks none. A user section follows only when names exist,
// numbered from 1001; for example, {"alpha", "Preset 2"} get 1001 and 1002.
std::vector<MenuEntry> expectedMenu (PelloricProcessor& p, const char* header, const char* saveText, int ticked,
                                     const std::vector<juce::String>& userNames)
{
    std::vector<MenuEntry> entries { { MenuEntry::header, header, 0, false },
                                     { MenuEntry::item, saveText, 2001, false },
                                     { MenuEntry::separator, {}, 0, false },
                                     { MenuEntry::header, "factory presets", 0, false } };
    for (int i = 0; i < 8; ++i)
        entries.push_back ({ MenuEntry::item, p.getProgramName (i), i + 1, i == ticked });
    if (! userNames.empty())
    {
        entries.push_back ({ MenuEntry::separator, {}, 0, false });
        entries.push_back ({ MenuEntry::header, "user presets", 0, false });
        for (size_t j = 0; j < userNames.size(); ++j)
            entries.push_back ({ MenuEntry::item, userNames[j], 1001 + (int) j, false });
    }
    return entries;
}

// Randomise ranges of each build, written out here from the product sheet.
std::array<std::pair<float, float>, 3> expectedRanges()
{
    // Builds 2 and 4 have their own ranges, and any other index uses the shared default.
    switch (pelloric::productIndex)
    {
        case 2: return { { { 0.34f, 0.96f }, { 0.58f, 0.98f }, { 0.22f, 0.98f } } };
        case 4: return { { { 0.32f, 0.99f }, { 0.20f, 0.99f }, { 0.28f, 0.98f } } };
        default: return { { { 0.08f, 0.92f }, { 0.08f, 0.92f }, { 0.08f, 0.92f } } };
    }
}

class PresetBrowser : public testing::Test
{
protected:
    void SetUp() override
    {
        // Wiping before the editor is built means each test starts with no saved user presets.
        processor.getUserPresetDirectory().getParentDirectory().deleteRecursively();
        editor = std::make_unique<PelloricEditor> (processor);
    }
    void TearDown() override
    {
        // The editor goes before the directory is wiped again, so nothing of it remains to touch
        // the files afterwards.
        editor.reset();
        processor.getUserPresetDirectory().getParentDirectory().deleteRecursively();
    }

    // This calls the static handler just as the menu's callback would, with the chosen id and the
    // names the menu listed.
    void finishMenu (int id, const std::vector<juce::String>& names)
    {
        PelloricEditor::presetMenuFinished (editor.get(), id, names);
    }

    PelloricProcessor processor;
    std::unique_ptr<PelloricEditor> editor;
};
} // namespace

TEST_F (PresetBrowser, MenuListsSaveFactoryAndUserPresets)
{
    // A fresh editor shows program 0 ticked and no user section.
    EXPECT_EQ (entriesOf (editor->buildPresetMenu ({})),
               expectedMenu (processor, "current settings", "save current as user preset...", 0, {}));

    editor->movePreset (+1);
    // After one step to program 1 and a randomise, the header and save text change and no program
    // is ticked.
    editor->randomise();
    const std::vector<juce::String> users { "alpha", "Preset 2" };
    EXPECT_EQ (entriesOf (editor->buildPresetMenu (users)),
               expectedMenu (processor, "randomised settings", "save randomised as user preset...", -1, users));
}

TEST_F (PresetBrowser, ArrowsWrapAround)
{
    // From program 0, -1 wraps to program 7, and +1 from 7 wraps back to 0.
    editor->movePreset (-1);
    EXPECT_EQ (editor->displayedProgram, 7);
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    EXPECT_EQ (editor->presetButton.getButtonText(), test::expectedProduct().lastPresetName);
    editor->movePreset (+1);
    EXPECT_EQ (editor->displayedProgram, 0);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST_F (PresetBrowser, DiceDrawsInsideTheRangesAndNextStepsFromTheCurrentProgram)
{
    editor->movePreset (+1);
    editor->movePreset (+1); // program 2
    // The flag is cleared so that the check below sees only what randomise sets.
    processor.parametersJumped = false;

    editor->randomise();
    EXPECT_TRUE (processor.parametersJumped.load());
    EXPECT_EQ (editor->presetButton.getButtonText(), "randomised - save");
    EXPECT_EQ (editor->displayedProgram, -1);
    EXPECT_TRUE (editor->showingRandomised);
    // Randomising leaves the current program at 2, so the next arrow steps from there to 3.
    EXPECT_EQ (processor.getCurrentProgram(), 2);

    editor->movePreset (+1);
    EXPECT_EQ (editor->displayedProgram, 3);
    EXPECT_FALSE (editor->showingRandomised);
}

TEST_F (PresetBrowser, FreshInstancesRollTheSameDiceWithinTheRanges)
{
    // A second fresh pair must draw exactly the same values on each of the 50 clicks. Each value
    // must lie in its range, with the lower bound inclusive (allowing 1e-6 float slack) and the
    // upper bound exclusive.
    PelloricProcessor other;
    PelloricEditor otherEditor (other);
    const auto ranges = expectedRanges();

    for (int click = 0; click < 50; ++click)
    {
        editor->randomise();
        otherEditor.randomise();
        const auto values = test::parameterValues (processor);
        EXPECT_EQ (values, test::parameterValues (other));
        for (size_t k = 0; k < 3; ++k)
        {
            EXPECT_GE (values[k], ranges[k].first - 1.0e-6f);
            EXPECT_LT (values[k], ranges[k].second);
        }
    }
}

TEST_F (PresetBrowser, MenuResultsAreHandledInTheirOrder)
{
    ASSERT_TRUE (processor.saveUserPreset ("mine"));
    test::setParameter (processor, 1, 0.77f);
    const std::vector<juce::String> names { "mine", "gone" };

    // Ids 0 and -1 choose nothing, so the display stays on program 0.
    finishMenu (0, names);
    finishMenu (-1, names);
    EXPECT_EQ (editor->displayedProgram, 0);

    // Ids 1 to 8 select program id - 1.
    finishMenu (6, names); // factory preset 5
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_EQ (editor->displayedProgram, 5);
    EXPECT_EQ (editor->presetButton.getButtonText(), processor.getProgramName (5));

    // Ids from 1001 load user names by position. The display shows the name with displayedProgram
    // -1, and the current program stays at 5.
    finishMenu (1001, names); // "mine"
    EXPECT_EQ (editor->displayedProgram, -1);
    EXPECT_EQ (editor->presetButton.getButtonText(), "mine");
    EXPECT_EQ (processor.getCurrentProgram(), 5);

    // The name "gone" was never saved, so loading it changes nothing.
    finishMenu (1002, names); // listed but deleted since: nothing changes
    EXPECT_EQ (editor->presetButton.getButtonText(), "mine");
    finishMenu (1003, names); // beyond the list
    finishMenu (500, names);
    EXPECT_EQ (editor->presetButton.getButtonText(), "mine");
    // None of these ids may have opened a dialog.
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);

    // 2001 opens the save dialog, even where it would also name the 1001st user preset.
    std::vector<juce::String> many (1001, "x");
    finishMenu (2001, many);
    ASSERT_EQ (juce::Component::getNumCurrentlyModalComponents(), 1);
    // The dialog must be an AlertWindow named "save preset" whose "name" field starts as "my
    // preset".
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "save preset");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "my preset");
    // A result of 0 leaves the dialog as a cancel would.
    dialog->exitModalState (0);
    pumpMessages(); // lets the dialog's callback run and the dialog delete itself
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
}

TEST_F (PresetBrowser, SaveDialogWritesTrimmedNamesAndShowsThem)
{
    editor->randomise();
    // A result of 1 saves the preset. Surrounding spaces are trimmed from both the file name and
    // the shown name, and the randomised state ends.
    PelloricEditor::saveDialogFinished (editor.get(), "  night drive  ", 1);
    EXPECT_TRUE (processor.getUserPresetDirectory().getChildFile ("night drive.xml").existsAsFile());
    EXPECT_EQ (editor->presetButton.getButtonText(), "night drive");
    EXPECT_FALSE (editor->showingRandomised);
    EXPECT_EQ (editor->displayedProgram, -1);

    // A result of 0, and a name that is all spaces, both save nothing, so the list still holds
    // only "night drive".
    PelloricEditor::saveDialogFinished (editor.get(), "cancelled", 0);
    PelloricEditor::saveDialogFinished (editor.get(), "   ", 1);
    EXPECT_EQ (processor.getUserPresetNames(), std::vector<juce::String> { "night drive" });
    EXPECT_EQ (editor->presetButton.getButtonText(), "night drive");
}

TEST_F (PresetBrowser, ClosedEditorIgnoresLateMenuAndDialogResults)
{
    // The SafePointer turns null once the editor is deleted, and that is what the late calls
    // receive.
    juce::Component::SafePointer<PelloricEditor> safe (editor.get());
    editor.reset();
    ASSERT_EQ (safe.getComponent(), nullptr);

    PelloricEditor::saveDialogFinished (safe, "late", 1);
    PelloricEditor::presetMenuFinished (safe, 3, {});
    // Neither late call acted: no preset directory was created and the program is still 0.
    EXPECT_FALSE (processor.getUserPresetDirectory().exists());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}
