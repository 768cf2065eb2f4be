#pragma once

#include "QuillmereIdentity.h"

#include <juce_core/juce_core.h>

/** The identifiers and names of the plug-in's three parameters, from the parameter table
    (quillmere::parameters, generated from cmake/QuillmereIdentity.cmake). Hosts store automation
    under numbers hashed from the identifiers and projects store values under the identifiers
    themselves, so these strings never change, letter case included. */
namespace ParameterIds
{
inline const juce::String input{ quillmere::parameters::input.id };
inline const juce::String mix{ quillmere::parameters::mix.id };
inline const juce::String output{ quillmere::parameters::output.id };

inline const juce::String inputName{ quillmere::parameters::input.name };
inline const juce::String mixName{ quillmere::parameters::mix.name };
inline const juce::String outputName{ quillmere::parameters::output.name };
} // namespace ParameterIds
