#include "PluginLocator.h"

juce::Array<juce::File> candidatePluginBundles()
{
    const juce::String bundleName (QUILLMERE_BUNDLE_NAME);
    const auto toolFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    return {
        toolFolder.getChildFile (bundleName),                              // packaged beside the tool
        toolFolder.getChildFile ("../lib/vst3").getChildFile (bundleName), // installed under the same prefix
        juce::File (QUILLMERE_BUILT_BUNDLE),                               // the build tree it came from
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getChildFile (bundleName),
        juce::File ("/usr/lib/vst3").getChildFile (bundleName),
    };
}

juce::File findPluginBundle()
{
    for (const auto& candidate : candidatePluginBundles())
        if (candidate.isDirectory())
            return candidate;

    return {};
}
