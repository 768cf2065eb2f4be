/*
 * Draws a text bar by rewriting one line of standard error. update() passes through a start delay,
 * a redraw interval and a check for a changed percentage before it prints, and finish() wipes the
 * line. The shown flag links the two: once cleared, the next update() draws again without waiting
 * for the interval or a new percentage.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace
{
constexpr juce::uint32 defaultDelayBeforeShowingMs = 400;
constexpr juce::uint32 redrawIntervalMs = 100;
constexpr int barWidth = 30;
} // namespace

bool ProgressBar::standardErrorIsTerminal() { return isatty (STDERR_FILENO) == 1; }

ProgressBar::ProgressBar (juce::String labelToShow, bool shouldShow) :
    label (std::move (labelToShow)), enabled (shouldShow && standardErrorIsTerminal()),
    startTime (juce::Time::getMillisecondCounter())
{
    // QUILLMERE_RENDER_PROGRESS_DELAY_MS changes how long work runs before the bar appears.
    const auto delay = juce::SystemStats::getEnvironmentVariable ("QUILLMERE_RENDER_PROGRESS_DELAY_MS", {});
    // An unset, empty or non-numeric value falls back to the default; "0" shows the bar at once.
    delayBeforeShowingMs = delay.containsOnly ("0123456789") && delay.isNotEmpty()
                               ? static_cast<juce::uint32> (delay.getLargeIntValue())
                               : defaultDelayBeforeShowingMs;

    setLabel (label);
}

void ProgressBar::setLabel (juce::String newLabel)
{
    // Long labels keep their end: "..." and 37 characters make 40.
    label = newLabel.length() > 40 ? "..." + newLabel.getLastCharacters (37) : std::move (newLabel);
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update (double proportion)
{
    if (!enabled)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays right when the millisecond counter wraps.
    if (now - startTime < delayBeforeShowingMs || (shown && now - lastDrawTime < redrawIntervalMs))
        return;

    const auto percent = juce::jlimit (0, 100, static_cast<int> (proportion * 100.0));
    if (percent == lastPercent && shown)
        return;

    // Rounds down, so 99% fills 29 of 30 and only 100% fills the bar.
    const auto filled = percent * barWidth / 100;
    const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled);
    const auto line = "\r" + label + " [" + bar + "] " + juce::String (percent).paddedLeft (' ', 3) + "%";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);

    shown = true;
    lastDrawTime = now;
    lastPercent = percent;
}

void ProgressBar::finish()
{
    if (!shown)
        return;

    std::fputs ("\r\033[K", stderr); // back to the line's start and clear it
    std::fflush (stderr);
    shown = false;
}
