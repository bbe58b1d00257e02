/*
 * Draws the processor's editor into an image at the requested size and saves it as PNG. It writes
 * to a temporary file and swaps it in only after a successful write, so a failed write leaves any
 * existing file untouched.
 */
#include "Snapshot.h"

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>

void writeEditorSnapshot (PelloricProcessor& processor, const juce::File& file, int width, int height)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (width, height);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    juce::TemporaryFile temporary (file);
    {
        // The stream lives in its own scope so it is flushed and closed before the temporary
        // replaces the target.
        juce::FileOutputStream out (temporary.getFile());
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}
