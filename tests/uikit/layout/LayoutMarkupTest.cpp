/*
 * Tests markup in three stages. tokenize cuts text into tokens carrying a kind, text and line.
 * classifyTokens assigns section-name, attribute-name and expression roles and reports structural
 * problems. Section::applyMarkup builds child Sections and applies attributes, substituting
 * MarkupConstants where given. Token checks go through expectTokens, problem checks compare
 * captured log lines with strings from problem, and builder tests inspect the resulting tree
 * through findSection paths.
 */
#include "uikit/layout/LayoutMarkup.h"

#include "support/DebugLogCapture.h"
#include "uikit/layout/BasicArranger.h"
#include "uikit/layout/Section.h"

#include <gtest/gtest.h>

using vantrel::Layout::BasicArranger;
using vantrel::Layout::Section;
using Lines = std::vector<std::string>;

namespace
{
struct Expected
{
    int kind;
    std::string text;
    int line;
};

void expectTokens (const std::vector<Token>& tokens, const std::vector<Expected>& expected)
{
    // ASSERT stops the check on a count mismatch, so the loop never indexes past either vector.
    ASSERT_EQ (tokens.size(), expected.size());
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        SCOPED_TRACE ("token " + std::to_string (i));
        EXPECT_EQ (tokens[i].kind, expected[i].kind);
        EXPECT_EQ (tokens[i].text, expected[i].text);
        EXPECT_EQ (tokens[i].line, expected[i].line);
    }
}

// Short aliases for TokenKind values, so each expected token fits the tables below.
constexpr int W = TokenKind::Word, EQ = TokenKind::Equals, OBK = TokenKind::OpenBracket,
              CBK = TokenKind::CloseBracket, OBR = TokenKind::OpenBrace, CBR = TokenKind::CloseBrace,
              OA = TokenKind::OpenAngle, CA = TokenKind::CloseAngle, CM = TokenKind::Comma,
              SN = TokenKind::SectionName, AN = TokenKind::AttributeName, EX = TokenKind::Expression;

std::string problem (int line, bool isError, const std::string& message)
{
    return "Section markup (" + std::to_string (line) + "): " + (isError ? "error" : "warning") + ": " + message;
}
} // namespace

