#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What a quillmere-render command line asks for. */
struct RenderOptions
{
    /** The files to render, in the order given; standardInput() stands for "-". */
    juce::Array<juce::File> inputFiles;

    /** Where a single input goes (-o); empty when --out-dir is used instead; standardOutput()
        stands for "-". */
    juce::File outputFile;

    /** Where every input goes under its own name (--out-dir); empty when -o is used. */
    juce::File outputDirectory;

    juce::File pluginBundle; // empty: find the plug-in in the usual places

    /** Parameter values in their own units; unset ones keep the preset's or the plug-in's defaults. */
    std::optional<float> inputDecibels, mix, outputDecibels;

    /** A .vstpreset file applied before the parameter flags (--preset). */
    juce::File presetFile;

    /** A .vstpreset file to write with the settings (--save-preset). */
    juce::File savePresetFile;

    /** A PNG picture of what the settings do (--plot). */
    juce::File plotFile;

    /** Output sample format: 16 or 24-bit integer, or 32-bit float; unset keeps the input's. */
    std::optional<int> bits;

    /** How many inputs render at once (--jobs); unset: one per processor core. */
    std::optional<int> jobs;

    bool bypass = false;
    bool quiet = false;
    bool verbose = false;

    /** True when the command line asks for something to render, write or draw. */
    bool hasWork() const;

    /** Where an input file's rendering goes. */
    juce::File outputFor (const juce::File& input) const;

    /** The number of inputs to render at once: --jobs, else the number of cores, never more
        than there are inputs. */
    int jobCount() const;

    /** Parses the arguments (without the program name). On a usage error returns nothing and
        sets error to a one-line message. */
    static std::optional<RenderOptions> parse (const juce::StringArray& args, juce::String& error);

    /** "-" as an input: the WAV audio on standard input (also given as /dev/stdin). */
    static juce::File standardInput();

    /** "-" as the output: WAV audio to standard output (also given as /dev/stdout). */
    static juce::File standardOutput();

    /** One line: what the command looks like. */
    static juce::String usage();

    /** The --help text: a short manual. */
    static juce::String help();
};

/** One of the plug-in's parameters, as the renderer sets it. */
struct RenderParameter
{
    const char* flag;
    const char* name;
    const char* unit; // "dB" or empty
    float minimum, maximum;
    std::optional<float> RenderOptions::*value;
};

extern const RenderParameter renderParameters[3];

/** Reads a number in a parameter's units, such as "12", "-3.5" or "12 dB"; nothing when the
    text isn't one. */
std::optional<float> parseParameterValue (juce::String text);
