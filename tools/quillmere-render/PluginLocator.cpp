/*
 * Finds the plug-in bundle by turning the executable's real location into an install prefix and
 * testing a short list of folders under that prefix, the user's home and the system. The order of
 * the list decides which of several installed bundles wins. Nothing is cached, so each call looks
 * at the disk again.
 */
#include "PluginLocator.h"

#if JUCE_LINUX
    #include <climits>
    #include <cstdlib>
#endif

juce::File realExecutableFile()
{
#if JUCE_LINUX
    // The kernel's link names the file that was executed, wherever it was started from.
    if (char* resolved = realpath ("/proc/self/exe", nullptr))
    {
        juce::File file (juce::String::fromUTF8 (resolved));
        // realpath allocates its result when given a null buffer, so it is freed here, after the
        // path has been copied into file.
        std::free (resolved);
        return file;
    }
#endif
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getLinkedTarget();
}

juce::Array<juce::File> candidatePluginBundles()
{
    const juce::String bundleName (QUILLMERE_BUNDLE_NAME);
    // Two levels up: /opt/q/bin/tool gives /opt/q.
    const auto prefix = realExecutableFile().getParentDirectory().getParentDirectory();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    juce::Array<juce::File> candidates{ prefix.getChildFile ("lib/vst3").getChildFile (bundleName) };
    if (home.isDirectory() && home != juce::File ("/"))
        candidates.add (home.getChildFile (".vst3").getChildFile (bundleName));
    candidates.add (juce::File ("/usr/local/lib/vst3").getChildFile (bundleName));
    candidates.add (juce::File ("/usr/lib/vst3").getChildFile (bundleName));
    return candidates;
}

juce::File findPluginBundle()
{
    for (const auto& candidate : candidatePluginBundles())
        if (candidate.isDirectory())
            return candidate;

    return {};
}