//==============================================================================
TEST (MarkupTokenizer, CutsTextsIntoWordsAndPunctuation)
{
    struct Case { const char* name; std::string text; std::vector<Expected> tokens; };
    const Case cases[] = {
        { "blanks around equals, none before the brace", "Header arrange = horizontal height = headerHeight{",
          { { W, "Header", 1 }, { W, "arrange", 1 }, { EQ, "=", 1 }, { W, "horizontal", 1 }, { W, "height", 1 },
            { EQ, "=", 1 }, { W, "headerHeight", 1 }, { OBR, "{", 1 } } },
        { "blanks inside angle brackets stay in the word", "w=<a + b>",
          { { W, "w", 1 }, { EQ, "=", 1 }, { OA, "<", 1 }, { W, "a + b", 1 }, { CA, ">", 1 } } },
        { "blanks after '<' are dropped after a separator", "w = < a + b >",
          { { W, "w", 1 }, { EQ, "=", 1 }, { OA, "<", 1 }, { W, "a + b ", 1 }, { CA, ">", 1 } } },
        { "blanks after '<' are kept otherwise", "w=<  a>",
          { { W, "w", 1 }, { EQ, "=", 1 }, { OA, "<", 1 }, { W, "  a", 1 }, { CA, ">", 1 } } },
        { "punctuation inside angle brackets", "<a,b>",
          { { OA, "<", 1 }, { W, "a", 1 }, { CM, ",", 1 }, { W, "b", 1 }, { CA, ">", 1 } } },
        { "a word before a line feed keeps its line", "A\nB,\r\n\tC [1 2]\n}",
          { { W, "A", 1 }, { W, "B", 2 }, { CM, ",", 2 }, { W, "C", 3 }, { OBK, "[", 3 }, { W, "1", 3 },
            { W, "2", 3 }, { CBK, "]", 3 }, { CBR, "}", 4 } } },
        { "bytes of 128 and above are word characters", "Gr\xc3\xb6\xc3\x9f" "e=1",
          { { W, "Gr\xc3\xb6\xc3\x9f" "e", 1 }, { EQ, "=", 1 }, { W, "1", 1 } } },
        { "empty text", "", {} },
        { "only separators", " \n\t\r\n ", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectTokens (tokenize (c.text), c.tokens);
    }
}

//==============================================================================
TEST (MarkupClassifier, GivesWordsTheirRolesAndDropsAngles)
{
    testsupport::DebugLogCapture log;
    // Angle-bracket tokens disappear and the word between them becomes an Expression. A word after
    // a section name becomes an attribute name, while words after "=" or inside a list stay Words.
    expectTokens (classifyTokens (tokenize ("Main arrange=horizontal { Label, Del size=[16 16] w=<a + b> }"), false),
                  { { SN, "Main", 1 }, { AN, "arrange", 1 }, { EQ, "=", 1 }, { W, "horizontal", 1 }, { OBR, "{", 1 },
                    { SN, "Label", 1 }, { CM, ",", 1 }, { SN, "Del", 1 }, { AN, "size", 1 }, { EQ, "=", 1 },
                    { OBK, "[", 1 }, { W, "16", 1 }, { W, "16", 1 }, { CBK, "]", 1 }, { AN, "w", 1 },
                    { EQ, "=", 1 }, { EX, "a + b", 1 }, { CBR, "}", 1 } });

    // A value text read on its own starts by expecting a value.
    expectTokens (classifyTokens (tokenize ("[0 <x>]"), true),
                  { { OBK, "[", 1 }, { W, "0", 1 }, { EX, "x", 1 }, { CBK, "]", 1 } });
    // A passing parse leaves the log empty.
    EXPECT_EQ (log.text(), "");
}

TEST (MarkupClassifier, ReportsErrorsWithTheirLinesAndCarriesOn)
{
    struct Case { const char* name; std::string text; Lines messages; };
    // Missing closers at the end of text give one warning each, innermost first, then one error. A
    // '}' with no '{' is an error, and so is a following word with no comma, reported on the
    // word's own line. A trailing comma and empty braces pass silently. '{' is accepted after a
    // closed value list but not where a value is expected.
    const Case cases[] = {
        { "trailing comma and empty braces", "A { }, B {\n C, },", {} },
        { "end of text inside braces", "A {\n  B",
          { problem (2, false, "missing closing '}'"), problem (2, true, "one or more closing parentheses were missing") } },
        { "open list and expression at the end", "A w=[1 <2",
          { problem (1, false, "missing closing '>'"), problem (1, false, "missing closing ']'"),
            problem (1, true, "one or more closing parentheses were missing") } },
        { "closing brace without opening one, then a word", "A } B",
          { problem (1, true, "no opening '{' for '}'"), problem (1, true, "missing ',' before 'B' after '}'") } },
        { "list directly after a section name", "A [1 2]", { problem (1, true, "unexpected '['") } },
        { "equals after a section name", "A = 3", { problem (1, true, "unexpected '='") } },
        { "comma where a value is expected", "A w=,", { problem (1, true, "unexpected ','") } },
        { "brace where a value is expected", "A w=}",
          { problem (1, true, "unexpected '}'"), problem (1, true, "no opening '{' for '}'") } },
        { "angles out of place", "A <x> ]",
          { problem (1, true, "unexpected '<'"), problem (1, true, "no opening '[' for ']'") } },
        { "closing angle out of place", "A >", { problem (1, true, "unexpected '>'") } },
        { "brace after a value list", "A w=[1]{ B }", {} },
        { "open brace out of place", "A w={ B }", { problem (1, true, "unexpected '{'") } },
        { "a word ending line 2 keeps line 2", "A,\nB } x\nC",
          { problem (2, true, "no opening '{' for '}'"), problem (2, true, "missing ',' before 'x' after '}'"),
            problem (3, true, "missing ',' before 'C' after '}'") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testsupport::DebugLogCapture log;
        // Only the log is checked; the classified tokens are discarded.
        classifyTokens (tokenize (c.text), false);
        EXPECT_EQ (log.lines(), c.messages);
    }
}

//==============================================================================
namespace
{
juce::StringArray childNames (const Section& s)
{
    juce::StringArray names;
    for (auto* c : s.getChildren())
        names.add (c->getName());
    return names;
}
} // namespace

TEST (MarkupBuilder, BuildsTheTreesOfTheViewsWithoutMessages)
{
    testsupport::DebugLogCapture log;

    Section panel ("panel");
    // margin=[3 1 2 1] gives BorderSize (3, 1, 2, 1), that is top, left, bottom, right.
    // height=buttonHeight substitutes the constant 23 into both the minimum and maximum height.
    panel.applyMarkup ("Items margin=[3 1 2 1], Actions height=buttonHeight arrange=horizontal { Add, Delete }",
                       MarkupConstants { { "buttonHeight", "23" } });
    EXPECT_EQ (childNames (panel).joinIntoString (","), "Items,Actions");
    auto* items = panel.findSection ("Items");
    EXPECT_EQ (items->getMargin(), juce::BorderSize<int> (3, 1, 2, 1));
    auto* actions = panel.findSection ("Actions");
    EXPECT_EQ (actions->getConstraints().minHeight, 23);
    EXPECT_EQ (actions->getConstraints().maxHeight, 23);
    EXPECT_EQ (dynamic_cast<BasicArranger*> (actions->getArranger())->getOrientation(), BasicArranger::horizontal);
    EXPECT_EQ (childNames (*actions).joinIntoString (","), "Add,Delete");

    Section row ("row");
    row.applyMarkup ("Main arrange=horizontal { Label, DeleteButton size=[16 16] justification=centred visibility=collapsed }");
    auto* del = row.findSection ("Main/DeleteButton");
    ASSERT_NE (del, nullptr);
    EXPECT_NE (row.findSection ("Main/Label"), nullptr);
    EXPECT_EQ (del->getConstraints().minWidth, 16);
    EXPECT_EQ (del->getConstraints().maxHeight, 16);
    EXPECT_EQ (del->getJustification().getFlags(), 36);
    EXPECT_EQ (del->getVisibility(), vantrel::Layout::Visibility::collapsed);
    EXPECT_EQ (dynamic_cast<BasicArranger*> (row.findSection ("Main")->getArranger())->getOrientation(),
               BasicArranger::horizontal);

    // A text over several lines with blanks around "=" and an expression.
    Section view ("view");
    // <advancedWidth + advancedMargin> evaluates to 70 + 11 = 81. padding=[0 spacerSize] gives top
    // and bottom 5 and left and right 0. Two children with the same name are both kept.
    view.applyMarkup (juce::String ("Header arrange = horizontal height = headerHeight{\n"
                                    "    Title,\n"
                                    "    Side width = <advancedWidth + advancedMargin>\n"
                                    "},\n"
                                    "Body padding = [0 spacerSize] childSpacerSize = 2 { A, A }\n"),
                      MarkupConstants { { "headerHeight", "30" }, { "advancedWidth", "70" },
                                        { "advancedMargin", "11" }, { "spacerSize", "5" } });
    EXPECT_EQ (view.findSection ("Header/Side")->getConstraints().maxWidth, 81);
    EXPECT_EQ (view.findSection ("Body")->getPadding(), juce::BorderSize<int> (5, 0, 5, 0));
    EXPECT_EQ (childNames (*view.findSection ("Body")).joinIntoString (","), "A,A");

    EXPECT_EQ (log.text(), "");
}

TEST (MarkupBuilder, LaysTheSectionOutAtTheEndOnlyWhenThereAreTokens)
{
    Section s ("s");
    int layouts = 0;
    // Counts calls of the first callback: none for empty or blank markup, one for markup with
    // tokens.
    s.getCallbacks()[0] = [&] (Section&) { ++layouts; };

    testsupport::DebugLogCapture log;
    s.applyMarkup ("");
    s.applyMarkup (" \n \t");
    EXPECT_EQ (layouts, 0);
    EXPECT_TRUE (s.getChildren().isEmpty());

    s.applyMarkup ("A size=[20 10], B size=[30 5]");
    EXPECT_EQ (layouts, 1);
    // B's width is already 30 when applyMarkup returns, because layout runs at its end.
    EXPECT_EQ (s.findSection ("B")->getBounds().getWidth(), 30);
    EXPECT_EQ (log.text(), "");
}

TEST (MarkupBuilder, ReportsUnknownAttributesAndSkipsTheirValues)
{
    testsupport::DebugLogCapture log;
    Section s ("s");
    s.applyMarkup ("A colour=[1 2] width=4,\nB");
    EXPECT_EQ (log.lines(), Lines { problem (1, false, "unknown attribute 'colour'") });
    EXPECT_EQ (childNames (s).joinIntoString (","), "A,B");
    EXPECT_EQ (s.findSection ("A")->getConstraints().maxWidth, 4);
}

TEST (MarkupBuilder, BadTextNeverCrashesNorLeavesTheSubtree)
{
    Section root ("root");
    auto* target = root.addSection ("target");

    {
        SCOPED_TRACE ("unbalanced closing braces stay inside the target");
        testsupport::DebugLogCapture log;
        // Extra '}' never climb above the target. The root keeps only target, and A, C and D land
        // in the target, with B inside A.
        target->applyMarkup ("A { B } } , C } } , D");
        EXPECT_EQ (childNames (root).joinIntoString (","), "target");
        EXPECT_EQ (childNames (*target).joinIntoString (","), "A,C,D");
    }
    {
        SCOPED_TRACE ("attribute before any section name");
        testsupport::DebugLogCapture log;
        Section s ("s");
        // The leading '=' is an error, and a width before any section name is reported and not
        // applied to s.
        s.applyMarkup ("= 1 width=5");
        EXPECT_TRUE (s.getChildren().isEmpty());
        EXPECT_EQ (s.getConstraints().maxWidth, vantrel::Layout::unlimitedSize);
        EXPECT_EQ (log.lines(), (Lines { problem (1, true, "unexpected '='"),
                                         problem (1, true, "attribute 'width' before any section name is ignored") }));
    }
    {
        SCOPED_TRACE ("attributes with empty value lists");
        testsupport::DebugLogCapture log;
        Section s ("s");
        s.applyMarkup ("A justification visibility arrange childSpacerPlacement margin width");
        const Lines expected {
            problem (1, true, "invalid element count for juce::Justification"),
            problem (1, true, "invalid element count for vantrel::Layout::Visibility"),
            problem (1, true, "invalid element count for 'arrange'"),
            problem (1, true, "invalid element count for 'childSpacerPlacement'"),
            problem (0, true, "no value tokens for vector"),
            problem (1, true, "invalid element count for 'margin'"),
            problem (0, true, "no value tokens for vector"),
            problem (1, true, "invalid element count for 'width'"),
        };
        EXPECT_EQ (log.lines(), expected);
        EXPECT_EQ (s.findSection ("A")->getJustification().getFlags(), 36);
    }
    {
        SCOPED_TRACE ("a brace before any section name and stray punctuation");
        testsupport::DebugLogCapture log;
        Section s ("s");
        // Stray punctuation, parsed twice on the same section, only has to produce messages
        // without crashing.
        s.applyMarkup ("{ ] > < , = [ } } <");
        s.applyMarkup ("}{}{,,==[[<<>>]]");
        EXPECT_FALSE (log.text().empty());
    }
}
