#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Moves a parameter to a value in its own units (dB, proportion) the way a host or a knob
    does: through its normalised value, announced to the host and to the parameter's listeners. */
inline void setPlainValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float value)
{
    auto* parameter = parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
