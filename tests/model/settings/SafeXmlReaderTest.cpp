/*
 * Tests SafeXmlReader, which classifies a text buffer as a Verdict under a nesting limit, an
 * optional element count and optional attribute limits, and parses it only when that verdict is
 * accepted. Each test runs a table of cases through both check and parse with the same arguments,
 * so the two must agree: parse returns an element exactly for the accepted cases. The binary test
 * serialises an element through the framework's binary form and then damages the framing in
 * several ways, each of which parseBinaryChunk must refuse with null.
 */
#include "model/settings/SafeXmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vantrel::melvane;
using Verdict = SafeXmlReader::Verdict;

namespace
{
// Opens depth elements and then closes them all, so nested (4) is four levels deep and nested (5)
// is the first depth refused under the limit of 4; a depth of zero or less gives an empty string.
std::string nested (int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

// Concatenates part times over; a count of zero or less gives an empty string.
std::string repeat (const std::string& part, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += part;
    return s;
}

// One table row: the label printed when an expectation fails, the exact input bytes, and the
// verdict check must return.
struct Case
{
    const char* what;
    std::string text;
    Verdict verdict;
};
} // namespace

TEST (SafeXmlReader, ChecksEveryTextBeforeTheParserSeesIt)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The NUL case builds its string with an explicit length of 8 so the embedded zero byte is
    // kept. A self-closing element counts as a level, so the empty element inside four others is
    // at depth five.
    const Case cases[] = {
        // What the writer produces, and harmless variations of it.
        { "writer's form", header + "<r version=\"1.3.5\"><a currentValue=\"50.0\"/><m><b><c v=\"1\"/></b></m></r>", Verdict::accepted },
        { "no header, blanks", "  <r>\n\t<a x = 'y' />\r\n</r>  ", Verdict::accepted },
        { "predefined entities", "<r a=\"&amp;&lt;&gt;&quot;&apos;\">&amp;</r>", Verdict::accepted },
        { "character references", "<r a=\"&#65;&#x1F600;&#X41;\"/>", Verdict::accepted },
        { "comment", "<!-- saved --><r><!-- <x> --></r>", Verdict::accepted },
        { "text with '>'", "<r>a > b</r>", Verdict::accepted },
        { "non-ASCII text", "<r n=\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xB5\"/>", Verdict::accepted },
        { "four levels", nested (4), Verdict::accepted },

        // Document types and entities.
        { "self-referencing entity", "<!DOCTYPE r [<!ENTITY a \"&a;\">]><r>&a;</r>", Verdict::declaration },
        { "amplified entity", "<!DOCTYPE r [<!ENTITY a \"" + repeat ("x", 100) + "\"><!ENTITY b \"" + repeat ("&a;", 100) + "\">]><r>&b;</r>", Verdict::declaration },
        { "doctype after header", header + "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>", Verdict::declaration },
        { "cdata", "<r><![CDATA[x]]></r>", Verdict::declaration },
        { "undeclared entity", "<r>&a;</r>", Verdict::entity },
        { "entity in attribute", "<r a=\"&lol;\"/>", Verdict::entity },
        { "bare ampersand", "<r>a & b</r>", Verdict::entity },
        { "unterminated reference", "<r a=\"&amp\"/>", Verdict::entity },
        { "reference to NUL", "<r>&#0;</r>", Verdict::entity },
        { "reference to a surrogate", "<r>&#xD800;</r>", Verdict::entity },
        { "reference beyond Unicode", "<r>&#x110000;</r>", Verdict::entity },
        { "overlong reference", "<r>&#0000000065;</r>", Verdict::entity },

        // Nesting.
        { "five levels", nested (5), Verdict::tooDeep },
        { "empty element at level five", "<a><a><a><a><a/></a></a></a></a>", Verdict::tooDeep },
        { "forty thousand levels", nested (40000), Verdict::tooDeep },

        // Encoding.
        { "lone continuation byte", "<r a=\"\x80\"/>", Verdict::notUtf8 },
        { "overlong slash", "<r a=\"\xC0\xAF\"/>", Verdict::notUtf8 },
        { "encoded surrogate", "<r a=\"\xED\xA0\x80\"/>", Verdict::notUtf8 },
        { "beyond U+10FFFF", "<r a=\"\xF4\x90\x80\x80\"/>", Verdict::notUtf8 },
        { "sequence cut at the end", "<r/>\xE2\x82", Verdict::notUtf8 },
        { "invalid lead byte", "<r>\xFF</r>", Verdict::notUtf8 },
        { "control character", "<r>\x01</r>", Verdict::notUtf8 },
        { "NUL inside", std::string ("<r>\0</r>", 8), Verdict::notUtf8 },

        // Structure.
        { "empty", "", Verdict::malformed },
        { "only a header", header, Verdict::malformed },
        { "truncated tag", "<r><a currentValue=\"5", Verdict::malformed },
        { "truncated name", "<r><a", Verdict::malformed },
        { "unclosed root", "<r><a/>", Verdict::malformed },
        { "unterminated comment", "<r><!-- x</r>", Verdict::malformed },
        { "unterminated declaration", "<?xml version=\"1.0\"", Verdict::malformed },
        { "stray end tag", "<r/></r>", Verdict::malformed },
        { "two roots", "<r/><s/>", Verdict::malformed },
        { "text outside the root", "x<r/>", Verdict::malformed },
        { "'<' in a value", "<r a=\"<\"/>", Verdict::malformed },
        { "attribute without value", "<r a/>", Verdict::malformed },
        { "attributes without a blank", "<r a=\"1\"b=\"2\"/>", Verdict::malformed },
        { "instruction inside the root", "<r><?x?></r>", Verdict::malformed },
    };

