#pragma once

// The screen a stored block passes before JUCE's client reads its trailer. Pure byte logic: it
// depends on nothing of JUCE or the VST 3 SDK, so it is tested on its own as well as through the
// bundle.
//
// JUCE's client parses the "JUCEPrivateData" trailer's value tree recursively and trusts every
// count in it, so a small damaged trailer could overflow the host's stack, hang it, grow its
// memory without bound or throw std::bad_alloc into it.

#include <cstddef>
#include <cstdint>

namespace quillmere::vst3
{
//==============================================================================
/** Decides, without recursion and in time linear in its size, whether the client's trailer at
    the end of a stored block is safe for JUCE to read.

    The trailer is 8 zero bytes, a value tree in JUCE's binary form, that tree's size as a 64-bit
    little-endian number and the text "JUCEPrivateData". The tree passes when its size fits in
    the block and, read as JUCE reads it, every string ends inside it, every count and length is
    covered by the bytes that are left, and trees and arrays nest at most maxDepth deep. JUCE then
    reads only bytes that are there and allocates no more than the tree's size. And what it reads
    stays small, as the trailer JUCE writes is (one tree, one property): at most maxTrees trees,
    maxProperties properties and maxElements array elements in all (JUCE looks each property up
    among those before it, and makes every tree and element), and at most maxNames different
    tree types and property names (JUCE keeps every name for the life of the process).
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
    static constexpr int maxTrees = 256;
    static constexpr int maxProperties = 256;
    static constexpr int maxElements = 4096;
    static constexpr int maxNames = 8;

    static Verdict check (const uint8_t* block, size_t size);

    /** True when JUCE's ValueTree::readFromStream stays inside these bytes and within maxDepth. */
    static bool isReadableTree (const uint8_t* data, size_t size);
};
} // namespace quillmere::vst3
