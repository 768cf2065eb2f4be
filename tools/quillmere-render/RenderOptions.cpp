#include "RenderOptions.h"

const RenderParameter renderParameters[3]{
    { "--input", "Input", 0.0f, 30.0f, &RenderOptions::inputDecibels },
    { "--mix", "Mix", 0.0f, 1.0f, &RenderOptions::mix },
    { "--output", "Output", -36.0f, 0.0f, &RenderOptions::outputDecibels },
};

namespace
{
/** Reads a whole number text such as "12", "-3.5" or "12 dB"; nothing when it isn't one. */
std::optional<float> parseNumber (juce::String text)
{
    text = text.trim();
    if (text.endsWithIgnoreCase ("db"))
        text = text.dropLastCharacters (2).trimEnd();

    if (text.isEmpty() || !text.containsOnly ("0123456789.-+eE"))
        return std::nullopt;

    const auto value = text.getDoubleValue();
    if (!std::isfinite (value))
        return std::nullopt;

    return static_cast<float> (value);
}
} // namespace

juce::String RenderOptions::usage()
{
    return "usage: quillmere-render INPUT.wav -o OUTPUT.wav [--input DB] [--mix 0..1] [--output DB] "
           "[--plugin PATH.vst3]";
}

std::optional<RenderOptions> RenderOptions::parse (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    bool haveInput = false, haveOutput = false;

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

        juce::String value;

        if (arg == "-o" || arg == "--out")
        {
            if (!takeValue (value))
                return std::nullopt;
            options.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            haveOutput = true;
        }
        else if (arg == "--plugin")
        {
            if (!takeValue (value))
                return std::nullopt;
            options.pluginBundle = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (const auto* parameter = std::find_if (std::begin (renderParameters), std::end (renderParameters),
                                                       [&] (const RenderParameter& p) { return arg == p.flag; });
                 parameter != std::end (renderParameters))
        {
            if (!takeValue (value))
                return std::nullopt;

            const auto number = parseNumber (value);
            if (!number.has_value())
            {
                error = juce::String (parameter->flag) + " takes a number, not \"" + value + "\"";
                return std::nullopt;
            }
            if (*number < parameter->minimum || *number > parameter->maximum)
            {
                error = juce::String (parameter->flag) + " " + value + " is outside " + parameter->name + "'s range "
                        + juce::String (parameter->minimum) + " to " + juce::String (parameter->maximum);
                return std::nullopt;
            }
            options.*(parameter->value) = number;
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        else if (!haveInput)
        {
            options.inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            haveInput = true;
        }
        else
        {
            error = "only one input file, please (\"" + arg + "\" is a second one)";
            return std::nullopt;
        }
    }

    if (!haveInput)
        error = "no input file given";
    else if (!haveOutput)
        error = "no output file given (-o OUTPUT.wav)";

    if (error.isNotEmpty())
        return std::nullopt;

    return options;
}
