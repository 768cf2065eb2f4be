#include "RenderOptions.h"

#include "AudioFiles.h"

const RenderParameter renderParameters[3]{
    { "--input", "Input", "dB", 0.0f, 30.0f, &RenderOptions::inputDecibels },
    { "--mix", "Mix", "", 0.0f, 1.0f, &RenderOptions::mix },
    { "--output", "Output", "dB", -36.0f, 0.0f, &RenderOptions::outputDecibels },
};

std::optional<float> parseParameterValue (juce::String text)
{
    text = text.trim();
    if (text.endsWithIgnoreCase ("db"))
        text = text.dropLastCharacters (2).trimEnd();

    if (text.isEmpty() || !text.containsOnly ("0123456789.-+eE") || !text.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto value = text.getDoubleValue();
    if (!std::isfinite (value))
        return std::nullopt;

    return static_cast<float> (value);
}

bool RenderOptions::hasWork() const
{
    return !inputFiles.isEmpty() || plotFile != juce::File() || savePresetFile != juce::File();
}

juce::File RenderOptions::outputFor (const juce::File& input) const
{
    if (outputDirectory != juce::File())
        return outputDirectory.getChildFile (input.getFileName());
    return outputFile;
}

juce::String RenderOptions::usage()
{
    return "usage: quillmere-render INPUT -o OUTPUT [--input DB] [--mix 0..1] [--output DB] [--plugin PATH.vst3]\n"
           "       quillmere-render INPUT... --out-dir DIR [options]\n"
           "       quillmere-render --plot FILE.png | --save-preset FILE.vstpreset [options]\n"
           "Try 'quillmere-render --help' for more.";
}

juce::String RenderOptions::help()
{
    return R"(NAME
    quillmere-render - run audio files through the Quillmere Vocal Saturation Plugin

SYNOPSIS
    quillmere-render INPUT -o OUTPUT [options]
    quillmere-render INPUT... --out-dir DIR [options]
    quillmere-render --plot FILE.png [--save-preset FILE.vstpreset] [options]

DESCRIPTION
    Loads the Quillmere VST 3 plug-in the way a DAW does, runs each input through it in
    blocks of 512 samples at the input's own sample rate, and writes a file of the same
    length and channels. Mono and stereo WAV, AIFF and FLAC files are read and written;
    the output's format follows its extension (.wav, .aif/.aiff, .flac) and its sample
    format follows the input unless --bits says otherwise. Files are written under a
    temporary name and renamed when complete: a failed run leaves no partial file.

CONTROLS
    --input DB      Drive into the curve, 0 to 30 dB (default 0). "12" and "12 dB" both work.
    --mix 0..1      Share of the saturated signal, 0 (dry) to 1 (default 1).
    --output DB     Level after the make-up gain, -36 to 0 dB (default 0).
    --preset FILE   Start from the settings in a .vstpreset file (such as a factory preset);
                    --input, --mix and --output given as well override it.
    --bypass        Engage the plug-in's bypass: the audio passes through unchanged.

OUTPUT
    -o, --out FILE  Write the single INPUT's rendering to FILE.
    --out-dir DIR   Write each INPUT to DIR under its own file name (DIR must exist).
    --bits 16|24|32 16 or 24-bit integer, or 32-bit float (WAV only). Integer
                    outputs clip above full scale, with a warning; float outputs keep
                    every sample, including those above 1.0.
    --plot FILE.png Draw what the settings do: the transfer curve (input level against
                    output level, both halves, with the dry line) and the harmonic
                    spectrum of a -6 dBFS, 1 kHz sine through the plug-in.
    --save-preset FILE.vstpreset
                    Write the settings as a VST 3 preset that hosts can load.
    -q, --quiet     No progress bar. (It only shows on a terminal anyway.)

PLUG-IN
    --plugin PATH.vst3
                    The bundle to load. Without it: the bundle beside the tool (or in
                    ../lib/vst3 from it), the one it was built with, ~/.vst3, then
                    /usr/lib/vst3.

EXIT STATUS
    0  everything asked for was done
    1  a file could not be read or written, or the plug-in failed
    2  the command line was wrong (nothing was done)

EXAMPLES
    quillmere-render vocal.wav -o vocal-warm.wav --input 12 --mix 0.8 --output -9
    quillmere-render --preset "Forward Lead.vstpreset" takes/*.flac --out-dir rendered
    quillmere-render --input 20 --output -12 --plot curve.png
    quillmere-render --input 6 --mix 0.5 --save-preset "My Warmth.vstpreset")";
}

std::optional<RenderOptions> RenderOptions::parse (const juce::StringArray& rawArgs, juce::String& error)
{
    // Accept --flag=value as well as --flag value.
    juce::StringArray args;
    bool optionsEnded = false;
    for (const auto& arg : rawArgs)
    {
        if (!optionsEnded && arg.startsWith ("--") && arg.containsChar ('='))
        {
            args.add (arg.upToFirstOccurrenceOf ("=", false, false));
            args.add (arg.fromFirstOccurrenceOf ("=", false, false));
        }
        else
        {
            args.add (arg);
        }
        optionsEnded = optionsEnded || arg == "--";
    }

    RenderOptions options;
    bool haveOutput = false;
    optionsEnded = false;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        const auto takeValue = [&] (juce::String& value)
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };

        /** A file name; with an extension, one that ends in it (wrongKind says why otherwise). */
        const auto takeFile = [&] (juce::File& file, const char* extension = nullptr, const char* wrongKind = "")
        {
            juce::String value;
            if (!takeValue (value))
                return false;
            if (value.isEmpty())
            {
                error = arg + " needs a file name";
                return false;
            }
            file = cwd.getChildFile (value);
            if (extension != nullptr && !file.hasFileExtension (extension))
            {
                error = arg + " " + wrongKind + "; give it a name ending in ." + extension;
                return false;
            }
            return true;
        };

        juce::String value;

        if (optionsEnded || !arg.startsWith ("-") || arg.length() == 1)
        {
            options.inputFiles.add (cwd.getChildFile (arg));
        }
        else if (arg == "--")
        {
            optionsEnded = true;
        }
        else if (arg == "-o" || arg == "--out")
        {
            if (!takeFile (options.outputFile))
                return std::nullopt;
            haveOutput = true;
        }
        else if (arg == "--out-dir")
        {
            if (!takeFile (options.outputDirectory))
                return std::nullopt;
        }
        else if (arg == "--plugin")
        {
            if (!takeFile (options.pluginBundle))
                return std::nullopt;
        }
        else if (arg == "--preset")
        {
            if (!takeFile (options.presetFile))
                return std::nullopt;
        }
        else if (arg == "--save-preset")
        {
            if (!takeFile (options.savePresetFile, "vstpreset", "writes a .vstpreset file"))
                return std::nullopt;
        }
        else if (arg == "--plot")
        {
            if (!takeFile (options.plotFile, "png", "draws a PNG picture"))
                return std::nullopt;
        }
        else if (arg == "--bits")
        {
            if (!takeValue (value))
                return std::nullopt;
            if (value != "16" && value != "24" && value != "32")
            {
                error = "--bits takes 16, 24 (integer) or 32 (float), not \"" + value + "\"";
                return std::nullopt;
            }
            options.bits = value.getIntValue();
        }
        else if (arg == "--bypass")
        {
            options.bypass = true;
        }
        else if (arg == "-q" || arg == "--quiet")
        {
            options.quiet = true;
        }
        else if (const auto* parameter = std::find_if (std::begin (renderParameters), std::end (renderParameters),
                                                       [&] (const RenderParameter& p) { return arg == p.flag; });
                 parameter != std::end (renderParameters))
        {
            if (!takeValue (value))
                return std::nullopt;

            const auto number = parseParameterValue (value);
            const juce::String unit (parameter->unit);
            if (!number.has_value())
            {
                error = juce::String (parameter->flag) + " takes a number" + (unit.isEmpty() ? "" : " in " + unit)
                        + ", not \"" + value + "\"";
                return std::nullopt;
            }
            if (*number < parameter->minimum || *number > parameter->maximum)
            {
                error = juce::String (parameter->flag) + " " + value + " is outside " + parameter->name + "'s range "
                        + juce::String (parameter->minimum) + " to " + juce::String (parameter->maximum)
                        + (unit.isEmpty() ? "" : " " + unit);
                return std::nullopt;
            }
            options.*(parameter->value) = number;
        }
        else
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }

    const auto outputIsSet = haveOutput;
    const auto dirIsSet = options.outputDirectory != juce::File();

    if (outputIsSet && dirIsSet)
        error = "give either -o OUTPUT or --out-dir DIR, not both";
    else if (options.inputFiles.isEmpty() && (outputIsSet || dirIsSet || !options.hasWork()))
        error = "no input file given";
    else if (options.inputFiles.size() > 1 && !dirIsSet)
        error = "several inputs need --out-dir DIR (-o names one output file)";
    else if (!options.inputFiles.isEmpty() && !outputIsSet && !dirIsSet)
        error = "no output given (-o OUTPUT.wav, or --out-dir DIR)";
    else if (outputIsSet && !isWritableAudioFile (options.outputFile))
        error = "cannot tell the format of " + options.outputFile.getFileName()
                + " from its extension; use .wav, .aiff or .flac";

    if (error.isEmpty() && options.bits == 32)
        for (const auto& input : options.inputFiles)
            if (!options.outputFor (input).hasFileExtension ("wav"))
            {
                error = options.outputFor (input).getFileName()
                        + ": AIFF and FLAC outputs hold 16 or 24-bit integers; use --bits 16 or 24, or WAV for float";
                break;
            }

    if (error.isEmpty())
    {
        juce::Array<juce::File> outputs;
        for (const auto& input : options.inputFiles)
        {
            const auto output = options.outputFor (input);
            if (output == input)
            {
                error = "the output would overwrite the input " + input.getFullPathName()
                        + "; choose another file or folder";
                break;
            }
            if (outputs.contains (output))
            {
                error = "two inputs would both be written to " + output.getFullPathName();
                break;
            }
            outputs.add (output);
        }
    }

    if (error.isNotEmpty())
        return std::nullopt;

    return options;
}
