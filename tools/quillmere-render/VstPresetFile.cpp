// Ours, not JUCE's: JUCE 7.0.5 hosts .vstpreset files only through a live instance (the SDK's
// PresetFile via ExtensionsVisitor), which always adds a "Cont" chunk and so gives other bytes
// than the factory presets, and cannot tell a damaged file from one for another plug-in.
#include "VstPresetFile.h"

namespace
{
constexpr int classIdSize = 32;
// The sum is 4 + 4 + 32 + 8 = 48 bytes. It is also the lowest offset at which a chunk or the list
// can begin, so fromBytes tests both against it.
constexpr int headerSize = 4 + 4 + classIdSize + 8;
// The list's offset is the header's last field, eight bytes starting at 48 - 8 = 40.
constexpr int listOffsetPosition = headerSize - 8;
constexpr juce::int32 formatVersion = 1;

void writeId (juce::MemoryOutputStream& out, const char* id) { out.write (id, 4); }

struct ListEntry
{
    juce::String id;
    juce::int64 offset = 0, size = 0;
};
} // namespace

juce::MemoryBlock VstPresetFile::toBytes() const
{
    // The write below takes exactly 32 bytes whatever the string's length, so callers must set a
    // full class ID first; jassert checks this in debug builds only.
    jassert (classId.length() == classIdSize);

    juce::MemoryBlock bytes;
    {
        // The stream must be destroyed before bytes is returned: its destructor trims the block,
        // which grows in larger steps, to the length written.
        juce::MemoryOutputStream out (bytes, false);
        writeId (out, "VST3");
        out.writeInt (formatVersion);
        out.write (classId.toRawUTF8(), classIdSize);
        out.writeInt64 (0); // the list's offset, filled in below

        juce::Array<ListEntry> entries;
        const auto addChunk = [&] (const char* id, const juce::MemoryBlock& data)
        {
            // The position is taken before the data is written, so it marks the chunk's first
            // byte; "Comp" starts at 48.
            entries.add ({ id, out.getPosition(), static_cast<juce::int64> (data.getSize()) });
            out.write (data.getData(), data.getSize());
        };

        addChunk ("Comp", componentState);
        if (controllerState.getSize() > 0)
            addChunk ("Cont", controllerState);

        // With 100 bytes of component state and 20 of controller state, the chunks start at 48 and
        // 148 and the list at 168.
        const auto listOffset = out.getPosition();
        writeId (out, "List");
        out.writeInt (entries.size());
        for (const auto& entry : entries)
        {
            writeId (out, entry.id.toRawUTF8());
            out.writeInt64 (entry.offset);
            out.writeInt64 (entry.size);
        }

        out.setPosition (listOffsetPosition);
        out.writeInt64 (listOffset);
    }
    return bytes;
}

// Fields are filled as they are parsed, so a failure can leave preset partly changed, and a file
// without "Cont" leaves controllerState as it was passed in.
bool VstPresetFile::fromBytes (const juce::MemoryBlock& bytes, VstPresetFile& preset, juce::String& error)
{
    const auto size = static_cast<juce::int64> (bytes.getSize());
    juce::MemoryInputStream in (bytes, false);

    const auto readId = [&in]
    {
        char id[5] = {};
        in.read (id, 4);
        return juce::String (id, 4);
    };

    // The size test comes first and covers the whole header, so the fixed fields can be read
    // without further checks.
    if (size < headerSize || readId() != "VST3")
    {
        error = "not a VST 3 preset (it does not start with \"VST3\")";
        return false;
    }

    const auto version = in.readInt();
    if (version < 1)
    {
        error = "a VST 3 preset of unknown version " + juce::String (version);
        return false;
    }

    char classText[classIdSize + 1] = {};
    in.read (classText, classIdSize);
    preset.classId = juce::String (classText, classIdSize);

    const auto listOffset = in.readInt64();
    if (listOffset < headerSize || listOffset > size - 8 || !in.setPosition (listOffset) || readId() != "List")
    {
        error = "a damaged VST 3 preset (its chunk list is missing)";
        return false;
    }

    const auto count = in.readInt();
    // An entry takes 4 + 8 + 8 = 20 bytes. A list at 168 in a file of 216 bytes has room for (216
    // - 168 - 8) / 20 = 2 entries, so a false count cannot drive the loop past the end.
    if (count < 0 || count > (size - listOffset - 8) / 20)
    {
        error = "a damaged VST 3 preset (its chunk list is cut short)";
        return false;
    }

    bool haveComponent = false;
    for (int i = 0; i < count; ++i)
    {
        ListEntry entry;
        entry.id = readId();
        entry.offset = in.readInt64();
        entry.size = in.readInt64();

        // Comparing the size with the room left avoids adding two numbers from the file, which
        // could overflow. A chunk may end exactly at the list: 20 bytes at 148 with the list at
        // 168 pass.
        if (entry.offset < headerSize || entry.size < 0 || entry.offset > listOffset
            || entry.size > listOffset - entry.offset)
        {
            error = "a damaged VST 3 preset (chunk \"" + entry.id + "\" lies outside the file)";
            return false;
        }

        const auto* start = static_cast<const char*> (bytes.getData()) + entry.offset;
        // Unknown ids are skipped once their range is checked, and a repeated id replaces the
        // earlier chunk.
        if (entry.id == "Comp")
        {
            preset.componentState.replaceAll (start, static_cast<size_t> (entry.size));
            haveComponent = true;
        }
        else if (entry.id == "Cont")
        {
            preset.controllerState.replaceAll (start, static_cast<size_t> (entry.size));
        }
    }

    if (!haveComponent)
    {
        error = "a VST 3 preset without component state (no \"Comp\" chunk)";
        return false;
    }

    return true;
}
