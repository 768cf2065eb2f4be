#pragma once

// Which JUCE the sources are compiled against, asked in this one place (what the build decides
// from the JUCE it is given is in cmake/QuillmereJuceVersion.cmake).

#include <juce_core/juce_core.h>

/** JUCE 7.0.7 and later compare float values with a tolerance: juce::approximatelyEqual with its
    Tolerance rule, a smoother's setTargetValue, and the parameter tree's comparison of a restored
    value with the current one. JUCE 7.0.5 compares exactly there, or by an older rule. */
#define QUILLMERE_JUCE_COMPARES_WITH_TOLERANCE (JUCE_VERSION >= 0x070007)
