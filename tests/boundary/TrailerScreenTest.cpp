// The trailer screen on its own: which stored-block trailers JUCE's client may read. Valid trees
// are written by JUCE itself; damaged ones are JUCE's trees with their bytes or counts altered,
// and hand-made trees that nest or count beyond what their bytes hold.

#include "vst3/TrailerScreen.h"

#include "StoredBlocks.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

namespace
{
using quillmere::vst3::TrailerScreen;
using Verdict = TrailerScreen::Verdict;
using testhost::blocks::Bytes;
using testhost::blocks::trailerMagic;
using testhost::blocks::trailerMagicSize;

Bytes bytesOf (const juce::MemoryOutputStream& out)
{
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return Bytes (data, data + out.getDataSize());
}

/** A stored block as JUCE's client writes one around tree; the trailer's length field can be given
    otherwise than the tree's size. */
Bytes blockWith (const Bytes& tree, std::optional<uint64_t> declaredSize = {})
{
    auto block = testhost::blocks::withTrailer (testhost::blocks::processorBlock ("<state/>"), tree);
    if (declaredSize)
        for (size_t i = 0; i < 8; ++i)
            block[block.size() - trailerMagicSize - 8 + i] = static_cast<uint8_t> (*declaredSize >> (8 * i));
    return block;
}

Bytes treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return bytesOf (out);
}

juce::ValueTree privateData()
{
    juce::ValueTree tree (trailerMagic);
    tree.setProperty ("Bypass", false, nullptr);
    return tree;
}

/** A tree with a value of every type and a child with a grandchild, in the eight names (tree
    types and property names) a trailer may use. */
juce::ValueTree richTree()
{
    auto tree = privateData();
    tree.setProperty ("s", "a voice, twice", nullptr);
    tree.setProperty ("d", -9.5, nullptr);
    tree.setProperty ("i", 7, nullptr);
    juce::MemoryBlock blob ("\x01\x02\x03", 3);
    tree.setProperty ("b", blob, nullptr);
    tree.setProperty ("a", juce::Array<juce::var>{ 1, "two", juce::Array<juce::var>{ 3.0 } }, nullptr);
    juce::ValueTree child ("c");
    child.setProperty ("i", juce::int64{ 1 } << 40, nullptr);
    child.appendChild (juce::ValueTree ("c"), nullptr);
    tree.appendChild (child, nullptr);
    return tree;
}

/** The same values under more names than a trailer may use. */
juce::ValueTree manyNamedTree()
{
    auto tree = richTree();
    for (const auto* name : { "Name", "Level", "Count" })
        tree.setProperty (name, 1, nullptr);
    return tree;
}

void writeCount (Bytes& out, int value) { testhost::blocks::appendCompressedInt (out, value); }

void writeString (Bytes& out, const char* text)
{
    const auto name = testhost::blocks::name (text);
    out.insert (out.end(), name.begin(), name.end());
}

/** A tree whose children nest depth deep, each with no properties and one child. */
Bytes nestedTree (int depth)
{
    Bytes out;
    for (int i = 0; i < depth; ++i)
    {
        writeString (out, "T");
        writeCount (out, 0);
        writeCount (out, i + 1 < depth ? 1 : 0);
    }
    return out;
}

/** A tree with one property whose value is an array nested depth deep, as JUCE writes it. */
Bytes nestedArrayTree (int depth)
{
    juce::var value = juce::Array<juce::var>{ 1 };
    for (int i = 1; i < depth; ++i)
        value = juce::Array<juce::var>{ value };
    juce::ValueTree tree ("T");
    tree.setProperty ("a", value, nullptr);
    return treeBytes (tree);
}

/** The same nesting written by hand, as deep as no JUCE writer would go: each level is an array of
    one element, sized as the bytes that follow. */
