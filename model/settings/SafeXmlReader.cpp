/*
 * Checks a byte text before JUCE's XML parser may see it, and parses only text that passes.
 * isCleanUtf8 first refuses anything but strict UTF-8 without control characters. Scanner then
 * walks the bytes once, tracking depth, element count and attributes. It allows one root element,
 * comments anywhere, and processing instructions only before the root. It refuses any other '<!'
 * markup, unknown entities, text outside the root and anything beyond the given limits, naming the
 * reason in its Verdict. parseBinaryChunk strips an 8-byte header of magic number and text length
 * and hands the text to parse.
 */
#include "model/settings/SafeXmlReader.h"

#include "model/plugin/NameFold.h"

#include <algorithm>
#include <cstring>

namespace vantrel::melvane::SafeXmlReader
{
namespace
{
using Byte = unsigned char;

// Strict UTF-8: shortest forms only, no surrogates, nothing beyond U+10FFFF;
// no NUL and no control character but tab, line feed and carriage return.
bool isCleanUtf8 (const Byte* s, size_t n) noexcept
{
    // i always stands on a lead byte, since each sequence is passed over whole once its
    // continuation bytes are checked.
    size_t i = 0;
    while (i < n)
    {
        const Byte b = s[i];
        if (b < 0x80)
        {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
                return false;
            if (b == 0x7F)
                return false;
            ++i;
            continue;
        }

        size_t extra = 0;
        // lo and hi narrow only the second byte, where overlong, surrogate and too-large forms
        // show. For example, E0 followed by 80..9F would encode below U+0800, which two bytes
        // already cover, hence lo = A0. Leads C0, C1, F5..FF and stray continuation bytes reach
        // the final else and are refused.
        Byte lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF)
            extra = 1;
        else if (b == 0xE0)
            extra = 2, lo = 0xA0;
        else if (b >= 0xE1 && b <= 0xEC)
            extra = 2;
        else if (b == 0xED)
            extra = 2, hi = 0x9F;   // no surrogates
        else if (b >= 0xEE && b <= 0xEF)
            extra = 2;
        else if (b == 0xF0)
            extra = 3, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3)
            extra = 3;
        else if (b == 0xF4)
            extra = 3, hi = 0x8F;   // nothing beyond U+10FFFF
        else
            return false;

        // n - i counts the lead byte too, so a sequence needs extra + 1 bytes: "E2 82" at the end
        // gives n - i = 2 <= 2 and is refused.
        if (n - i <= extra)
            return false;           // cut off inside a sequence
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        i += extra + 1;
    }
    return true;
}

// Any byte from 0x80 up counts, so every multi-byte character (already checked as UTF-8) may stand
// in a name; no rule for a name's first character is kept.
bool isNameByte (Byte c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.' || c >= 0x80;
}

