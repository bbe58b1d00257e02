/*
 * Draws a percentage on stderr, rewriting it in place after a carriage return, and blanks it on
 * clear() or destruction.
 */
#include "ProgressLine.h"

#include <iostream>
#include <unistd.h>

namespace
{
constexpr double refreshMilliseconds = 250.0;
}

// lastShown starts at construction, so nothing appears during the first 250 ms.
ProgressLine::ProgressLine() : enabled (isatty (STDERR_FILENO) != 0), lastShown (juce::Time::getMillisecondCounterHiRes()) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show (double fraction, const juce::String& detail)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (! enabled || now - lastShown < refreshMilliseconds)
        return;
    lastShown = now;
    // Clamped to 0..100. Padding to the previous length blanks any longer text shown before.
    juce::String text = "rendering " + juce::String (juce::jlimit (0, 100, (int) (100.0 * fraction))) + "%";
    if (detail.isNotEmpty())
        text << " (" << detail << ")";
    std::cerr << "\r" << text.paddedRight (' ', shownLength) << std::flush;
    shownLength = text.length();
}

void ProgressLine::clear()
{
    if (enabled && shownLength > 0)
        std::cerr << "\r" << juce::String().paddedRight (' ', shownLength) << "\r" << std::flush;
    shownLength = 0;
}
