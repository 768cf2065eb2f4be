#pragma once

#include <juce_core/juce_core.h>

/** The running executable's own file, symbolic links resolved: on Linux from /proc/self/exe,
    never from how the tool was called, so that the current folder plays no part. */
juce::File realExecutableFile();

/** Where quillmere-render looks for the plug-in when no --plugin is given, in order: the
    bundle under the tool's own prefix (../lib/vst3 from the folder the tool really lives in,
    which is also how the build tree's tool finds the build tree's bundle), the user's ~/.vst3,
    then the system's /usr/local/lib/vst3 and /usr/lib/vst3. Never the current folder. */
juce::Array<juce::File> candidatePluginBundles();

/** The first candidate bundle that exists; a non-existent file when there is none. */
juce::File findPluginBundle();
