#pragma once

#include "RenderOptions.h"

/** Renders one file through the plug-in. Returns an empty string on success, or a one-line
    message saying what went wrong; on failure no output file is left behind. */
juce::String renderFile (const RenderOptions& options, const juce::File& pluginBundle);
