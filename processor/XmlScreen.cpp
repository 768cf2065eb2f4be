/*
 * Judges XML text in one pass and, in a second, copies it with some attributes left out. The first
 * checks size, zero bytes and UTF-8 before a Scanner walks the markup with one position and
 * running totals, stopping at the first refusal or at the end of the root element. The second,
 * NameRestriction, makes no syntax checks of its own, so passes has to succeed on a text before
 * restrictNames is called on it. Both share the character tests at the top and so agree on where a
 * name ends.
 */
#include "processor/XmlScreen.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace XmlScreen
{
namespace
{
// Plain range tests, so the answer does not depend on the locale. The first character of a name
// gets no special treatment: a digit or a hyphen may start one.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == '.' || c == ':';
}

bool isSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Shared by character references and the UTF-8 check. The range 0xd800 to 0xdfff holds the UTF-16
// surrogates, which are not characters by themselves.
bool isValidCodePoint (std::uint32_t c) noexcept { return c != 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff); }

/** One pass over the text, keeping only counts: never recurses, so nesting costs nothing. */
class Scanner
{
public:
    Scanner (const char* textIn, size_t sizeIn, const Limits& limitsIn) noexcept :
        text (textIn), size (sizeIn), limits (limitsIn)
    {
    }

    bool scan() noexcept
    {
        // Comments and instructions are already skipped, so "<!" here can only open something that
        // may not stand before the root, such as a document type or a CDATA section.
        if (!skipMiscellany() || !startsWith ("<") || startsWith ("</") || startsWith ("<!"))
            return false;

        // The depth counter stands in for a stack of open elements. For a root holding one empty
        // element it goes to 1 at the root's start tag, stays at 1 for the child and returns to 0
        // at the root's end tag, which ends the scan.
        for (int depth = 0;;)
        {
            if (startsWith ("</"))
            {
                if (!readEndTag())
                    return false;

                // Depth is at least 1 here: the first tag is not an end tag, and the loop returns
                // as soon as depth is back at 0.
                if (--depth == 0)
                    return true;
            }
            else if (startsWith ("<!--"))
            {
                // Comments and CDATA sections have to be recognised before the general "<!" branch
                // below, which would refuse them.
                if (!skipSection ("<!--", "-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (!skipSection ("<![CDATA[", "]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                // JUCE 7.0.5's parser never gets past a processing instruction followed by text
                // inside an element (it rolls back to the instruction and skips it again).
                return false;
            }
            else if (startsWith ("<!"))
            {
                return false; // a document type or something stranger
            }
            else
            {
                bool isEmpty = false;

                if (!readStartTag (isEmpty))
                    return false;

                // With a limit of 128, the 128th element open at once passes and the 129th is
                // refused.
                if (!isEmpty && ++depth > limits.maxDepth)
                    return false;

                if (depth == 0)
                    return true; // an empty root element
            }

            // Leaves pos on the next '<', which the branches above rely on: readStartTag steps
            // over that character without looking at it.
            if (!skipCharacterData())
                return false;
        }
    }

private:
    bool atEnd() const noexcept { return pos >= size; }
    char peek() const noexcept { return atEnd() ? '\0' : text[pos]; }

    // Steps are taken only over characters known to be there, so pos never exceeds size and the
    // subtraction cannot wrap. The length test comes first because the text need not end in a zero
    // byte.
    bool startsWith (const char* s) const noexcept
    {
        const auto length = std::strlen (s);
        return size - pos >= length && std::memcmp (text + pos, s, length) == 0;
    }

    /** Skips a section from its opening text to the end of its terminator. The search starts
        after the opening, as the parser's does, so "<?>" or "<!-->" end nothing. */
    bool skipSection (const char* opening, const char* terminator) noexcept
    {
        pos += std::strlen (opening);
        const auto length = std::strlen (terminator);

        for (; size - pos >= length; ++pos)
        {
            if (std::memcmp (text + pos, terminator, length) == 0)
            {
                pos += length;
                return true;
            }
        }

        return false;
    }

    bool skipSpaces() noexcept
    {
        const auto start = pos;
        while (!atEnd() && isSpace (text[pos]))
            ++pos;
        return pos != start;
    }

    /** White space, comments and processing instructions (the declaration among them). */
    bool skipMiscellany() noexcept
    {
        for (;;)
        {
            skipSpaces();

            if (startsWith ("<!--"))
            {
                if (!skipSection ("<!--", "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (!skipSection ("<?", "?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool readName() noexcept
    {
        const auto start = pos;
        while (!atEnd() && isNameChar (text[pos]))
            ++pos;
        return pos != start;
    }

    // Consumes c only on a match, so after a failure the caller can test for something else at the
    // same place. At the end of the text peek gives a zero byte, which matches nothing asked for
    // here.
    bool expect (char c) noexcept
    {
        if (peek() != c)
            return false;
        ++pos;
        return true;
    }

    /** &amp; &quot; &apos; &lt; &gt; or a character reference to a code point a string can hold. */
    bool readReference() noexcept
    {
        for (const auto* entity : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
        {
            if (startsWith (entity))
            {
                pos += std::strlen (entity);
                return true;
            }
        }

        if (!startsWith ("&#"))
            return false;

        pos += 2;
        // Only a lower-case x marks a hexadecimal reference; a capital X is taken for a digit
        // below and refused.
        const auto isHex = expect ('x');
        std::uint32_t code = 0;
        int digits = 0;

        for (; !atEnd() && text[pos] != ';'; ++pos, ++digits)
        {
            const auto c = text[pos];
            int digit = -1;

            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (isHex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (isHex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;

            // The count is of digits already taken, so a seventh hexadecimal or an eighth decimal
            // digit is refused, leading zeros included. The largest values, 0xffffff and 9999999,
            // fit in 32 bits, so code cannot wrap before its range is checked.
            if (digit < 0 || digits >= (isHex ? 6 : 7))
                return false;

            code = code * (isHex ? 16u : 10u) + static_cast<std::uint32_t> (digit);
        }

        // Having no digits, or reaching the end of the text before the semicolon, fails here.
        // "&#x41;" gives 4 * 16 + 1 = 65 and passes; "&#xd800;" is a surrogate and fails.
        return digits > 0 && expect (';') && isValidCodePoint (code);
    }

    // Sets isEmpty only for a tag closed by "/>", so the caller has to start it at false.
    // Attributes are counted but not compared: repeated names pass here and are dropped by
    // restrictNames.
    bool readStartTag (bool& isEmpty) noexcept
    {
        ++pos; // '<'

        if (!readName() || ++elements > limits.maxElements)
            return false;

        for (;;)
        {
            const auto hadSpace = skipSpaces();

            if (startsWith ("/>"))
            {
                pos += 2;
                isEmpty = true;
                return true;
            }

            if (expect ('>'))
                return true;

            // White space is required before each attribute, even straight after a closing quote,
            // but not before the end of the tag.
            if (!hadSpace || !readName() || ++attributes > limits.maxAttributes)
                return false;

            skipSpaces();
            if (!expect ('='))
                return false;
            skipSpaces();

            const auto quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            ++pos;

            const auto valueStart = pos;
            size_t references = 0;

            // The other kind of quote and '>' are ordinary characters inside a value. The end has
            // to be tested inside the loop, since the zero byte peek gives there never equals the
            // quote.
            while (peek() != quote)
            {
                if (atEnd() || peek() == '<')
                    return false;

                if (peek() == '&')
                {
                    if (!readReference())
                        return false;
                    ++references;
                }
                else
                {
                    ++pos;
                }
            }

            if (!withinReferenceWork (references, pos - valueStart))
                return false;

            ++pos; // closing quote
        }
    }

    bool readEndTag() noexcept
    {
        pos += 2; // "</"
        if (!readName())
            return false;
        skipSpaces();
        return expect ('>');
    }

    /** Text up to the next '<'; the text must not end inside an element. */
    bool skipCharacterData() noexcept
    {
        const auto start = pos;
        size_t references = 0;

        while (!atEnd() && text[pos] != '<')
        {
            if (text[pos] == '&')
            {
                if (!readReference())
                    return false;
                ++references;
            }
            else
            {
                ++pos;
            }
        }

        // Stopping at the end of the text means the root is still open, so that fails whatever the
        // references cost.
        return !atEnd() && withinReferenceWork (references, pos - start);
    }

    /** The parser builds a value or text with one append per reference, each copying what it
        has so far: the work of all of them together stays within the limit. */
    bool withinReferenceWork (size_t references, size_t length) noexcept
    {
        if (references == 0)
            return true;
        // Dividing first keeps the product from overflowing. With the default limit of 4194304,
        // 1024 copies of "&lt;" take 4096 bytes and just fit; 1025 take 4100, more than 4194304 /
        // 1025 = 4092, and are refused.
        if (length > limits.maxReferenceWork / references)
            return false;
        referenceWork += references * length;
        return referenceWork <= limits.maxReferenceWork;
    }

    const char* text;
    size_t size;
    const Limits& limits;
    size_t pos = 0;
    int elements = 0, attributes = 0;
    size_t referenceWork = 0;
};
} // namespace

// A zero byte counts as valid here, being plain ASCII; passes refuses it separately.
bool isValidUtf8 (const char* text, size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        std::uint32_t code = 0, smallest = 0;

        // The high bits of the lead byte give the number of bytes that follow, and smallest is the
        // lowest code point that needs that many.
        if ((lead & 0xe0) == 0xc0)
        {
            extra = 1;
            code = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            extra = 2;
            code = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            extra = 3;
            code = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            // A continuation byte with no lead (0x80 to 0xbf), or a lead of 0xf8 and above.
            return false;
        }

        if (numBytes - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            // Each following byte adds six bits. E2 82 AC starts at 2, becomes 0x82 and ends as
            // 0x20ac.
            code = (code << 6) | (next & 0x3fu);
        }

        // C0 80 decodes to 0, below the 0x80 that two bytes are for, so the overlong form is
        // refused.
        if (code < smallest || !isValidCodePoint (code))
            return false;

        i += extra + 1;
    }

    return true;
}

bool passes (const char* text, size_t numBytes, const Limits& limits) noexcept
{
    // The null test has to precede memchr, and the size test keeps the later passes from walking
    // an oversized text.
    if (text == nullptr || numBytes == 0 || numBytes > limits.maxBytes || std::memchr (text, 0, numBytes) != nullptr)
        return false;

    return isValidUtf8 (text, numBytes) && Scanner (text, numBytes, limits).scan();
}

namespace
{
/** One pass that copies text which passed the screen, leaving out the attributes the saved
    state cannot hold. */
class NameRestriction
{
public:
    NameRestriction (const char* textIn, size_t sizeIn, const Names& namesIn) :
        text (textIn), size (sizeIn), names (namesIn)
    {
        // Text is only copied or left out, so the result never outgrows the input and needs no
        // second allocation.
        result.reserve (size);
    }

    // Walks the text to its very end, whereas the scan stops where the root closes. What follows
    // the root has not been checked, which is why the helpers test pos against size throughout.
    bool run()
    {
        while (pos < size)
        {
            if (startsWith ("<!--"))
                copySection (4, "-->");
            else if (startsWith ("<![CDATA["))
                copySection (9, "]]>");
            else if (startsWith ("<?"))
                copySection (2, "?>");
            else if (startsWith ("</"))
                copySection (2, ">");
            else if (text[pos] == '<')
            {
                if (!copyStartTag())
                    return false;
            }
            else
                result += text[pos++];
        }
        return true;
    }

    std::string result;

private:
    bool startsWith (const char* s) const noexcept
    {
        const auto length = std::strlen (s);
        return size - pos >= length && std::memcmp (text + pos, s, length) == 0;
    }

    void copySection (size_t openingLength, const char* terminator)
    {
        const auto length = std::strlen (terminator);
        auto end = pos + openingLength;
        while (end + length <= size && std::memcmp (text + end, terminator, length) != 0)
            ++end;
        // Without a terminator the search stops short of the end; the clamp then copies all that
        // is left.
        end = std::min (size, end + length);
        result.append (text + pos, end - pos);
        pos = end;
    }

    std::string_view readName()
    {
        const auto start = pos;
        while (pos < size && isNameChar (text[pos]))
            ++pos;
        return { text + start, pos - start };
    }

    static bool equalsIgnoringCase (std::string_view a, const char* b)
    {
        const auto length = std::strlen (b);
        if (a.size() != length)
            return false;
        for (size_t i = 0; i < length; ++i)
            if (std::tolower (static_cast<unsigned char> (a[i])) != std::tolower (static_cast<unsigned char> (b[i])))
                return false;
        return true;
    }

    bool isKnown (std::string_view name) const
    {
        return std::any_of (names.known.begin(), names.known.end(), [&] (const char* known) { return name == known; });
    }

    /** True when the name may be read: known, or among the unknown names allowed. */
    bool allows (std::string_view name)
    {
        if (isKnown (name) || std::find (unknown.begin(), unknown.end(), name) != unknown.end())
            return true;
        if (unknown.size() >= names.maxUnknownNames)
            return false;
        unknown.push_back (name);
        return true;
    }

    bool copyStartTag()
    {
        result += text[pos++]; // '<'
        const auto tag = readName();
        const auto isRoot = !seenRoot;
        seenRoot = true;
        // Only the first tag is compared with the root name, ignoring case; any other tag, or a
        // first tag that differs, must match a known name exactly or take an unknown place.
        if (!(isRoot && equalsIgnoringCase (tag, names.root)) && !allows (tag))
            return false;
        result.append (tag.data(), tag.size());

        // Holds only names that allows accepted, so its length is bounded by the known and unknown
        // names together and the linear search stays short.
        std::vector<std::string_view> onElement;
        for (;;)
        {
            const auto spaceStart = pos;
            while (pos < size && isSpace (text[pos]))
                ++pos;

            if (pos >= size || text[pos] == '>' || text[pos] == '/')
            {
                // The rest of the tag: "/>" or ">".
                while (pos < size && text[pos] != '>')
                    result += text[pos++];
                if (pos < size)
                    result += text[pos++];
                return true;
            }

            // Starting at the white space lets a dropped attribute take its separator with it:
            // id="a" id="b" becomes id="a" with no gap left behind.
            const auto attributeStart = spaceStart;
            const auto name = readName();
            while (pos < size && text[pos] != '"' && text[pos] != '\'')
                ++pos;
            const auto quote = pos < size ? text[pos] : '"';
            ++pos;
            while (pos < size && text[pos] != quote)
                ++pos;
            ++pos;

            const auto repeated = std::find (onElement.begin(), onElement.end(), name) != onElement.end();
            if (!repeated && allows (name))
            {
                onElement.push_back (name);
                result.append (text + attributeStart, std::min (pos, size) - attributeStart);
            }
        }
    }

    const char* text;
    size_t size;
    const Names& names;
    size_t pos = 0;
    bool seenRoot = false;
    std::vector<std::string_view> unknown;
};
} // namespace

std::string restrictNames (const char* text, size_t numBytes, const Names& names)
{
    NameRestriction restriction (text, numBytes, names);
    // A refusal discards what was copied up to then, so a partial text is never returned.
    return restriction.run() ? std::move (restriction.result) : std::string();
}
} // namespace XmlScreen
