#pragma once

// The bytes of the blocks the plug-in stores, built the way hosts find them: the processor's
// part ("VC2!", the text's length as a 32-bit little-endian number, the text and a terminating
// zero) followed by the client's trailer (8 zero bytes, a "JUCEPrivateData" value tree in JUCE's
// binary form, the tree's length as a 64-bit little-endian number, and the text
// "JUCEPrivateData"). Tests build sound blocks, damaged ones and hostile trees from these pieces.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testhost::blocks
{
using Bytes = std::vector<uint8_t>;

/** The first four bytes of the processor's part. */
constexpr char processorMagic[] = "VC2!";

/** The text that ends the client's trailer and names the root of its tree. */
constexpr char trailerMagic[] = "JUCEPrivateData";
constexpr size_t trailerMagicSize = sizeof (trailerMagic) - 1;

inline Bytes bytesOf (const std::string& text) { return Bytes (text.begin(), text.end()); }

inline Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** The processor's part around text: magic, length (lengthField when given, else the text's
    size), the text and, unless left out, the terminating zero. */
inline Bytes processorBlock (const std::string& text, bool terminator = true, int64_t lengthField = -1)
{
    const auto length = static_cast<uint32_t> (lengthField < 0 ? static_cast<int64_t> (text.size()) : lengthField);
    Bytes bytes (processorMagic, processorMagic + 4);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back (static_cast<uint8_t> ((length >> shift) & 0xff));
    bytes.insert (bytes.end(), text.begin(), text.end());
    if (terminator)
        bytes.push_back (0);
    return bytes;
}

//==============================================================================
/** JUCE's compressed integer: a byte count (top bit set for a negative value), then the
    magnitude's bytes, little-endian. */
inline void appendCompressedInt (Bytes& out, int64_t value)
{
    auto magnitude = static_cast<uint64_t> (value < 0 ? -value : value);
    Bytes digits;
    for (; magnitude != 0; magnitude >>= 8)
        digits.push_back (static_cast<uint8_t> (magnitude & 0xff));
    out.push_back (static_cast<uint8_t> (digits.size() | (value < 0 ? 0x80u : 0u)));
    out.insert (out.end(), digits.begin(), digits.end());
}

inline Bytes compressedInt (int64_t value)
{
    Bytes out;
    appendCompressedInt (out, value);
    return out;
}

/** A zero-terminated name, as value trees write types and property names. */
inline Bytes name (const char* text)
{
    Bytes out (text, text + std::strlen (text));
    out.push_back (0);
    return out;
}

/** The root of a trailer tree declaring numProperties properties, the first named "Bypass"; its
    value and the rest follow. */
inline Bytes bypassHead (int64_t numProperties = 1)
{
    return name (trailerMagic) + compressedInt (numProperties) + name ("Bypass");
}

/** A trailer tree with one property, "Bypass", holding the value bytes given, and no children. */
inline Bytes bypassProperty (const Bytes& value, int64_t numProperties = 1)
{
    return bypassHead (numProperties) + value + compressedInt (0);
}

/** The tree the client writes: the boolean Bypass (a value of one byte, 2 for true, 3 for false). */
inline Bytes bypassTree (bool bypass)
{
    return bypassProperty (Bytes{ 0x01, 0x01, bypass ? uint8_t (2) : uint8_t (3) });
}

/** A trailer tree whose root has one child, which has one child, levels deep, ending in a leaf. */
inline Bytes nestedChildren (int levels, const char* childName = "c")
{
    auto tree = name (trailerMagic) + compressedInt (0) + compressedInt (1);
    for (int i = 0; i < levels; ++i)
        tree = tree + name (childName) + compressedInt (0) + compressedInt (1);
    return tree + name (childName) + compressedInt (0) + compressedInt (0);
}

//==============================================================================
/** The client's trailer around tree, after the processor bytes given. */
inline Bytes withTrailer (Bytes processor, const Bytes& tree)
{
    processor.insert (processor.end(), 8, 0);
    processor.insert (processor.end(), tree.begin(), tree.end());
    for (int shift = 0; shift < 64; shift += 8)
        processor.push_back (static_cast<uint8_t> ((static_cast<uint64_t> (tree.size()) >> shift) & 0xff));
    processor.insert (processor.end(), trailerMagic, trailerMagic + trailerMagicSize);
    return processor;
}

/** The client's trailer alone, as the plug-in writes it for the bypass state given. */
inline Bytes trailer (bool bypass) { return withTrailer ({}, bypassTree (bypass)); }

/** True when the block ends with the trailer's magic. */
inline bool endsWithTrailerMagic (const Bytes& block)
{
    return block.size() >= trailerMagicSize
           && std::memcmp (block.data() + block.size() - trailerMagicSize, trailerMagic, trailerMagicSize) == 0;
}

/** The tree length a block's trailer declares; 0 when the block has no trailer. */
inline uint64_t declaredTreeSize (const Bytes& block)
{
    if (block.size() < trailerMagicSize + 8 || !endsWithTrailerMagic (block))
        return 0;
    uint64_t size = 0;
    const auto lengthAt = block.size() - trailerMagicSize - 8;
    for (size_t i = 0; i < 8; ++i)
        size |= static_cast<uint64_t> (block[lengthAt + i]) << (8 * i);
    return size;
}

/** The processor's part of a stored block: the block without the client's trailer; the whole
    block when it has none, or one that does not fit. */
inline Bytes processorPart (const Bytes& stored)
{
    if (stored.size() < trailerMagicSize + 16 || !endsWithTrailerMagic (stored))
        return stored;
    const auto treeSize = declaredTreeSize (stored);
    if (treeSize > stored.size() - trailerMagicSize - 16)
        return stored;
    return Bytes (stored.begin(), stored.end() - static_cast<std::ptrdiff_t> (treeSize + 16 + trailerMagicSize));
}

/** The block with its trailer's length field naming far more bytes than the block has. */
inline Bytes withOverlongTrailer (Bytes block)
{
    if (block.size() >= trailerMagicSize + 8)
        block.at (block.size() - trailerMagicSize - 1) = 0x7f; // the length's top byte
    return block;
}
} // namespace testhost::blocks
