#pragma once

#include <juce_core/juce_core.h>

/** The identifiers and names of the plug-in's three parameters. Hosts store automation under
    numbers hashed from the identifiers and projects store values under the identifiers
    themselves, so these strings never change, letter case included. */
namespace ParameterIds
{
inline const juce::String input{ "input" };
inline const juce::String mix{ "compMix" };
inline const juce::String output{ "output" };

inline const juce::String inputName{ "Input" };
inline const juce::String mixName{ "Mix" };
inline const juce::String outputName{ "Output" };
} // namespace ParameterIds
