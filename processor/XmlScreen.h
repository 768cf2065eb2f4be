#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

/** Decides whether the XML text of a saved state is safe to hand to JUCE's XML parser.

    A saved state comes from outside: a damaged project, another plug-in's preset, or a file
    made to hurt. JUCE's parser recurses once per nesting level with no limit, expands
    document-type entities, and spends time quadratic in the number of distinct names, so a
    block of a few hundred kilobytes can overflow the host's stack or stall it for minutes.

    The screen walks the text once, without recursion, and passes only well-formed UTF-8 XML
    of the plain kind the plug-in writes itself: an optional declaration, comments and
    processing instructions, then one root element whose elements, attributes, character data,
    comments, CDATA sections and character references may be anything within the limits below.
    It refuses document types, processing instructions inside the root (one followed by text
    sends the parser into an endless loop), references to named entities other than the five
    predefined ones, character references to code points a string cannot hold, more references
    in one value or text than its length allows (the parser's cost is their product), names
    outside [A-Za-z0-9_.:-], and text that ends before the root element is closed. Everything after the root's end is
   ignored, as the parser ignores it.
*/
namespace XmlScreen
{
struct Limits
{
    size_t maxBytes = size_t{ 1 } << 20; ///< of UTF-8 text
    int maxDepth = 128;                  ///< levels of element nesting, the root being level 1
    int maxElements = 10000;             ///< elements in the whole document
    int maxAttributes = 10000;           ///< attributes in the whole document
    /** Over all attribute values and runs of text: each one's references times its length in
        bytes. The parser copies what it has read of a value at every reference, so a value of
        many references costs their number times its length. */
    size_t maxReferenceWork = size_t{ 1 } << 22;
};

/** The names a saved state can hold: the root's tag (compared without regard to case), the
    tags and attribute names the plug-in writes, and at most maxUnknownNames others in one
    block. JUCE's parser keeps every name it reads for the life of the process, so a block's
    names cost memory for good, however often blocks with new names come. */
struct Names
{
    const char* root = "PARAMETERS";
    std::initializer_list<const char*> known;
    size_t maxUnknownNames = 8;
};

/** The text, which must pass the screen, as the saved state can hold it: of several
    attributes with one name on an element only the first, and no attribute named beyond the
    unknown names allowed. Empty when the text names more unknown tags than allowed: such a
    block is refused. Everything else is copied as it is. */
std::string restrictNames (const char* text, size_t numBytes, const Names& names);

/** True when numBytes of text starting at text pass the screen (text need not be
    null-terminated; a zero byte in it fails). */
bool passes (const char* text, size_t numBytes, const Limits& limits = {}) noexcept;

/** True when the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing
    beyond U+10FFFF. */
bool isValidUtf8 (const char* text, size_t numBytes) noexcept;
} // namespace XmlScreen
