#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What a quillmere-render command line asks for. */
struct RenderOptions
{
    juce::File inputFile;
    juce::File outputFile;
    juce::File pluginBundle; // empty: find the plug-in in the usual places

    /** Parameter values in their own units; unset ones keep the plug-in's defaults. */
    std::optional<float> inputDecibels, mix, outputDecibels;

    /** Parses the arguments (without the program name). On a usage error returns nothing and
        sets error to a one-line message. */
    static std::optional<RenderOptions> parse (const juce::StringArray& args, juce::String& error);

    static juce::String usage();
};

/** One of the plug-in's parameters, as the renderer sets it. */
struct RenderParameter
{
    const char* flag;
    const char* name;
    float minimum, maximum;
    std::optional<float> RenderOptions::*value;
};

extern const RenderParameter renderParameters[3];