    for (const auto& c : cases)
    {
        // Every call here passes 4 as the nesting limit, so only the nesting cases reach tooDeep.
        EXPECT_EQ (SafeXmlReader::check (c.text.data(), c.text.size(), 4), c.verdict) << c.what;
        // Whatever is accepted parses; whatever is refused never reaches the parser.
        const auto xml = SafeXmlReader::parse (c.text.data(), c.text.size(), 4);
        // Ties parse to check: a non-null result is expected exactly when the verdict is accepted.
        EXPECT_EQ (xml != nullptr, c.verdict == Verdict::accepted) << c.what;
    }
}

// The fourth argument caps the element count. The first text has four elements (r, two a, b), so 4
// accepts and 3 refuses. Limit 0 refuses even a lone root, and -1 switches the count off. The
// nesting limit is 8, so depth never decides these cases.
TEST (SafeXmlReader, CountsEveryElementAgainstItsLimit)
{
    struct Case
    {
        const char* text;
        int limit;
        Verdict verdict;
    };
    const Case cases[] = {
        { "<r><a/><a><b/></a></r>", 4, Verdict::accepted },
        { "<r><a/><a><b/></a></r>", 3, Verdict::tooMany },
        { "<r><!-- <a/> --><a x=\"&lt;b/&gt;\"/></r>", 2, Verdict::accepted }, // markup in comments and values is no element
        { "<r/>", 0, Verdict::tooMany },
        { "<r><a/><a/><a/></r>", -1, Verdict::accepted },                         // no limit
    };
    for (const auto& c : cases)
    {
        const std::string text (c.text);
        EXPECT_EQ (SafeXmlReader::check (text.data(), text.size(), 8, c.limit), c.verdict) << c.text << " " << c.limit;
        EXPECT_EQ (SafeXmlReader::parse (text.data(), text.size(), 8, c.limit) != nullptr, c.verdict == Verdict::accepted);
    }
}

