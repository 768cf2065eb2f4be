// quillmere-render: runs an audio file through the Quillmere Vocal Saturation Plugin, loaded as
// a VST 3 host loads it, and writes the result.

#include "PluginLocator.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int fail (const juce::String& message, int exitCode)
{
    std::cerr << "quillmere-render: " << message << std::endl;
    return exitCode;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << RenderOptions::usage() << std::endl;
        return 0;
    }

    juce::String error;
    const auto options = RenderOptions::parse (args, error);
    if (!options.has_value())
        return fail (error + "\n" + RenderOptions::usage(), 2);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    auto bundle = options->pluginBundle;
    if (bundle == juce::File())
        bundle = findPluginBundle();

    if (!bundle.isDirectory())
        return fail ("no plug-in bundle found"
                         + (options->pluginBundle == juce::File()
                                ? juce::String (" (looked beside the tool, in ~/.vst3 and /usr/lib/vst3; use --plugin)")
                                : ": " + bundle.getFullPathName()),
                     1);

    if (const auto message = renderFile (*options, bundle); message.isNotEmpty())
        return fail (message, 1);

    return 0;
}
