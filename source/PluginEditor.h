/*
 * Editor holding a reference to its processor; a privately inherited timer drives its periodic
 * repaints.
 */
#pragma once

#include "PluginProcessor.h"

class PelloricEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit PelloricEditor (PelloricProcessor&);
    ~PelloricEditor() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    PelloricProcessor& processorRef;
};
