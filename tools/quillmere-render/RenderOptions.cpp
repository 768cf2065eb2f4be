/*
 * Turns the command line into a checked RenderOptions or a single error message. parse() walks the
 * arguments, looks each flag up in a table and lets that entry's function check and store the
 * value; once everything is read, checkCombination() judges the options together. Nothing is
 * written to disk here. An empty juce::File stands for an option that wasn't given, and fixed
 * device paths stand for "-", so later code tells these cases apart by comparing files.
 */
#include "RenderOptions.h"

#include "AudioFiles.h"
#include "QuillmereIdentity.h"

#include <algorithm>
#include <map>

namespace table = quillmere::parameters;

// The order is relied on: the option table below picks --input, --mix and --output by index 0, 1
// and 2. The last field is a pointer to the RenderOptions member that receives the value.
const RenderParameter renderParameters[3]{
    { "--input", table::input.name, table::input.unit, table::input.minimum, table::input.maximum,
      &RenderOptions::inputDecibels },
    { "--mix", table::mix.name, table::mix.unit, table::mix.minimum, table::mix.maximum, &RenderOptions::mix },
    { "--output", table::output.name, table::output.unit, table::output.minimum, table::output.maximum,
      &RenderOptions::outputDecibels },
};

// Accepts a number with an optional "dB" in either case: "12 dB" loses its last two characters,
// then the space, and is read as 12. The suffix is accepted whatever the parameter's unit.
std::optional<float> parseParameterValue (juce::String text)
{
    text = text.trim();
    if (text.endsWithIgnoreCase ("db"))
        text = text.dropLastCharacters (2).trimEnd();

    // getDoubleValue() gives 0 for text it can't read, so words must be stopped here, along with
    // "nan" and "inf". Asking for a digit also rules out strings such as "-" or "e".
    if (text.isEmpty() || !text.containsOnly ("0123456789.-+eE") || !text.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto value = text.getDoubleValue();
    if (!std::isfinite (value))
        return std::nullopt;

    return static_cast<float> (value);
}

// Control settings and --bypass alone are not work: there must be an input, a plot or a preset to
// write.
bool RenderOptions::hasWork() const
{
    return !inputFiles.isEmpty() || plotFile != juce::File() || savePresetFile != juce::File();
}

// Keeps only the input's file name: takes/a.flac with --out-dir rendered goes to rendered/a.flac.
// Without a folder every input maps to the same outputFile, which is why checkCombination() allows
// several inputs only with a folder.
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
    // The raw string is interrupted in three places to insert the ranges from the parameter table,
    // so the help follows the table when a range changes.
    return juce::String (R"(NAME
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
    temporary name and renamed when complete: a failed or interrupted run leaves no
    partial file. "-" as the INPUT reads WAV from standard input; "-o -" writes WAV to
    standard output, which then carries only the audio:
        sox voice.flac -t wav - | quillmere-render - -o - | aplay
    A WAV cut short renders the frames it holds, with a warning. Each option is given
    once.

CONTROLS
    --input DB      Drive into the curve, )")
           + table::input.range + R"(. "12" and "12 dB" both work.
    --mix 0..1      Share of the saturated signal, 0 dry, 1 fully saturated: )"
           + table::mix.range + R"(.
    --output DB     Level after the make-up gain, )"
           + table::output.range + R"(.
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
    -j, --jobs N    Render up to N inputs at once, each through its own plug-in instance
                    (default: one per core). The files are identical whatever N.
    -q, --quiet     No progress bar. (It only shows on a terminal anyway.)
    -v, --verbose   Name the plug-in bundle used.

PLUG-IN
    --plugin PATH.vst3
                    The bundle to load. Without it: ../lib/vst3 from where the tool
                    really is (links followed), ~/.vst3, /usr/local/lib/vst3, then
                    /usr/lib/vst3. Never the current folder.

EXIT STATUS
    0  everything asked for was done
    1  a file could not be read or written, or the plug-in failed
    2  the command line was wrong (nothing was done)
    129, 130, 143
       interrupted by SIGHUP, SIGINT (Ctrl-C) or SIGTERM; temporary files were removed
    141  the reader of standard output went away (SIGPIPE); temporary files were removed

