#include "vst3/TrailerScreen.h"

#include <cstring>

namespace quillmere::vst3
{
namespace
{
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    size_t left() const noexcept { return size - position; }
    uint8_t next() noexcept { return data[position++]; }

    bool skip (size_t numBytes) noexcept
    {
        if (numBytes > left())
            return false;
        position += numBytes;
        return true;
    }

    /** A zero-terminated string that ends inside the data. */
    bool string (size_t& length) noexcept
    {
        const auto* end = static_cast<const uint8_t*> (std::memchr (data + position, 0, left()));
        if (end == nullptr)
            return false;
        length = static_cast<size_t> (end - (data + position));
        lastString = data + position;
        position += length + 1;
        return true;
    }

    const uint8_t* lastString = nullptr;

    /** JUCE's compressed int: a size byte (sign in its top bit), then up to 4 bytes. */
    bool signedCount (int& value) noexcept
    {
        if (left() == 0)
            return false;
        const auto sizeByte = next();
        const auto numBytes = static_cast<size_t> (sizeByte & 0x7f);
        if (numBytes > 4 || numBytes > left())
            return false;

        uint32_t magnitude = 0;
        for (size_t i = 0; i < numBytes; ++i)
            magnitude |= static_cast<uint32_t> (next()) << (8 * i);
        if (magnitude > 0x7fffffffu)
            return false;

        value = (sizeByte & 0x80) != 0 ? -static_cast<int> (magnitude) : static_cast<int> (magnitude);
        return true;
    }

    /** A count of items that follow: not negative, and each item takes at least one of the
        bytes left. */
    bool count (int& value) noexcept
    {
        return signedCount (value) && value >= 0 && static_cast<size_t> (value) <= left();
    }
};
} // namespace

TrailerScreen::Verdict TrailerScreen::check (const uint8_t* block, size_t size)
{
    static constexpr char magic[] = "JUCEPrivateData";
    constexpr size_t magicSize = sizeof (magic) - 1, lengthSize = 8, paddingSize = 8;

    if (size < magicSize + lengthSize || std::memcmp (block + size - magicSize, magic, magicSize) != 0)
        return Verdict::noTrailer;

    uint64_t treeSize = 0;
    for (size_t i = 0; i < lengthSize; ++i)
        treeSize |= static_cast<uint64_t> (block[size - magicSize - lengthSize + i]) << (8 * i);

    const auto room = static_cast<uint64_t> (size - magicSize - lengthSize);
    if (room < paddingSize || treeSize > room - paddingSize)
        return Verdict::damaged;

    // JUCE reads no tree of size zero: its client writes one where the processor has a bypass
    // parameter of its own.
    if (treeSize == 0)
        return Verdict::safe;

    const auto* tree = block + room - treeSize;
    return isReadableTree (tree, static_cast<size_t> (treeSize)) ? Verdict::safe : Verdict::damaged;
}

bool TrailerScreen::isReadableTree (const uint8_t* data, size_t size)
{
    Reader reader{ data, size };

    // What is still to be read at each open level: properties of a tree, children of a tree,
    // or elements of an array.
    struct Level
    {
        enum class Kind
        {
            properties,
            children,
            elements
        } kind;
        int remaining;
    };

    Level levels[2 * maxDepth + 2];
    int numLevels = 0, treeDepth = 0, arrayDepth = 0;
    int numTrees = 0, numProperties = 0, numElements = 0;

    // JUCE keeps every tree type and property name it reads for the life of the process.
    const uint8_t* names[maxNames]{};
    size_t nameLengths[maxNames]{};
    int numNames = 0;
    const auto isNameAllowed = [&] (size_t length) -> bool
    {
        for (int i = 0; i < numNames; ++i)
            if (nameLengths[i] == length && std::memcmp (names[i], reader.lastString, length) == 0)
                return true;
        if (numNames == maxNames)
            return false;
        names[numNames] = reader.lastString;
        nameLengths[numNames++] = length;
        return true;
    };

    // Opens a tree at the reader: its type, then its properties. False when damaged; an
    // empty type ends JUCE's reading of the enclosing list there.
    const auto openTree = [&] (bool& ended) -> bool
    {
        size_t typeLength = 0;
        if (!reader.string (typeLength))
            return false;
        ended = typeLength == 0;
        if (ended)
            return true;
        if (++treeDepth > maxDepth || ++numTrees > maxTrees || !isNameAllowed (typeLength))
            return false;

        int declaredProperties = 0;
        if (!reader.count (declaredProperties))
            return false;
        numProperties += declaredProperties;
        if (numProperties > maxProperties)
            return false;
        levels[numLevels++] = { Level::Kind::properties, declaredProperties };
        return true;
    };

    bool ended = false;
    if (!openTree (ended))
        return false;

    while (numLevels > 0)
    {
        auto& level = levels[numLevels - 1];

        if (level.remaining == 0)
        {
            if (level.kind == Level::Kind::properties)
            {
                // The properties are done: the children follow at the same level.
                int numChildren = 0;
                if (!reader.count (numChildren))
                    return false;
                level = { Level::Kind::children, numChildren };
            }
            else
            {
                if (level.kind == Level::Kind::children)
                    --treeDepth;
                else
                    --arrayDepth;
                --numLevels;
            }
            continue;
        }

        --level.remaining;

        if (level.kind == Level::Kind::children)
        {
            if (!openTree (ended))
                return false;
            if (ended)
                levels[numLevels - 1].remaining = 0; // JUCE stops reading children here
            continue;
        }

        if (level.kind == Level::Kind::properties)
        {
            // JUCE reads no value after an empty name.
            size_t nameLength = 0;
            if (!reader.string (nameLength))
                return false;
            if (nameLength == 0)
                continue;
            if (!isNameAllowed (nameLength))
                return false;
        }

        // A value: its size, then (when positive) a marker and what the marker promises.
        int numBytes = 0;
        if (!reader.signedCount (numBytes))
            return false;
        if (numBytes <= 0)
            continue;
        if (static_cast<size_t> (numBytes) > reader.left())
            return false;

        const auto marker = reader.next();
        const auto payload = static_cast<size_t> (numBytes - 1);

        switch (marker)
        {
            case 1: // int
                if (!reader.skip (4))
                    return false;
                break;
            case 4: // double
            case 6: // int64
                if (!reader.skip (8))
                    return false;
                break;
            case 2: // true
            case 3: // false
                break;
            case 7: // array
            {
                int declaredElements = 0;
                if (!reader.count (declaredElements) || ++arrayDepth > maxDepth)
                    return false;
                numElements += declaredElements;
                if (numElements > maxElements)
                    return false;
                levels[numLevels++] = { Level::Kind::elements, declaredElements };
                break;
            }
            default: // string, binary and anything else: the bytes the size names
                if (!reader.skip (payload))
                    return false;
                break;
        }
    }

    return true;
}
} // namespace quillmere::vst3
