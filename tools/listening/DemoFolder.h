#pragma once

#include "ListeningPage.h"

#include <juce_core/juce_core.h>

namespace listening
{
// Reads what the demo left in `folder` and draws the pictures beside it:
//   phrase.wav                          the dry phrase
//   <product>/presets.txt               the renderer's --list-presets
//   <product>/<n>-<name>.wav            each preset's render
//   <product>/<n>-<name>.events         where it has them: "fragment SECONDS" lines
//   <product>/impulse/<n>-<name>.wav    where it has them: a click through the preset
//   <product>/editor.png                where it has one
// Pictures go to phrase-*.png and <product>/plots/. Prints a line per decay time. Throws on a missing
// or unreadable file.
PageContent analyseDemoFolder (const juce::File& folder, const juce::StringArray& products);
} // namespace listening