EXAMPLES
    quillmere-render vocal.wav -o vocal-warm.wav --input 12 --mix 0.8 --output -9
    quillmere-render --preset "Forward Lead.vstpreset" takes/*.flac --out-dir rendered --jobs 4
    quillmere-render --input 20 --output -12 --plot curve.png
    quillmere-render --input 6 --mix 0.5 --save-preset "My Warmth.vstpreset")";
}

namespace
{
/** What an option does with its value (empty for a switch). Returns an error message, or an
    empty string when the value was taken. */
using ApplyOption = juce::String (*) (RenderOptions&, const juce::String& flag, const juce::String& value);

// A plain function pointer is enough for apply because the lambdas in the table capture nothing;
// the options and the flag as typed are passed in.
struct OptionSpec
{
    const char* shortName; // or null
    const char* longName;
    bool takesValue;
    ApplyOption apply;
};

/** A file name relative to the current folder; with an extension, one that ends in it (kind
    says what the option makes otherwise). "-" stands for a standard stream where allowed. */
juce::String takeFile (juce::File& file, const juce::String& flag, const juce::String& value,
                       const char* extension = nullptr, const char* kind = "")
{
    // Must come before the lookup: an empty name, as in "--plot=", would otherwise resolve to the
    // current folder itself.
    if (value.isEmpty())
        return flag + " needs a file name";

    // An absolute path replaces the current folder instead of being appended to it. The file is
    // stored before its extension is checked, which does no harm since parse() discards the
    // options on an error.
    file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    if (extension != nullptr && !file.hasFileExtension (extension))
        return flag + " " + kind + "; give it a name ending in ." + extension;
    return {};
}

// Checks the value against the parameter's own range, then stores it through the member pointer,
// so one function serves all three controls.
juce::String takeParameter (const RenderParameter& parameter, RenderOptions& options, const juce::String& value)
{
    const auto number = parseParameterValue (value);
    const juce::String unit (parameter.unit);
    if (!number.has_value())
        return juce::String (parameter.flag) + " takes a number" + (unit.isEmpty() ? "" : " in " + unit) + ", not \""
               + value + "\"";

    // Both ends of the range are allowed. The value can't be NaN, which would slip past these
    // comparisons, because parseParameterValue() returns only finite numbers.
    if (*number < parameter.minimum || *number > parameter.maximum)
        return juce::String (parameter.flag) + " " + value + " is outside " + parameter.name + "'s range "
               + juce::String (parameter.minimum) + " to " + juce::String (parameter.maximum)
               + (unit.isEmpty() ? "" : " " + unit);

    options.*(parameter.value) = number;
    return {};
}

constexpr int maximumJobs = 256;

