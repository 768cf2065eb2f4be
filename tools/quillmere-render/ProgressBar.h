#pragma once

#include <juce_core/juce_core.h>

/** A one-line progress bar on standard error. It appears only when standard error is a
    terminal and the work has already taken more than a moment, and it clears its line when
    done, so that logs and pipes never see it. */
class ProgressBar
{
public:
    ProgressBar (juce::String label, bool enabled);
    ~ProgressBar();

    ProgressBar (const ProgressBar&) = delete;
    ProgressBar& operator= (const ProgressBar&) = delete;

    /** Reports the share done, 0 to 1. Cheap to call often: it redraws a few times a second. */
    void update (double proportion);

    /** Changes what the bar is labelled with from its next redraw on. */
    void setLabel (juce::String newLabel);

    /** Removes the bar from the terminal (say, to print a message); the next update() draws
        it again. */
    void finish();

    /** True when standard error is a terminal. */
    static bool standardErrorIsTerminal();

private:
    juce::String label;
    bool enabled;
    bool shown = false;
    juce::uint32 startTime, lastDrawTime = 0, delayBeforeShowingMs = 0;
    int lastPercent = -1;
};