bool isSpace (Byte c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Distinct names in the text, kept sorted: a binary search for each name
// met, an insertion for each new one. Fixed room, nothing allocated.
class NameSet
{
public:
    explicit NameSet (const Byte* textIn) noexcept : text (textIn) {}

    // Adds the name at start; false when it is new and limit names are
    // held already.
    bool add (size_t start, size_t length, int limit) noexcept
    {
        // A name already held returns true without being stored again, so limit counts distinct
        // names, not uses.
        size_t low = 0, high = count;
        while (low < high)
        {
            const size_t middle = (low + high) / 2;
            const int order = compare (start, length, names[middle]);
            if (order == 0)
                return true;
            if (order < 0)
                high = middle;
            else
                low = middle + 1;
        }
        // The limit is capped at the fixed array size, so the memmove below never writes past
        // names.
        if (count >= (size_t) std::min (limit, AttributeLimits::maximumNames))
            return false;
        // Shifts the names after the insertion point up by one to keep the array sorted for the
        // binary search.
        std::memmove (names + low + 1, names + low, (count - low) * sizeof (Name));
        names[low] = { start, length };
        ++count;
        return true;
    }

private:
    struct Name
    {
        size_t start, length;
    };

    // Byte order first, then the shorter name first: "ab" sorts before "abc".
    int compare (size_t start, size_t length, const Name& other) const noexcept
    {
        if (const int order = std::memcmp (text + start, text + other.start, std::min (length, other.length)))
            return order;
        return length < other.length ? -1 : (length > other.length ? 1 : 0);
    }

    const Byte* text;
    Name names[AttributeLimits::maximumNames];
    size_t count = 0;
};

class Scanner
{
public:
    Scanner (const Byte* textIn, size_t lengthIn, int maxDepthIn, int maxElementsIn,
             const AttributeLimits& attributeLimitsIn) noexcept
        : s (textIn), n (lengthIn), maxDepth (maxDepthIn), maxElements (maxElementsIn),
          attributeLimits (attributeLimitsIn), attributeNames (textIn) {}

    Verdict run() noexcept
    {
        while (i < n)
        {
            Verdict v = Verdict::accepted;
            if (s[i] == '<')
                v = markup();
            else if (s[i] == '&')
            {
                if (depth == 0)
                    return Verdict::malformed; // text outside the root
                v = reference();
            }
            else
            {
                // At depth 0 only blanks may stand between markup; inside elements other text is
                // passed over byte by byte, and only its references are checked.
                if (depth == 0 && ! isSpace (s[i]))
                    return Verdict::malformed;
                ++i;
            }
            if (v != Verdict::accepted)
                return v;
        }
        // Empty text, or text whose root never closes, ends here as malformed.
        return rootClosed && depth == 0 ? Verdict::accepted : Verdict::malformed;
    }

private:
    bool startsWith (const char* literal) const noexcept
    {
        const size_t len = std::strlen (literal);
        // i never exceeds n, so n - i cannot wrap below zero.
        return n - i >= len && std::memcmp (s + i, literal, len) == 0;
    }

    // Moves past the next occurrence of the terminator; false when there is none.
    bool skipPast (const char* terminator) noexcept
    {
        const size_t len = std::strlen (terminator);
        for (; n - i >= len; ++i)
            if (std::memcmp (s + i, terminator, len) == 0)
            {
                i += len;
                return true;
            }
        return false;
    }

    bool name() noexcept
    {
        const size_t start = i;
        while (i < n && isNameByte (s[i]))
            ++i;
        return i > start;
    }

    void spaces() noexcept
    {
        while (i < n && isSpace (s[i]))
            ++i;
    }

    Verdict markup() noexcept
    {
        // rootSeen is set by the first start tag, so an XML declaration after the root is
        // malformed, while a comment there is accepted.
        if (startsWith ("<?"))
        {
            // Processing instructions (the XML declaration) only before the root.
            if (rootSeen)
                return Verdict::malformed;
            i += 2;
            return skipPast ("?>") ? Verdict::accepted : Verdict::malformed;
        }
        if (startsWith ("<!--"))
        {
            i += 4;
            return skipPast ("-->") ? Verdict::accepted : Verdict::malformed;
        }
        if (startsWith ("<!"))
            return Verdict::declaration;
        if (startsWith ("</"))
            return endTag();
        return startTag();
    }

    Verdict endTag() noexcept
    {
        i += 2;
        if (depth == 0 || ! name())
            return Verdict::malformed;
        spaces();
        if (i >= n || s[i] != '>')
            return Verdict::malformed;
        ++i;
        if (--depth == 0)
            rootClosed = true;
        return Verdict::accepted;
    }

    Verdict startTag() noexcept
    {
        ++i;
        if (rootClosed || ! name())
            return Verdict::malformed;
        // A negative maxElements turns the count off; the element is counted before any of its
        // attributes are read.
        if (maxElements >= 0 && ++elements > maxElements)
            return Verdict::tooMany;
        if (depth == 0)
            rootSeen = true;

        int attributesHere = 0;
        for (;;)
        {
            const size_t before = i;
            spaces();
            if (i >= n)
                return Verdict::malformed;
            if (s[i] == '>')
            {
                ++i;
                // With maxDepth 2, the root opens at depth 1 and a child at 2; a grandchild would
                // reach 3 and gives tooDeep.
                if (++depth > maxDepth)
                    return Verdict::tooDeep;
                return Verdict::accepted;
            }
            if (startsWith ("/>"))
            {
                i += 2;
                // A self-closing tag leaves depth unchanged but still counts as one level deeper
                // for the limit.
                if (depth + 1 > maxDepth)
                    return Verdict::tooDeep;
                if (depth == 0)
                    rootClosed = true;
                return Verdict::accepted;
            }
            // An attribute, separated from what precedes it by blanks.
            const size_t nameStart = i;
            // i == before means spaces() passed nothing since the tag name or the last value. So
            // '<a b="1"c="2">' is malformed.
            if (i == before || ! name())
                return Verdict::malformed;
            if (! countAttribute (++attributesHere, nameStart))
                return Verdict::tooManyAttributes;
            spaces();
            if (i >= n || s[i] != '=')
                return Verdict::malformed;
            ++i;
            spaces();
            if (i >= n || (s[i] != '"' && s[i] != '\''))
                return Verdict::malformed;
            const Byte quote = s[i++];
            for (;;)
            {
                // A raw '<' in a value is malformed, and each '&' in it must be a valid reference,
                // just as in text.
                if (i >= n || s[i] == '<')
                    return Verdict::malformed;
                if (s[i] == quote)
                {
                    ++i;
                    break;
                }
                if (s[i] == '&')
                {
                    const auto v = reference();
                    if (v != Verdict::accepted)
                        return v;
                    continue;
                }
                ++i;
            }
        }
    }

    // The attribute whose name starts at nameStart (and ends here), the
    // element's count-th: false when it goes beyond a limit.
    bool countAttribute (int count, size_t nameStart) noexcept
    {
        // Each limit is off when negative; count is the element's 1-based attribute number, while
        // attributesInAll runs across the whole text.
        if (attributeLimits.perElement >= 0 && count > attributeLimits.perElement)
            return false;
        if (attributeLimits.inAll >= 0 && ++attributesInAll > attributeLimits.inAll)
            return false;
        // name() has just moved i to the end of the name, so i - nameStart is its length.
        return attributeLimits.names < 0 || attributeNames.add (nameStart, i - nameStart, attributeLimits.names);
    }

    // At '&': one of the five predefined entities or a character reference.
    Verdict reference() noexcept
    {
        // Only these five names are accepted; any other '&' not followed by '#' gives entity.
        for (const char* predefined : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWith (predefined))
            {
                i += std::strlen (predefined);
                return Verdict::accepted;
            }
        if (! startsWith ("&#"))
            return Verdict::entity;
        i += 2;
        const bool hex = i < n && (s[i] == 'x' || s[i] == 'X');
        if (hex)
            ++i;
        // At most 8 digits are read: even FFFFFFFF in hex fits easily.
        long long value = 0; // at most 8 digits: never overflows
        int digits = 0;
        for (; i < n && s[i] != ';'; ++i, ++digits)
        {
            const Byte c = s[i];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0 || digits >= 8)
                return Verdict::entity;
            value = value * (hex ? 16 : 10) + d;
        }
        // A reference with no ';' before the end, or with no digits such as "&#;" or "&#x;", is
        // refused.
        if (i >= n || digits == 0)
            return Verdict::entity;
        ++i; // the ';'
        // Zero, values past U+10FFFF and surrogates are refused, so "&#xD800;" gives entity.
        if (value <= 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return Verdict::entity;
        return Verdict::accepted;
    }

    const Byte* s;
    size_t n;
    int maxDepth;
    int maxElements;
    AttributeLimits attributeLimits;
    NameSet attributeNames;
    size_t i = 0;
    int depth = 0;
    int elements = 0;
    int attributesInAll = 0;
    bool rootSeen = false, rootClosed = false;
};
} // namespace

