#pragma once

#include <juce_core/juce_core.h>

// One line on stderr that keeps rewriting itself while rendering, only when stderr is a
// terminal: scripts and logs see nothing of it.
class ProgressLine
{
public:
    ProgressLine();
    ~ProgressLine();

    // At most a few times a second, however often it is called.
    void show (double fraction, const juce::String& detail = {});
    // Before anything else is printed on the terminal.
    void clear();

private:
    bool enabled;
    double lastShown = 0.0;
    int shownLength = 0;
};