Bytes handNestedArrayTree (int depth)
{
    Bytes value; // innermost first: an empty array
    value = { 7 };
    writeCount (value, 0);
    for (int i = 1; i < depth; ++i)
    {
        Bytes outer{ 7 };
        writeCount (outer, 1);
        writeCount (outer, static_cast<int> (value.size()));
        outer.insert (outer.end(), value.begin(), value.end());
        value.swap (outer);
    }
    Bytes out;
    writeString (out, "T");
    writeCount (out, 1);
    writeString (out, "a");
    writeCount (out, static_cast<int> (value.size()));
    out.insert (out.end(), value.begin(), value.end());
    writeCount (out, 0); // no children
    return out;
}

struct Case
{
    const char* name;
    Bytes block;
    Verdict expected;
};

/** The bytes before the trailer's length field in a block around tree: where the tree and the 8
    zero bytes before it must fit. */
uint64_t roomBeforeLength (const Bytes& tree) { return blockWith (tree).size() - trailerMagicSize - 8; }

std::vector<Case> cases()
{
    const auto plain = treeBytes (privateData());
    const auto rich = treeBytes (richTree());
    const auto manyNamed = treeBytes (manyNamedTree());

    Bytes hugeCount;
    writeString (hugeCount, "T");
    writeCount (hugeCount, 0x7fffffff); // 2^31 - 1 properties in a few bytes

    Bytes negativeCount;
    writeString (negativeCount, "T");
    writeCount (negativeCount, -5);

    Bytes unterminatedType{ 'T', 'r', 'e', 'e' };

    Bytes valueBeyondEnd;
    writeString (valueBeyondEnd, "T");
    writeCount (valueBeyondEnd, 1);
    writeString (valueBeyondEnd, "name");
    writeCount (valueBeyondEnd, 1000); // a value of 1,000 bytes in a tree of a dozen
    valueBeyondEnd.push_back (5);

    Bytes hugeArray;
    writeString (hugeArray, "T");
    writeCount (hugeArray, 1);
    writeString (hugeArray, "a");
    writeCount (hugeArray, 6);
    hugeArray.push_back (7);
    writeCount (hugeArray, 0x7fffffff);

    Bytes noTrailer (64, 'x');
    Bytes tooShort{ 'J', 'U', 'C', 'E' };

    return {
        { "JUCE's own private data", blockWith (plain), Verdict::safe },
        { "a tree of every value type, with children", blockWith (rich), Verdict::safe },
        { "an empty tree", blockWith ({}, 0), Verdict::safe },
        { "more names than a trailer holds", blockWith (manyNamed), Verdict::damaged },
        { "nested as deep as allowed", blockWith (nestedTree (TrailerScreen::maxDepth)), Verdict::safe },
        { "arrays nested as deep as allowed", blockWith (nestedArrayTree (TrailerScreen::maxDepth)), Verdict::safe },
        { "no trailer name", noTrailer, Verdict::noTrailer },
        { "shorter than a trailer", tooShort, Verdict::noTrailer },
        { "a size larger than the block", blockWith (plain, 1u << 20), Verdict::damaged },
        { "a size of 2^63", blockWith (plain, uint64_t{ 1 } << 63), Verdict::damaged },
        { "a size that eats the zero padding", blockWith (plain, roomBeforeLength (plain) - 8 + 1), Verdict::damaged },
        { "trees nested 40,000 deep", blockWith (nestedTree (40000)), Verdict::damaged },
        { "one level deeper than allowed", blockWith (nestedTree (TrailerScreen::maxDepth + 1)), Verdict::damaged },
        { "arrays nested 4,000 deep", blockWith (handNestedArrayTree (4000)), Verdict::damaged },
        { "arrays nested by hand as deep as allowed", blockWith (handNestedArrayTree (TrailerScreen::maxDepth)),
          Verdict::safe },
        { "2^31 properties declared", blockWith (hugeCount), Verdict::damaged },
        { "2^31 array elements declared", blockWith (hugeArray), Verdict::damaged },
        { "a negative count", blockWith (negativeCount), Verdict::damaged },
        { "a type name with no end", blockWith (unterminatedType), Verdict::damaged },
        { "a value longer than the tree", blockWith (valueBeyondEnd), Verdict::damaged },
    };
}