// One entry for each option, with its short and long forms together. parse() uses an entry's
// address to recognise repeats, so splitting the two forms into separate entries would let both be
// given.
const OptionSpec optionSpecs[]{
    { "-o", "--out", true,
      [] (RenderOptions& o, const juce::String& flag, const juce::String& value)
      {
          // Caught before takeFile(), which would make it a file named "-" in the current folder.
          // The other file options have no such case.
          if (value == "-")
          {
              o.outputFile = RenderOptions::standardOutput();
              return juce::String();
          }
          return takeFile (o.outputFile, flag, value);
      } },
    { nullptr, "--out-dir", true,
      [] (RenderOptions& o, const juce::String& flag, const juce::String& value)
      { return takeFile (o.outputDirectory, flag, value); } },
    { nullptr, "--plugin", true,
      [] (RenderOptions& o, const juce::String& flag, const juce::String& value)
      { return takeFile (o.pluginBundle, flag, value); } },
    { nullptr, "--preset", true,
      [] (RenderOptions& o, const juce::String& flag, const juce::String& value)
      { return takeFile (o.presetFile, flag, value); } },
    { nullptr, "--save-preset", true,
      [] (RenderOptions& o, const juce::String& flag, const juce::String& value)
      { return takeFile (o.savePresetFile, flag, value, "vstpreset", "writes a .vstpreset file"); } },
    { nullptr, "--plot", true,
      [] (RenderOptions& o, const juce::String& flag, const juce::String& value)
      { return takeFile (o.plotFile, flag, value, "png", "draws a PNG picture"); } },
    { nullptr, "--bits", true,
      [] (RenderOptions& o, const juce::String&, const juce::String& value)
      {
          // Compares the text itself, because getIntValue() would also take "16x" as 16.
          if (value != "16" && value != "24" && value != "32")
              return "--bits takes 16, 24 (integer) or 32 (float), not \"" + value + "\"";
          o.bits = value.getIntValue();
          return juce::String();
      } },
    { "-j", "--jobs", true,
      [] (RenderOptions& o, const juce::String&, const juce::String& value)
      {
          const auto count = value.getIntValue();
          // The digit test turns away signs and fractions, and the limit of 4 characters turns
          // away numbers too long for an int. So "0004" is taken as 4, while "0" and "300" are
          // refused.
          if (!value.containsOnly ("0123456789") || value.isEmpty() || value.length() > 4 || count < 1
              || count > maximumJobs)
              return "--jobs takes a whole number of files to render at once, 1 to " + juce::String (maximumJobs)
                     + ", not \"" + value + "\"";
          o.jobs = count;
          return juce::String();
      } },
    { nullptr, "--input", true,
      [] (RenderOptions& o, const juce::String&, const juce::String& value)
      { return takeParameter (renderParameters[0], o, value); } },
    { nullptr, "--mix", true,
      [] (RenderOptions& o, const juce::String&, const juce::String& value)
      { return takeParameter (renderParameters[1], o, value); } },
    { nullptr, "--output", true,
      [] (RenderOptions& o, const juce::String&, const juce::String& value)
      { return takeParameter (renderParameters[2], o, value); } },
    { nullptr, "--bypass", false,
      [] (RenderOptions& o, const juce::String&, const juce::String&)
      {
          o.bypass = true;
          return juce::String();
      } },
    { "-q", "--quiet", false,
      [] (RenderOptions& o, const juce::String&, const juce::String&)
      {
          o.quiet = true;
          return juce::String();
      } },
    { "-v", "--verbose", false,
      [] (RenderOptions& o, const juce::String&, const juce::String&)
      {
          o.verbose = true;
          return juce::String();
      } },
};

// Matches whole names only, so neither "-j4" nor "-qv" is recognised. Returns null for an unknown
// option.
const OptionSpec* findOption (const juce::String& arg)
{
    for (const auto& spec : optionSpecs)
        if ((spec.shortName != nullptr && arg == spec.shortName) || arg == spec.longName)
            return &spec;
    return nullptr;
}

/** How an option was written the first time, for the message when it comes again. */
juce::String spelling (const juce::String& flag, const juce::String& value, bool takesValue)
{
    return takesValue ? flag + " " + value : flag;
}

/** Whether the parsed options make sense together; an error message when they don't. */
juce::String checkCombination (const RenderOptions& options)
{
    // The checks run in order and the first problem is reported, so later ones can build on
    // earlier ones: past the first four, any inputs present have exactly one kind of destination.
    const auto outputIsSet = options.outputFile != juce::File();
    const auto dirIsSet = options.outputDirectory != juce::File();
    const auto& inputs = options.inputFiles;

    if (outputIsSet && dirIsSet)
        return "give either -o OUTPUT or --out-dir DIR, not both";
    // No inputs is fine for --plot or --save-preset alone, but not with an output to fill or with
    // nothing to do.
    if (inputs.isEmpty() && (outputIsSet || dirIsSet || !options.hasWork()))
        return "no input file given";
    if (inputs.size() > 1 && !dirIsSet)
        return "several inputs need --out-dir DIR (-o names one output file)";
    // Applies even with --plot or --save-preset: an input is there to be rendered, so it needs
    // somewhere to go.
    if (!inputs.isEmpty() && !outputIsSet && !dirIsSet)
        return "no output given (-o OUTPUT.wav, or --out-dir DIR)";
    if (dirIsSet && inputs.contains (RenderOptions::standardInput()))
        return "standard input (-) has no file name to write under in --out-dir; render it with -o OUTPUT";
    if (outputIsSet && options.outputFile != RenderOptions::standardOutput()
        && !isWritableAudioFile (options.outputFile))
        return "cannot tell the format of " + options.outputFile.getFileName()
               + " from its extension; use .wav, .aiff or .flac (or - for WAV on standard output)";

    // With --out-dir the output's extension comes from the input, so a.flac with --bits 32 is
    // refused. Standard output is exempt because it carries WAV.
    if (options.bits == 32)
        for (const auto& input : inputs)
            if (const auto output = options.outputFor (input);
                output != RenderOptions::standardOutput() && !output.hasFileExtension ("wav"))
                return output.getFileName()
                       + ": AIFF and FLAC outputs hold 16 or 24-bit integers; use --bits 16 or 24, or WAV for float";

    // Collects the outputs so far to find clashes: a/x.wav and b/x.wav with --out-dir out both
    // give out/x.wav, and the second is refused.
    juce::Array<juce::File> outputs;
    for (const auto& input : inputs)
    {
        const auto output = options.outputFor (input);
        // Also protects other inputs in the output folder: for a/x.wav and out/x.wav with
        // --out-dir out, the second input's output is itself, so the run stops here before
        // anything is written.
        if (output == input)
            return "the output would overwrite the input " + input.getFullPathName()
                   + "; choose another file or folder";
        if (outputs.contains (output))
            return "two inputs would both be written to " + output.getFullPathName();
        outputs.add (output);
    }
    return {};
}
} // namespace

