#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A few seconds of stereo material that shows an effect off: plucked chords, transients,
// and silence at the end so the tail can be heard. Always the same samples.
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate);

constexpr double demoSampleRate = 48000.0;
