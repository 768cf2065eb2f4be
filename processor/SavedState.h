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
/** The last block written, kept with the tree it was written from: saving an unchanged state
    again costs one pass over the tree instead of JUCE's XML writer, whose attribute handling is
    quadratic in the number of attributes on one element (a restored state may carry thousands
    of attributes the plug-in keeps but does not read). The bytes are exactly what the writer
    gives. Safe to use from several threads. */
class WrittenBlock
{
public:
    /** Replaces destData's content with the block for tree. */
    void write (const juce::ValueTree& tree, juce::MemoryBlock& destData);

private:
    juce::CriticalSection lock;
    juce::MemoryBlock treeBytes, blockBytes;
};

/** Replaces destData's content with the block for the tree in parameters. */
void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData);

/** The same, reusing the last block written when the tree is unchanged. */
void write (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData, WrittenBlock& last);

/** Restores parameters from a block; returns false, changing nothing, when the block is refused. */
bool restore (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes);

/** The XML of a block, or null when its frame is unusable or its text is damaged or unsafe to
    parse (see XmlScreen). */
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);
} // namespace SavedState