TEST (SafeXmlReader, BinaryChunkFramingIsChecked)
{
    // One child with one attribute, serialised in the framework's binary chunk form and used as
    // the reference for equivalence.
    juce::XmlElement root ("r");
    root.createNewChildElement ("a")->setAttribute ("currentValue", "1");
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (root, chunk);

    // Takes the size separately from the block so a shorter size can simulate truncation. The
    // limits are depth 4 and a maximum chunk size of 1 << 20, which is 1,048,576 bytes.
    const auto parse = [] (const juce::MemoryBlock& b, size_t size)
    {
        return SafeXmlReader::parseBinaryChunk (b.getData(), size, 4, 1 << 20);
    };
    const auto whole = parse (chunk, chunk.getSize());
    ASSERT_NE (whole, nullptr);
    EXPECT_TRUE (whole->isEquivalentTo (&root, false));

    // Cut anywhere: refused, never read past the end.
    for (size_t cut = 0; cut < chunk.getSize() - 1; ++cut)
        EXPECT_EQ (parse (chunk, cut), nullptr) << cut;

    auto badMagic = chunk;
    // Overwrites the first byte, which belongs to the chunk's leading magic word.
    badMagic[0] = 'X';
    EXPECT_EQ (parse (badMagic, badMagic.getSize()), nullptr);

    auto longerThanData = chunk;
    // The second 32-bit word is the stored length; adding one makes it claim one byte more than
    // the block holds.
    static_cast<juce::uint32*> (longerThanData.getData())[1] += 1;
    EXPECT_EQ (parse (longerThanData, longerThanData.getSize()), nullptr);

    // The last argument caps the chunk size; one byte under the real size is enough to refuse it.
    EXPECT_EQ (SafeXmlReader::parseBinaryChunk (chunk.getData(), chunk.getSize(), 4, chunk.getSize() - 1), nullptr);
    // Null data with a nonzero size must come back null.
    EXPECT_EQ (SafeXmlReader::parseBinaryChunk (nullptr, 100, 4, 1 << 20), nullptr);
}

// AttributeLimits holds, in order, the per-element count, the total over the document and the
// number of distinct names; -1 disables a limit, and {} still accepts 2000 attributes on one
// element. In "in all past it" the total is 4 (r: a; s: a, b; u: c), above 3. In "the other cases"
// ab, a, abc and b are four distinct names, above 3.
TEST (SafeXmlReader, CountsAttributesAndTheirDistinctNamesAgainstTheirLimits)
{
    using Limits = SafeXmlReader::AttributeLimits;
    // Builds count empty-valued attributes named prefix plus index, forwards or backwards; names
    // (3, true) gives n2, n1, n0.
    const auto names = [] (int count, bool backwards, const std::string& prefix = "n")
    {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += " " + prefix + std::to_string (backwards ? count - 1 - i : i) + "=\"\"";
        return s;
    };
    // The room for distinct names filled in one order and met again in the
    // other: every repeat must be found among the names already counted.
    const auto room = Limits::maximumNames;
    // The first pass fills the name room in blocks of 64 with distinct prefixes such as n64_0 to
    // n64_63. The second pass revisits the blocks from last to first with each block reversed, so
    // every name appears a second time.
    std::string filled = "<r>";
    for (int i = 0; i < room; i += 64)
        filled += "<a" + names (64, false, "n" + std::to_string (i) + "_") + "/>";
    for (int i = room - 64; i >= 0; i -= 64)
        filled += "<a" + names (64, true, "n" + std::to_string (i) + "_") + "/>";
    filled += "</r>";

    struct Case
    {
        const char* what;
        std::string text;
        Limits limits;
        Verdict verdict;
    };
    // "one name beyond the room" asks for room + 100 names and is still refused at room + 1, so
    // maximumNames caps distinct names whatever limit is given. In "what only looks like
    // attributes" only r's single attribute counts; the quoted value, the comment and the text
    // hold none.
    const Case cases[] = {
        { "no limits", "<r" + names (2000, false) + "/>", {}, Verdict::accepted },
        { "an element at its limit", "<r a=\"1\"><s a=\"1\" b=\"2\"/></r>", { 2, -1, -1 }, Verdict::accepted },
        { "an element past it", "<r><s a=\"1\" b=\"2\" c=\"3\"/></r>", { 2, -1, -1 }, Verdict::tooManyAttributes },
        { "in all at the limit", "<r a=\"1\"><s a=\"1\" b=\"2\"/></r>", { -1, 3, -1 }, Verdict::accepted },
        { "in all past it", "<r a=\"1\"><s a=\"1\" b=\"2\"/><t/><u c='3'/></r>", { -1, 3, -1 }, Verdict::tooManyAttributes },
        { "a repeated name counts once", "<r a=\"1\"><s a=\"2\" b=\"3\"/><t b=\"4\" a=\"5\"/></r>", { -1, -1, 2 }, Verdict::accepted },
        { "one name too many", "<r a=\"1\"><s a=\"2\" b=\"3\"/><t c=\"4\"/></r>", { -1, -1, 2 }, Verdict::tooManyAttributes },
        { "names are told apart by every byte", "<r ab=\"1\" a=\"2\" abc=\"3\" b=\"4\"/>", { -1, -1, 3 }, Verdict::tooManyAttributes },
        { "and by case", "<r a=\"1\" A=\"2\"/>", { -1, -1, 1 }, Verdict::tooManyAttributes },
        { "no name allowed", "<r/>", { -1, -1, 0 }, Verdict::accepted },
        { "a name where none is allowed", "<r a=\"1\"/>", { -1, -1, 0 }, Verdict::tooManyAttributes },
        { "what only looks like attributes", "<r a=\"b=&quot;c&quot; d='e'\"><!-- f=\"g\" --> h=\"i\"</r>", { 1, 1, 1 }, Verdict::accepted },
        { "the room for names filled, every name met twice", filled, { 64, -1, room }, Verdict::accepted },
        { "one name beyond the room", "<r" + names (room + 1, false) + "/>", { -1, -1, room + 100 }, Verdict::tooManyAttributes },
    };
    for (const auto& c : cases)
    {
        // Nesting limit 4 and no element limit, so only the attribute limits decide.
        EXPECT_EQ (SafeXmlReader::check (c.text.data(), c.text.size(), 4, -1, c.limits), c.verdict) << c.what;
        EXPECT_EQ (SafeXmlReader::parse (c.text.data(), c.text.size(), 4, -1, c.limits) != nullptr,
                   c.verdict == Verdict::accepted) << c.what;
    }
}

