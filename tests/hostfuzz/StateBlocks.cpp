/*
 * Turns a good saved block into input that a reader must survive, and checks saved blocks by
 * searching their text. damagedCopy works on raw bytes and may hit any part of the block.
 * hostileTrailer leaves the processor part as it was and puts a made-up trailer behind it, so the
 * damage lies in the trailer alone. Both take their choices from the caller's generator: an added
 * or dropped draw shifts every later choice of the sequence, and an old seed then no longer gives
 * the same calls.
 */
#include "StateBlocks.h"

#include <algorithm>
#include <cstring>

namespace hostfuzz
{
namespace
{
using namespace testhost::blocks;

constexpr auto magicSize = trailerMagicSize;

/** A var holding arrays nested depth levels deep (each level's size field is a guess, as a
    damaged block would have it). */
Bytes nestedArrays (int depth)
{
    // Built in a loop from the outside in, so the depth costs no stack here. Depth 2 gives size 3,
    // 7, count 1, size 3, 7, count 1, then size 1 and the false that closes the innermost array.
    Bytes value;
    for (int level = 0; level < depth; ++level)
    {
        appendCompressedInt (value, 3); // size of what follows (not checked by readers)
        value.push_back (7);            // array
        appendCompressedInt (value, 1); // one element
    }
    appendCompressedInt (value, 1);
    value.push_back (3); // false
    return value;
}
} // namespace

NamedBlock damagedCopy (const Bytes& good, std::mt19937_64& random)
{
    auto bytes = good;
    // An index below n. Zero is answered apart, since a remainder by zero is undefined; callers
    // must still not index an empty block with it.
    const auto pick = [&] (size_t n) { return n == 0 ? size_t{ 0 } : static_cast<size_t> (random() % n); };

    switch (random() % 8)
    {
        case 0:
            // The new length is below the old one: 100 bytes leave 0 to 99. The name is made after
            // the resize and so tells the new length.
            bytes.resize (pick (bytes.size()));
            return { "truncated to " + std::to_string (bytes.size()), bytes };
        case 1:
        {
            // One to eight flips. Two may hit the same bit and cancel out, so the copy can equal
            // the original.
            const auto flips = 1 + pick (8);
            for (size_t i = 0; i < flips && !bytes.empty(); ++i)
                bytes[pick (bytes.size())] ^= static_cast<uint8_t> (1u << pick (8));
            return { "bit flips", bytes };
        }
        case 2:
        {
            Bytes noise (pick (4096));
            for (auto& b : noise)
                b = static_cast<uint8_t> (random());
            return { "noise", noise };
        }
        case 3:
        {
            // The trailer's length field says more (or less) than the trailer holds.
            if (bytes.size() > magicSize + 8)
            {
                // The eight length bytes stand just before the magic that ends the block. The size
                // test above keeps this unsigned subtraction from wrapping on a short block, which
                // goes out unchanged.
                const auto at = bytes.size() - magicSize - 8;
                const uint64_t lies[]{ 0,           1, 7, 0xFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                                       bytes.size() };
                const auto lie = lies[pick (std::size (lies))];
                // Lowest byte first, whatever the machine's own byte order.
                for (int i = 0; i < 8; ++i)
                    bytes[at + static_cast<size_t> (i)] = static_cast<uint8_t> (lie >> (8 * i));
            }
            return { "trailer length rewritten", bytes };
        }
        case 4:
        {
            // The processor's own length field (after its four-byte magic) rewritten.
            if (bytes.size() >= 8)
            {
                const uint32_t lies[]{ 0, 1, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<uint32_t> (bytes.size()) };
                const auto lie = lies[pick (std::size (lies))];
                for (int i = 0; i < 4; ++i)
                    bytes[4 + static_cast<size_t> (i)] = static_cast<uint8_t> (lie >> (8 * i));
            }
            return { "length field rewritten", bytes };
        }
        case 5:
            return { "trailer only",
                     Bytes (bytes.begin() + static_cast<std::ptrdiff_t> (processorPart (bytes).size()), bytes.end()) };
        case 6:
        {
            // The copy is needed because a vector must not insert a range of its own elements into
            // itself.
            Bytes doubled = bytes;
            doubled.insert (doubled.end(), bytes.begin(), bytes.end());
            return { "block twice", doubled };
        }
        default:
            // The + 1 lets the zeros also land behind the last byte; up to 63 are put in.
            bytes.insert (bytes.begin() + static_cast<std::ptrdiff_t> (pick (bytes.size() + 1)), pick (64), 0);
            return { "zeros inserted", bytes };
    }
}

NamedBlock hostileTrailer (const Bytes& good, std::mt19937_64& random)
{
    const auto processor = processorPart (good);
    switch (random() % 6)
    {
        case 0:
        {
            const int depth = random() % 2 == 0 ? 40000 : 3000;
            return { "trailer tree nested " + std::to_string (depth) + " deep",
                     withTrailer (processor, nestedChildren (depth - 1, "n")) };
        }
        case 1:
            return { "Bypass arrays nested 40000 deep",
                     withTrailer (processor, bypassProperty (nestedArrays (40000))) };
        case 2:
        {
            Bytes value;
            // Marker byte plus a count that takes five bytes in JUCE's compressed form makes 6, so
            // the size is true and only the count lies. 2147483647 is the largest positive int, so
            // a test for negative counts does not catch it.
            appendCompressedInt (value, 6);
            value.push_back (7);
            appendCompressedInt (value, 2147483647);
            return { "Bypass array declaring 2147483647 elements", withTrailer (processor, bypassProperty (value)) };
        }
        case 3:
        {
            // One complete property (false) is present, so a reader gets through the first and
            // runs out of bytes on the second.
            Bytes value;
            appendCompressedInt (value, 1);
            value.push_back (3);
            return { "tree declaring 2147483647 properties",
                     withTrailer (processor, bypassProperty (value, 2147483647)) };
        }
        case 4:
        {
            Bytes value;
            appendCompressedInt (value, 2147483647);
            value.push_back (8);
            return { "Bypass binary declaring 2 GiB", withTrailer (processor, bypassProperty (value)) };
        }
        default:
        {
            Bytes value;
            appendCompressedInt (value, 2147483647);
            value.push_back (5);
            // Two characters and no closing zero, so neither the declared size nor a search for
            // the terminator ends inside the value.
            value.insert (value.end(), { 'a', 'b' });
            return { "Bypass string declaring 2 GiB", withTrailer (processor, bypassProperty (value)) };
        }
    }
}

// Searches the whole block as text, binary parts included; zero bytes do not stop std::string's
// find. Only the presence of the attribute counts, not what it holds.
bool lacksAParameterValue (const Bytes& saved)
{
    const std::string text (saved.begin(), saved.end());
    for (const auto* id : { "input", "compMix", "output" })
    {
        bool found = false;
        for (auto at = text.find ("<PARAM "); at != std::string::npos && !found; at = text.find ("<PARAM ", at + 1))
        {
            // Without a closing '>' the length becomes huge and substr cuts it to the end of the
            // text.
            const auto element = text.substr (at, text.find ('>', at) - at);
            // The leading space and both quotes make the match exact: uid="input" or id="input2"
            // does not count as input.
            found = element.find (std::string (" id=\"") + id + "\"") != std::string::npos
                    && element.find (" value=\"") != std::string::npos;
        }
        if (!found)
            return true;
    }
    return false;
}

bool holdsNonFiniteValue (const Bytes& saved)
{
    const std::string text (saved.begin(), saved.end());
    // With the quotes only a whole attribute value matches, so a word such as "info" is no hit.
    for (const auto* needle : { "\"nan\"", "\"-nan\"", "\"inf\"", "\"-inf\"", "\"NaN\"", "\"Inf\"", "\"-Inf\"" })
        if (text.find (needle) != std::string::npos)
            return true;
    return false;
}
} // namespace hostfuzz
