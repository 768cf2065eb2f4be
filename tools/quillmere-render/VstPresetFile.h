#pragma once

#include <juce_core/juce_core.h>

/** A VST 3 preset file (.vstpreset): a header with the component's class identifier, the
    component state ("Comp") as IComponent::getState gives it, optionally the controller's own
    state ("Cont"), and a chunk list that says where each chunk lies.

    Layout, integers little-endian:
        "VST3", int32 version 1, 32 ASCII hex characters of the class ID, int64 offset of the list;
        the chunks' bytes;
        "List", int32 count, then per chunk: 4-character id, int64 offset, int64 size. */
struct VstPresetFile
{
    /** The class ID as 32 upper-case hex characters, e.g. "ABCDEF019182FAEB4F7276645175696C". */
    juce::String classId;
    juce::MemoryBlock componentState;
    juce::MemoryBlock controllerState; // empty: no "Cont" chunk

    /** The file's bytes. */
    juce::MemoryBlock toBytes() const;

    /** Reads a preset from its bytes. On failure returns false and says why in error. */
    static bool fromBytes (const juce::MemoryBlock& bytes, VstPresetFile& preset, juce::String& error);
};