// The framework's parser, as built here, reads a quoted value in pieces
// gathered in a stream (not appended one by one to a string, which cost
// time quadratic in the value's length): every run of text and every
// reference lands in order, whatever the quote, the length or the mix.
TEST (SafeXmlReader, QuotedValuesReadWholeInEveryMixOfTextAndReferences)
{
    // Each repetition adds 26 escaped bytes and the decoded bytes they must become, with &#x20AC;
    // becoming the three UTF-8 bytes E2 82 AC; 100,000 repetitions give 2,600,000 bytes of input.
    const auto longMix = [] (int n)
    {
        std::string text, value;
        for (int i = 0; i < n; ++i)
        {
            text += "ab&lt;&#x20AC;&amp;c&quot;";
            value += "ab<\xe2\x82\xac&c\"";
        }
        return std::make_pair (text, value);
    };
    const auto [manyText, manyValue] = longMix (100000);
    struct Case
    {
        const char* what;
        // The raw bytes placed between the quotes, before any reference is decoded.
        std::string quoted; // between the quotes
        char quote;
        std::string value;
    };
    const std::vector<Case> cases {
        { "empty", "", '"', "" },
        { "text only", "plain text", '"', "plain text" },
        { "a reference only", "&lt;", '"', "<" },
        { "references only", "&lt;&gt;&amp;&apos;&quot;", '"', "<>&'\"" },
        { "text then a reference", "a&lt;", '"', "a<" },
        { "a reference then text", "&lt;a", '"', "<a" },
        { "character references", "&#65;&#x42;&#x1F600;", '"', "AB\xf0\x9f\x98\x80" },
        { "the other quote inside", "say \"hi\"", '\'', "say \"hi\"" },
        { "non-ASCII text", "caf\xc3\xa9 &amp; th\xc3\xa9", '"', "caf\xc3\xa9 & th\xc3\xa9" },
        { "100,000 mixed pieces", manyText, '"', manyValue },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A second attribute follows the value, so a reader that stops early or runs past the
        // closing quote shows up in v or loses w.
        const auto text = "<a v=" + std::string (1, c.quote) + c.quoted + std::string (1, c.quote) + " w=\"next\"/>";
        const auto e = SafeXmlReader::parse (text.data(), text.size(), 4);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->getStringAttribute ("v").toStdString(), c.value);
        // Checks that reading resumes correctly after the closing quote of v.
        EXPECT_EQ (e->getStringAttribute ("w"), "next");
    }
}
