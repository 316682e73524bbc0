/*
 * Tests the markup value layer, which reads text values through Token::as and substitutes named
 * constants with expandConstants. The substitution covers chains of constants, bracketed lists and
 * <...> expressions, and it must stop at cycles and at runaway growth. The tests also run the
 * shaped readers (parsePair, parseScalar, parseMinMax, parseBorder, parseVector), which check how
 * many elements a value has. Every case captures the debug log and compares its exact lines, so
 * the wording, the line number and the error or warning kind of each message are part of what is
 * tested. The helper problem builds the expected line format.
 */
#include "uikit/layout/MarkupValues.h"
#include "uikit/layout/Section.h"

#include "support/DebugLogCapture.h"

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

namespace
{
// Builds one expected log line, e.g. problem (4, false, "x") gives "Section markup (4): warning:
// x".
std::string problem (int line, bool isError, const std::string& message)
{
    return "Section markup (" + std::to_string (line) + "): " + (isError ? "error" : "warning") + ": " + message;
}

// The value tokens of "x=<value>" as an attribute would receive them.
std::vector<Token> valueTokens (const std::string& value, int line = 1)
{
    // Tokenizes and classifies the text the way an attribute value is read, then stamps each token
    // with the given line so that messages carry a known line number.
    auto tokens = classifyTokens (tokenize (value), true);
    for (auto& t : tokens)
        t.line = line;
    return tokens;
}
} // namespace