TEST (TrailerScreen, JudgesEachTrailerAsJuceWouldReadIt)
{
    for (const auto& c : cases())
    {
        EXPECT_EQ (TrailerScreen::check (c.block.data(), c.block.size()), c.expected) << c.name;

        // What passes with a tree in it, JUCE reads back as a tree.
        const auto nameSize = trailerMagicSize;
        if (c.expected == Verdict::safe && c.block.size() > nameSize + 8 + 8 + 8)
        {
            uint64_t treeSize = 0;
            std::memcpy (&treeSize, c.block.data() + c.block.size() - nameSize - 8, 8);
            if (treeSize > 0)
            {
                const auto* tree = c.block.data() + c.block.size() - nameSize - 8 - treeSize;
                EXPECT_TRUE (juce::ValueTree::readFromData (tree, static_cast<size_t> (treeSize)).isValid()) << c.name;
            }
        }
    }
}

TEST (TrailerScreen, EveryTruncationOfAValidTreeIsDamaged)
{
    const auto tree = treeBytes (richTree());
    for (size_t size = 1; size < tree.size(); ++size)
    {
        const Bytes cut (tree.begin(), tree.begin() + static_cast<std::ptrdiff_t> (size));
        const auto block = blockWith (cut);
        EXPECT_NE (TrailerScreen::check (block.data(), block.size()), Verdict::safe) << "cut to " << size << " bytes";
    }
}

// Bit flips and random bytes: whatever the screen passes, JUCE's reader stays inside the tree and
// builds no more than the tree's bytes can describe (the sanitizer presets catch any read beyond).
TEST (TrailerScreen, WhatPassesJuceReadsWithinItsBytes)
{
    const auto original = treeBytes (richTree());
    std::mt19937 random (20270102);
    int passed = 0;

    for (int round = 0; round < 4000; ++round)
    {
        auto tree = original;
        const auto flips = 1 + static_cast<int> (random() % 4);
        for (int i = 0; i < flips; ++i)
            tree[random() % tree.size()] ^= static_cast<uint8_t> (1u << (random() % 8));

        const auto block = blockWith (tree);
        if (TrailerScreen::check (block.data(), block.size()) != Verdict::safe)
            continue;

        ++passed;
        // A copy of exactly the tree's bytes on the heap, so a read beyond is one past the block.
        const std::unique_ptr<uint8_t[]> exact (new uint8_t[tree.size()]);
        std::memcpy (exact.get(), tree.data(), tree.size());
        const auto read = juce::ValueTree::readFromData (exact.get(), tree.size());
        EXPECT_LE (read.getNumProperties() + read.getNumChildren(), static_cast<int> (tree.size()));
    }

    // Flips inside string bytes and values keep the tree readable: a screen that refused everything
    // would pass this test without checking anything.
    EXPECT_GT (passed, 100);
}

TEST (TrailerScreen, DeepTreesAreJudgedWithoutRecursion)
{
    // A million levels in 3 MB: judged on the stack of a thread with 64 KiB, where any recursion
    // per level would overflow.
    const auto block = blockWith (nestedTree (1'000'000));

    struct Runner final : juce::Thread
    {
        Runner (const Bytes& b) : juce::Thread ("trailer screen", 64 * 1024), block (b) {}
        void run() override { verdict = TrailerScreen::check (block.data(), block.size()); }
        const Bytes& block;
        Verdict verdict = Verdict::safe;
    };
    Runner runner (block);
    ASSERT_TRUE (runner.startThread());
    EXPECT_TRUE (runner.waitForThreadToExit (60000));
    EXPECT_EQ (runner.verdict, Verdict::damaged);
}
} // namespace
