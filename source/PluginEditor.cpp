/*
 * Editor that fills a fixed 1100 by 825 window with black and repaints it from a 33 ms timer,
 * which the destructor stops.
 */
#include "PluginEditor.h"

PelloricEditor::PelloricEditor (PelloricProcessor& p) : AudioProcessorEditor (p), processorRef (p)
{
    setSize (1100, 825);
    startTimer (33);
}
PelloricEditor::~PelloricEditor() { stopTimer(); }
void PelloricEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
void PelloricEditor::resized() {}
void PelloricEditor::timerCallback() { repaint(); }
