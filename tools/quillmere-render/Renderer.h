#pragma once

#include "RenderOptions.h"
#include "VstPresetFile.h"

/** What a render is to do with one input file. */
struct RenderJob
{
    juce::File input, output;
    juce::String progressLabel; // shown beside the progress bar
};

/** Renders one file through the plug-in with the options' settings (preset first, when given).
    Returns an empty string on success, or a one-line message saying what went wrong; on
    failure no output file is left behind. */
juce::String renderFile (const RenderJob& job, const RenderOptions& options, const juce::File& pluginBundle,
                         const VstPresetFile* preset);
