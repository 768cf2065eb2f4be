#pragma once

#include <juce_core/juce_core.h>

/** Where quillmere-render looks for the plug-in when no --plugin is given, in order: the
    bundle beside the tool, the one in ../lib/vst3 from the tool (an install under one prefix),
    the one it was built with, the user's ~/.vst3, then the system's /usr/lib/vst3. */
juce::Array<juce::File> candidatePluginBundles();

/** The first candidate bundle that exists; a non-existent file when there is none. */
juce::File findPluginBundle();