TEST (MarkupValues, ReadsNumbersAndWarnsAboutInexactText)
{
    // asInt chooses between as<int> and as<float>; value is the expected result, and messages are
    // the exact log lines expected for that text.
    struct Case { const char* text; bool asInt; double value; Lines messages; };
    // Text that converts but differs from the value, such as "12.5" read as int or "0.80" read as
    // float, only gives a warning, while text that fails, including "99999999999" read as int, is
    // an error and yields 0.
    const Case cases[] = {
        { "12", true, 12, {} },
        { "12.5", true, 12, { problem (4, false, "value '12.5' may be parsed incorrectly to (int)12") } },
        { "0.8", false, 0.8, {} },
        { "0.80", false, 0.8, { problem (4, false, "value '0.80' may be parsed incorrectly to (float)0.8") } },
        { "abc", true, 0, { problem (4, true, "value 'abc' could not be parsed as int") } },
        { "-7", true, -7, {} },
        { "99999999999", true, 0, { problem (4, true, "value '99999999999' could not be parsed as int") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        testsupport::DebugLogCapture log;
        const Token token (TokenKind::Word, c.text, 4);
        if (c.asInt)
            EXPECT_EQ (token.as<int>(), (int) c.value);
        else
            EXPECT_FLOAT_EQ (token.as<float>(), (float) c.value);
        EXPECT_EQ (log.lines(), c.messages);
    }

    testsupport::DebugLogCapture log;
    Token fromConstant (TokenKind::Word, "x1", 2);
    // With a constant name set, the error message names the constant chain after the value.
    fromConstant.constantName = "outer > inner";
    EXPECT_EQ (fromConstant.as<int>(), 0);
    EXPECT_EQ (log.lines(), Lines { problem (2, true, "value 'x1' (constant 'outer > inner') could not be parsed as int") });
}

TEST (MarkupValues, ConstantsAreSubstitutedWithTheirChains)
{
    // rowHeight chains through buttonHeight, margins expands to a bracketed list, and sum holds an
    // expression built from two other constants.
    const MarkupConstants constants {
        { "buttonHeight", "23" },
        { "rowHeight", "buttonHeight" },
        { "margins", "[3 1 2 1]" },
        { "advancedWidth", "70" },
        { "advancedMargin", "11" },
        { "sum", "<advancedWidth + advancedMargin>" },
    };
    testsupport::DebugLogCapture log;

    // The substituted token keeps the line of the place where the constant is used, and it records
    // which constant it came from.
    auto single = expandConstants (valueTokens ("buttonHeight", 7), constants);
    ASSERT_EQ (single.size(), 1u);
    EXPECT_EQ (single[0].text, "23");
    EXPECT_EQ (single[0].kind, TokenKind::Word);
    EXPECT_EQ (single[0].constantName, "buttonHeight");
    EXPECT_EQ (single[0].line, 7);

    // A chain records every name it passed, joined by " > ", while the line stays 3, the place of
    // use.
    auto chained = expandConstants (valueTokens ("rowHeight", 3), constants);
    ASSERT_EQ (chained.size(), 1u);
    EXPECT_EQ (chained[0].constantName, "rowHeight > buttonHeight");
    EXPECT_EQ (chained[0].line, 3);

    // The six tokens are "[", 3, 1, 2, 1 and "]".
    auto list = expandConstants (valueTokens ("margins"), constants);
    ASSERT_EQ (list.size(), 6u);
    // Four values give juce::BorderSize (top, left, bottom, right), so "[3 1 2 1]" becomes (3, 1,
    // 2, 1).
    EXPECT_EQ (parseBorder (list, 1, "margin"), juce::BorderSize<int> (3, 1, 2, 1));

    // A constant inside a list is replaced too, so advancedMargin becomes the left value 11.
    auto inList = expandConstants (valueTokens ("[0 advancedMargin 0 0]"), constants);
    EXPECT_EQ (parseBorder (inList, 1, "margin"), juce::BorderSize<int> (0, 11, 0, 0));

    // The expression inside sum is evaluated to 70 + 11 = 81, and the token names only sum, not
    // the constants used inside the expression.
    auto viaExpression = expandConstants (valueTokens ("sum"), constants);
    ASSERT_EQ (viaExpression.size(), 1u);
    EXPECT_EQ (viaExpression[0].text, "81");
    EXPECT_EQ (viaExpression[0].constantName, "sum");

    // None of these substitutions may log anything.
    EXPECT_EQ (log.text(), "");
}

TEST (MarkupValues, ExpressionsAreEvaluatedThroughTheConstants)
{
    // half evaluates to 70 / 28 = 2.5, loop refers to itself, and broken is not a complete
    // expression.
    const MarkupConstants constants { { "advancedWidth", "70" }, { "advancedMargin", "11" }, { "half", "advancedWidth / 28" },
                                      { "loop", "loop + 1" }, { "broken", "3 +" } };
    struct Case { const char* expression; std::vector<std::string> texts; Lines messages; };
    // Results print with six significant digits, so 1234567 becomes "1.23457e+06". A constant
    // whose text does not evaluate, like broken, and the raw text "3 +" are both reported as
    // unknown symbols, and such a case yields no tokens.
    const Case cases[] = {
        { "advancedWidth + advancedMargin", { "81" }, {} },
        { "half", { "2.5" }, {} },
        { "1234567", { "1.23457e+06" }, {} },
        { "advancedWidth + missing", {}, { problem (5, true, "unknown symbol 'missing' in expression <advancedWidth + missing>!") } },
        { "broken * 2", {}, { problem (5, true, "unknown symbol 'broken' in expression <broken * 2>!") } },
        { "3 +", {}, { problem (5, true, "unknown symbol '3 +' in expression <3 +>!") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expression);
        testsupport::DebugLogCapture log;
        const auto out = expandConstants ({ Token (TokenKind::Expression, c.expression, 5) }, constants);
        std::vector<std::string> texts;
        for (auto& t : out)
        {
            texts.push_back (t.text);
            EXPECT_EQ (t.line, 5);
            EXPECT_TRUE (t.constantName.empty());
        }
        EXPECT_EQ (texts, c.texts);
        EXPECT_EQ (log.lines(), c.messages);
    }

    // Errors of the evaluator itself are reported and give no value.
    for (const char* expression : { "nosuchfunction (2)", "a.b", "loop" })
    {
        SCOPED_TRACE (expression);
        testsupport::DebugLogCapture log;
        // When the evaluator itself fails, the result is empty and exactly one error line is
        // written.
        EXPECT_TRUE (expandConstants ({ Token (TokenKind::Expression, expression, 6) }, constants).empty());
        const auto lines = log.lines();
        ASSERT_EQ (lines.size(), 1u);
        // rfind with position 0 acts as a prefix test, because the evaluator's own text after ": "
        // is not fixed here.
        EXPECT_EQ (lines[0].rfind (problem (6, true, std::string ("cannot evaluate expression <") + expression + ">: "), 0), 0u)
            << lines[0];
    }
}

TEST (MarkupValues, CyclicConstantsAreReportedNotFollowedForever)
{
    // A chain that doubles at every level without a cycle: 2^30 tokens if
    // it were followed to the end.
    MarkupConstants doubling { { "d30", "1" } };
    // d0 to d29 each list the next level twice, and d30 is "1"; fully expanded, d0 would give 2^30
    // tokens.
    for (int i = 0; i < 30; ++i)
        doubling["d" + std::to_string (i)] = "[d" + std::to_string (i + 1) + " d" + std::to_string (i + 1) + "]";

    // a reaches itself through b inside a list, self is direct, twice names itself twice, and
    // viaOther and twiceOther form a two-step cycle that also doubles.
    const MarkupConstants constants { { "a", "b" }, { "b", "[1 a]" }, { "self", "self" }, { "twice", "[twice twice]" },
                                      { "viaOther", "[2 twiceOther]" }, { "twiceOther", "[viaOther viaOther]" } };
    struct Case { const char* start; const MarkupConstants& table; const char* message; };
    const Case cases[] = {
        { "a", constants, "constant 'a' is defined through itself (cyclic definition)" },
        { "self", constants, "constant 'self' is defined through itself (cyclic definition)" },
        { "twice", constants, "constant 'twice' is defined through itself (cyclic definition)" },
        { "viaOther", constants, "constant 'viaOther' is defined through itself (cyclic definition)" },
        { "d0", doubling, "constant 'd0' expands to more than 10000 tokens" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        testsupport::DebugLogCapture log;
        const auto out = expandConstants ({ Token (TokenKind::Word, c.start, 2) }, c.table);
        // Whatever the cause of the stop, the output never exceeds maxExpandedTokens, the first
        // log line names the starting constant, and at most four lines are written.
        EXPECT_LE (out.size(), maxExpandedTokens);
        ASSERT_FALSE (log.lines().empty());
        EXPECT_EQ (log.lines().front(), problem (2, true, c.message));
        EXPECT_LE (log.lines().size(), 4u);
    }

    // Applied as markup, the self-doubling constant only costs its report.
    testsupport::DebugLogCapture log;
    vantrel::Layout::Section s ("s");
    // Section A is still created although its width value is cyclic; the bad value only costs a
    // log message.
    s.applyMarkup ("A width=twice", constants);
    ASSERT_NE (s.findSection ("A"), nullptr);
    EXPECT_NE (log.text().find ("cyclic definition"), std::string::npos);
}

TEST (MarkupValues, ShapedReadersCheckTheElementCount)
{
    testsupport::DebugLogCapture log;
    // countError builds the error expected when a reader gets the wrong number of elements.
    const auto countError = [] (const char* name) { return problem (3, true, std::string ("invalid element count for '") + name + "'"); };

    // A single value fills both halves of a pair, so "23" gives (23, 23).
    EXPECT_EQ (parsePair<int> (valueTokens ("[16 16]"), 3, "size"), std::make_pair (16, 16));
    EXPECT_EQ (parsePair<int> (valueTokens ("23"), 3, "size"), std::make_pair (23, 23));
    EXPECT_EQ (parsePair<float> (valueTokens ("[0.5 0.25]"), 3, "relativeSize"), std::make_pair (0.5f, 0.25f));
    EXPECT_EQ (parseScalar<int> (valueTokens ("[7]"), 3, "width"), 7);
    // A minimum above the maximum raises the maximum, so "[4 2]" gives (4, 4).
    EXPECT_EQ (parseMinMax (valueTokens ("[4 2]"), 3, "childSpacerSize"), std::make_pair (4, 4));
    EXPECT_EQ (parseMinMax (valueTokens ("3"), 3, "childSpacerSize"), std::make_pair (3, 3));
    EXPECT_EQ (parseBorder (valueTokens ("2"), 3, "padding"), juce::BorderSize<int> (2));
    // With two values, the first goes to left and right and the second to top and bottom, so "[0
    // 5]" gives BorderSize (5, 0, 5, 0).
    EXPECT_EQ (parseBorder (valueTokens ("[0 5]"), 3, "padding"), juce::BorderSize<int> (5, 0, 5, 0));
    EXPECT_EQ (log.text(), "");

    // check reports whether the reader returned the expected fallback; messages are the log lines
    // that call must write.
    struct Case { std::function<bool()> check; Lines messages; };
    const Case cases[] = {
        { [] { return parsePair<int> (valueTokens ("[1 2 3]"), 3, "size") == std::make_pair (0, 0); }, { countError ("size") } },
        { [] { return parsePair<int> (valueTokens ("[1 2 3 4]"), 3, "size") == std::make_pair (0, 0); }, { countError ("size") } },
        { [] { return parseScalar<int> (valueTokens ("[]"), 3, "width") == 0; }, { countError ("width") } },
        { [] { return parseScalar<int> (valueTokens ("[8 9]"), 3, "width") == 8; }, { countError ("width") } },
        { [] { return parseMinMax (valueTokens ("[1 2 3]"), 3, "childSpacerSize") == std::make_pair (0, 0); }, { countError ("childSpacerSize") } },
        { [] { return parseBorder (valueTokens ("[1 2 3]"), 3, "padding") == juce::BorderSize<int> (0); }, { countError ("padding") } },
        { [] { return parseVector<int> ({}, 3).empty(); }, { problem (0, true, "no value tokens for vector") } },
        { [] { return parseVector<int> ({ Token (TokenKind::OpenBracket, "[", 1) }, 3).size() == 1; },
          { problem (3, true, "expected scalar"), problem (1, true, "value '[' could not be parsed as int") } },
        { [] { return parseVector<int> (valueTokens ("1 2"), 3).empty(); }, { problem (3, true, "expected square brackets") } },
        { [] { return parseScalar<int> ({}, 3, "height") == 0; },
          { problem (0, true, "no value tokens for vector"), countError ("height") } },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        testsupport::DebugLogCapture caseLog;
        // Each case gets its own capture so that its messages are compared on their own.
        EXPECT_TRUE (cases[i].check());
        EXPECT_EQ (caseLog.lines(), cases[i].messages);
    }
}
