// Reads XML that comes from outside (a host's project file, a preset) without
// exposing the framework's parser to input it cannot take safely.
//
// The framework's parser expands document-type entities without limit and
// recurses once per element level, so a small hostile text can exhaust the
// stack or run for minutes. Before any byte reaches it, check() walks the
// text once, without recursion, and refuses what the plug-in's own writer
// never produces:
// - bytes that are not valid UTF-8, NUL and other control characters
//   (tab, line feed and carriage return excepted);
// - a document type declaration, CDATA or any other "<!" markup but
//   comments;
// - entity references other than the five predefined ones, and character
//   references to code points that are not characters (0, surrogates,
//   beyond U+10FFFF);
// - elements nested deeper than maxDepth, and more elements in all than
//   maxElements (when given);
// - more attributes than the AttributeLimits allow (when given);
// - anything that is not one well-formed root element: unclosed or
//   mismatched nesting, an unterminated tag, comment or attribute value,
//   text or a second element outside the root.
// Time is linear in the text's length (an attribute's name is looked up
// among the distinct names counted, a binary search); memory is constant.
//
// Threads: pure functions; any thread. parse() allocates (the element tree).
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace vantrel::melvane::SafeXmlReader
{
enum class Verdict
{
    accepted,
    notUtf8,        // invalid UTF-8, NUL or a control character
    declaration,    // <!DOCTYPE, <![CDATA[, <!ENTITY and the like
    entity,         // an entity or character reference the writer never writes
    tooDeep,        // nesting beyond the limit
    tooMany,        // more elements than the limit
    tooManyAttributes, // more attributes, or distinct attribute names, than the limits
    malformed       // truncated, unbalanced or stray content
};

// What makes the framework's parser slow beyond the text's length: it
// files every attribute name in a process-wide sorted pool (each new
// distinct name a search and an insertion, the cost growing with the
// number of distinct names), and looks an element's attributes up one by
// one. Negative: no limit.
struct AttributeLimits
{
    // The most distinct attribute names that can be counted.
    static constexpr int maximumNames = 1024;

    int perElement = -1; // attributes of one element
    int inAll = -1;      // attributes in the whole text
    int names = -1;      // distinct attribute names in the whole text (more than maximumNames count as maximumNames)
};

// maxElements counts every element, the root included; negative: no limit.
Verdict check (const char* text, size_t length, int maxDepth, int maxElements = -1,
               const AttributeLimits& attributes = {}) noexcept;

// The root element of the text, or null when check() refuses it or the
// framework's parser finds an error. The parser runs in one locale whatever
// the host's (NameFold::InFoldLocale), so that a name beyond ASCII reads
// alike in every host.
std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length, int maxDepth, int maxElements = -1,
                                         const AttributeLimits& attributes = {});

// The framework's binary form of an XML chunk (a 32-bit magic number, the
// text's length, the text, a terminating zero): the root element, or null
// when the framing is wrong, the text is cut short, the chunk is larger
// than maxBytes or parse() refuses the text.
std::unique_ptr<juce::XmlElement> parseBinaryChunk (const void* data, size_t size,
                                                    int maxDepth, size_t maxBytes);
} // namespace vantrel::melvane::SafeXmlReader
