#pragma once

#include <juce_core/juce_core.h>

class PelloricProcessor;

// Opens the processor's editor off screen at the given size and writes what it shows as a PNG.
void writeEditorSnapshot (PelloricProcessor& processor, const juce::File& file, int width, int height);
