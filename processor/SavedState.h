#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The plug-in's saved state: the parameter tree as one line of XML in a small frame.

    The block is the magic "VC2!", a little-endian 32-bit length of the text, the text and one
    zero byte. Restoring accepts what the plug-in writes, with or without the zero byte and with
    a length field that overstates the data, and refuses anything else without touching the
    current state.
*/
namespace SavedState
{
/** Replaces destData's content with the block for the tree in parameters. */
void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

/** Restores parameters from a block; returns false, changing nothing, when the block is refused. */
bool restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);

/** The XML of a block, or null when its frame is unusable or its text is damaged or unsafe to
    parse (see XmlScreen). */
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);
} // namespace SavedState
