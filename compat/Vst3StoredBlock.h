#pragma once

// Included by compat/Vst3Component.h only: how the component guard takes a stored block from the
// host before JUCE 7.0.5's client sees it.
//
// JUCE 7.0.5's setState trusts the host's stream and the block's trailer:
// - it reads an ISizeableStream with repeated reads that all land at the start of its buffer, so a
//   stream that hands out a few bytes per read (or reports a wrong size) restores nothing while
//   the call answers kResultOk;
// - it parses the "JUCEPrivateData" trailer's value tree recursively and trusts every count in
//   it, so a small damaged trailer can overflow the host's stack, hang it, grow its memory
//   without bound or throw std::bad_alloc into it.
// The guard reads the whole stream itself (StoredBlock::readFrom), screens the trailer without
// recursion against the bytes actually present (TrailerScreen), and hands JUCE the block as one
// complete in-memory stream (BlockStream). Steps aside with the rest of the bridge on JUCE 7.0.9.

#if JUCE_VERSION < 0x070009

    #include <cstdint>
    #include <cstring>
    #include <vector>

namespace quillmere::compat
{
/** The bytes of a stored block as the host's stream holds them. */
struct StoredBlock
{
    /** More than this is no block the plug-in ever wrote (its text alone is capped at 4 MiB). */
    static constexpr size_t maxBytes = size_t{ 16 } << 20;

    enum class Outcome
    {
        read,    ///< bytes holds the whole stream
        tooLarge ///< the stream holds more than maxBytes
    };

    /** Reads the host's stream from its start to its real end: read after read until one hands
        out nothing, whatever the stream says about its size or how little each read gives, and
        whether or not it can seek. */
    static Outcome readFrom (Steinberg::IBStream& stream, std::vector<uint8_t>& bytes)
    {
        bytes.clear();

        // A stream that cannot seek is read from where it stands: the start, for a stream a host
        // has just made for the block.
        stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);

        constexpr Steinberg::int32 chunk = 64 * 1024;

        for (;;)
        {
            const auto before = bytes.size();
            bytes.resize (before + chunk);

            Steinberg::int32 numRead = 0;
            const auto result = stream.read (bytes.data() + before, chunk, &numRead);
            numRead = result == Steinberg::kResultOk ? juce::jlimit (0, chunk, numRead) : 0;
            bytes.resize (before + static_cast<size_t> (numRead));

            if (numRead == 0)
                return Outcome::read;

            if (bytes.size() > maxBytes)
                return Outcome::tooLarge;
        }
    }
};

//==============================================================================
/** Decides, without recursion and in time linear in its size, whether the client's trailer at
    the end of a stored block is safe for JUCE to read.

    The trailer is 8 zero bytes, a value tree in JUCE's binary form, that tree's size as a 64-bit
    little-endian number and the text "JUCEPrivateData". The tree passes when its size fits in
    the block and, read as JUCE reads it, every string ends inside it, every count and length is
    covered by the bytes that are left, and trees and arrays nest at most maxDepth deep. JUCE then
    reads only bytes that are there and allocates no more than the tree's size.
*/
struct TrailerScreen
{
    enum class Verdict
    {
        noTrailer, ///< the block does not end with the trailer's name: JUCE reads no tree
        safe,
        damaged
    };

    static constexpr int maxDepth = 64;

    static Verdict check (const uint8_t* block, size_t size)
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

        const auto* tree = block + room - treeSize;
        return isReadableTree (tree, static_cast<size_t> (treeSize)) ? Verdict::safe : Verdict::damaged;
    }

    /** True when JUCE's ValueTree::readFromStream stays inside these bytes and within maxDepth. */
    static bool isReadableTree (const uint8_t* data, size_t size)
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
            if (++treeDepth > maxDepth)
                return false;

            int numProperties = 0;
            if (!reader.count (numProperties))
                return false;
            levels[numLevels++] = { Level::Kind::properties, numProperties };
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
                    int numElements = 0;
                    if (!reader.count (numElements) || ++arrayDepth > maxDepth)
                        return false;
                    levels[numLevels++] = { Level::Kind::elements, numElements };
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

private:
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
            position += length + 1;
            return true;
        }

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
};

//==============================================================================
/** A complete stored block as one in-memory stream, the way JUCE's client reads a block best:
    its size known, all of it handed out by one read. */
class BlockStream final : public RefCounted<Steinberg::IBStream, Steinberg::ISizeableStream>
{
public:
    explicit BlockStream (const std::vector<uint8_t>& bytesIn) : bytes (bytesIn) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (queried, FUnknown::iid) || FUnknownPrivate::iidEqual (queried, IBStream::iid))
            return answer (static_cast<IBStream*> (this), obj);
        if (FUnknownPrivate::iidEqual (queried, ISizeableStream::iid))
            return answer (static_cast<ISizeableStream*> (this), obj);
        *obj = nullptr;
        return kNoInterface;
    }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numRead) override
    {
        const auto available = static_cast<int64_t> (bytes.size()) - position;
        const auto count = static_cast<Steinberg::int32> (juce::jlimit (int64_t{ 0 }, available, int64_t{ numBytes }));
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
        position += count;
        if (numRead != nullptr)
            *numRead = count;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32* numWritten) override
    {
        if (numWritten != nullptr)
            *numWritten = 0;
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto size = static_cast<int64_t> (bytes.size());
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : mode == kIBSeekEnd ? size : -1;
        if (base < 0 || pos < -size || pos > size || base + pos < 0 || base + pos > size)
            return Steinberg::kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;
        *pos = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = static_cast<Steinberg::int64> (bytes.size());
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kResultFalse; }

private:
    const std::vector<uint8_t>& bytes;
    int64_t position = 0;
};
} // namespace quillmere::compat

#endif