// A marker as much as a path: "-" is stored as this file and recognised later by comparing with
// it, so typing /dev/stdin has the same effect.
juce::File RenderOptions::standardInput() { return juce::File ("/dev/stdin"); }

juce::File RenderOptions::standardOutput() { return juce::File ("/dev/stdout"); }

int RenderOptions::jobCount() const
{
    const auto wanted = jobs.value_or (juce::SystemStats::getNumCpus());
    // There is no use for more workers than inputs: 3 inputs on 8 cores give 3, and --jobs 2 gives
    // 2. The inner maximum keeps the upper limit at 1 when there are no inputs.
    return juce::jlimit (1, juce::jmax (1, inputFiles.size()), wanted);
}

// Returns the options with error empty, or nothing with the reason in error. It stops at the first
// mistake, so the caller never sees half-read options.
std::optional<RenderOptions> RenderOptions::parse (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    std::map<const OptionSpec*, juce::String> given; // each option as the command line first spells it
    bool optionsEnded = false;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    for (int i = 0; i < args.size(); ++i)
    {
        // A copy, because the "=value" part may be cut off below.
        auto arg = args[i];

        // A lone "-" is standard input, even after "--"; a file really called that has to be
        // written "./-". Other names starting with a dash can follow "--".
        if (optionsEnded || !arg.startsWith ("-") || arg == "-")
        {
            options.inputFiles.add (arg == "-" ? standardInput() : cwd.getChildFile (arg));
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // --flag=value as well as --flag value.
        std::optional<juce::String> value;
        // Splits at the first "=", so the value may contain more of them. Only long options have
        // this form: "-o=x.wav" is looked up whole and ends as an unknown option.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        const auto* spec = findOption (arg);
        if (spec == nullptr)
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }

        if (spec->takesValue && !value.has_value())
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like, so "--output -9" reads -9 as the
            // level and not as a flag. Moving i on keeps it from being read again as an input.
            value = args[++i];
        }
        else if (!spec->takesValue && value.has_value())
        {
            // A switch refuses even an empty value, as in "--quiet=", because value is set
            // whenever there was an "=".
            error = arg + " takes no value";
            return std::nullopt;
        }

        const auto written = spelling (arg, value.value_or (""), spec->takesValue);
        // Keyed by table entry, so "-o a.wav --out b.wav" is caught as a repeat and the message
        // quotes both spellings. This comes before apply, so a second value never replaces the
        // first.
        if (const auto earlier = given.find (spec); earlier != given.end())
        {
            error = juce::String (spec->longName) + " is given twice (" + earlier->second + ", then " + written
                    + "); give it once";
            return std::nullopt;
        }
        given[spec] = written;

        error = spec->apply (options, arg, value.value_or (""));
        if (error.isNotEmpty())
            return std::nullopt;
    }

    // Counted before the combination checks, which would otherwise answer two "-" inputs with
    // advice about --out-dir that can't help.
    if (std::count (options.inputFiles.begin(), options.inputFiles.end(), standardInput()) > 1)
    {
        error = "standard input (-) can be read only once";
        return std::nullopt;
    }

    // Has to wait until every argument is read, since inputs and options may come in any order.
    error = checkCombination (options);
    if (error.isNotEmpty())
        return std::nullopt;

    return options;
}
