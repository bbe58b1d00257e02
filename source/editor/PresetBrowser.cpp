/*
 * Runs the preset browser: stepping through factory programs, a popup menu of factory and user
 * presets, a save dialog, and randomising. displayedProgram holds the shown factory index, or -1
 * after a user preset, a save or a randomise. Menu and dialog results arrive later through static
 * handlers holding a SafePointer, which return early once the editor is gone.
 */
#include "PluginEditor.h"

#include "products/Product.h"

namespace
{
const char* const randomisedText = "randomised - save";
}

void PelloricEditor::showPreset (const juce::String& text) { presetButton.setButtonText (text); }

void PelloricEditor::movePreset (int delta)
{
    // With no shown index, stepping restarts from the processor's current program.
    if (displayedProgram < 0)
        displayedProgram = processorRef.getCurrentProgram();
    const int n = processorRef.getNumPrograms();
    // Adding n keeps the sum non-negative before the modulo, so stepping wraps both ways; with 5
    // programs, (0 - 1 + 5) % 5 = 4 and (4 + 1 + 5) % 5 = 0.
    displayedProgram = (displayedProgram + delta + n) % n;
    processorRef.setCurrentProgram (displayedProgram);
    showingRandomised = false;
    showPreset (processorRef.getProgramName (displayedProgram));
}

juce::PopupMenu PelloricEditor::buildPresetMenu (const std::vector<juce::String>& userPresetNames) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (showingRandomised ? "randomised settings" : "current settings");
    menu.addItem (saveItemId, showingRandomised ? "save randomised as user preset..." : "save current as user preset...");
    menu.addSeparator();
    menu.addSectionHeader ("factory presets");
    // Factory item IDs are the program index plus one, because PopupMenu reports 0 for a dismissed
    // menu; the shown program gets a tick.
    for (int i = 0; i < processorRef.getNumPrograms(); ++i)
        menu.addItem (i + 1, processorRef.getProgramName (i), true, i == displayedProgram);

    if (! userPresetNames.empty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("user presets");
        for (size_t j = 0; j < userPresetNames.size(); ++j)
            menu.addItem (firstUserItemId + (int) j, userPresetNames[j]);
    }
    return menu;
}

void PelloricEditor::showPresetMenu()
{
    auto names = processorRef.getUserPresetNames();
    // The names are captured by value, so IDs are resolved against the same list the menu was
    // built from.
    buildPresetMenu (names).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetButton),
                                           [safe = juce::Component::SafePointer<PelloricEditor> (this), names] (int id)
                                           { presetMenuFinished (safe, id, names); });
}

void PelloricEditor::presetMenuFinished (juce::Component::SafePointer<PelloricEditor> editor, int id,
                                         const std::vector<juce::String>& names)
{
    // An ID of zero or below means the menu was dismissed.
    if (editor == nullptr || id <= 0)
        return;
    auto& e = *editor;

    if (id <= e.processorRef.getNumPrograms())
    {
        e.displayedProgram = id - 1;
        e.showingRandomised = false;
        e.processorRef.setCurrentProgram (id - 1);
        e.showPreset (e.processorRef.getProgramName (id - 1));
    }
    else if (id == saveItemId) // before the user range: with over a thousand presets it wins
    {
        e.saveCurrentPreset();
    }
    else if (id >= firstUserItemId && (size_t) (id - firstUserItemId) < names.size())
    {
        const auto& name = names[(size_t) (id - firstUserItemId)];
        // The label and state change only if the load succeeds.
        if (e.processorRef.loadUserPreset (name))
        {
            e.displayedProgram = -1;
            e.showingRandomised = false;
            e.showPreset (name);
        }
    }
}

void PelloricEditor::saveCurrentPreset()
{
    // Passing true for deleteWhenDismissed hands the dialog to the modal system, which deletes it.
    auto* dialog = new juce::AlertWindow ("save preset", "Name your preset", juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->addTextEditor ("name", "my preset", "Preset name", false);
    dialog->addButton ("save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Called before the dialog is deleted, so its text field can still be read.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe = juce::Component::SafePointer<PelloricEditor> (this), dialog] (int result)
                                 { saveDialogFinished (safe, dialog->getTextEditorContents ("name"), result); }),
                             true);
}

void PelloricEditor::saveDialogFinished (juce::Component::SafePointer<PelloricEditor> editor, const juce::String& typedName,
                                         int result)
{
    // Only the save button's result of 1 saves; cancel and escape return 0.
    if (editor == nullptr || result != 1)
        return;
    const auto name = typedName.trim();
    if (name.isEmpty() || ! editor->processorRef.saveUserPreset (name))
        return;
    editor->displayedProgram = -1;
    editor->showingRandomised = false;
    editor->showPreset (name);
}

void PelloricEditor::randomise()
{
    for (int k = 0; k < 3; ++k)
    {
        auto* parameter = processorRef.apvts.getParameter ("p" + juce::String (k + 1));
        if (parameter == nullptr)
            continue;
        // Each value is drawn in a per-knob normalised range; e.g. low 0.2, high 0.6 and r 0.5
        // give 0.4. The begin and end gesture calls make each change one host edit.
        const auto& range = pelloric::Product::randomiseRanges[(size_t) k];
        parameter->beginChangeGesture();
        const float r = processorRef.randomiser.nextFloat();
        parameter->setValueNotifyingHost (range.low + r * (range.high - range.low));
        parameter->endChangeGesture();
    }
    // Set once, after all three values have changed.
    processorRef.parametersJumped.store (true);
    displayedProgram = -1;
    showingRandomised = true;
    showPreset (randomisedText);
}