Verdict check (const char* text, size_t length, int maxDepth, int maxElements,
               const AttributeLimits& attributes) noexcept
{
    if (text == nullptr)
        return Verdict::malformed;
    const auto* bytes = reinterpret_cast<const Byte*> (text);
    // The UTF-8 check runs over the whole text before scanning, so the scanner may treat every
    // byte from 0x80 up as part of a valid character.
    if (! isCleanUtf8 (bytes, length))
        return Verdict::notUtf8;
    return Scanner (bytes, length, maxDepth, maxElements, attributes).run();
}

std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length, int maxDepth, int maxElements,
                                         const AttributeLimits& attributes)
{
    // juce::parseXML is reached only for text that check accepted under the same limits.
    if (check (text, length, maxDepth, maxElements, attributes) != Verdict::accepted)
        return nullptr;
    // In one locale whatever the host's: the parser tells the letters of a
    // name by the thread's locale.
    const NameFold::InFoldLocale sameInEveryHost;
    return juce::parseXML (juce::String::fromUTF8 (text, (int) length));
}

std::unique_ptr<juce::XmlElement> parseBinaryChunk (const void* data, size_t size,
                                                    int maxDepth, size_t maxBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    constexpr size_t headerBytes = 8;
    // The size must leave at least one byte of text after the header and stay within maxBytes
    // before any byte is read.
    if (data == nullptr || size <= headerBytes || size > maxBytes)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magicXmlNumber)
        return nullptr;
    // The second four bytes, little-endian, give the text length. With size 20 at most 12 bytes of
    // text fit, so 13 is refused; bytes after the stated length are ignored.
    const size_t length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length == 0 || length > size - headerBytes)
        return nullptr; // the text is cut short
    return parse (bytes + headerBytes, length, maxDepth);
}
} // namespace vantrel::melvane::SafeXmlReader
