/*
 * Turns layout markup text into sections and attribute settings in three passes. tokenize splits
 * the text into words and punctuation with line numbers. classifyTokens labels the words as
 * section names, attribute names, values or expressions and checks bracket nesting.
 * Section::applyMarkup walks the labelled tokens to add child sections and apply registered
 * attributes. Problems are logged through reportMarkupProblem and the pass goes on; at the end,
 * the section the walk ended in is resized to its content bounds.
 */
#include "uikit/layout/LayoutMarkup.h"

#include "uikit/layout/LayoutAttributes.h"
#include "uikit/layout/MarkupValues.h"
#include "uikit/layout/Section.h"

#include <juce_core/juce_core.h>

namespace
{
bool isSeparator (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Zero means not punctuation; the if-with-initialiser in tokenize relies on no punctuation kind
// being zero.
int punctuationKind (char c)
{
    switch (c)
    {
        case ',': return TokenKind::Comma;
        case '=': return TokenKind::Equals;
        case '[': return TokenKind::OpenBracket;
        case ']': return TokenKind::CloseBracket;
        case '{': return TokenKind::OpenBrace;
        case '}': return TokenKind::CloseBrace;
        case '<': return TokenKind::OpenAngle;
        case '>': return TokenKind::CloseAngle;
        default: return 0;
    }
}

// Classifier states.
enum State : int
{
    ExpectSectionName = 0,
    AfterSectionName = 1,
    AfterAttributeName = 2,
    ExpectValue = 3,
    InExpression = 4,
    InList = 5,
    InListExpression = 6,
    AfterClosingBrace = 7
};

// Level stack entries.
enum Level : int
{
    LevelNew = 0,
    LevelBraced = 1,
    LevelHasChild = 2
};

// Popping an empty stack is ignored, so an unbalanced closer only produces its error message and
// the pass goes on.
void pop (std::vector<int>& stack)
{
    if (! stack.empty())
        stack.pop_back();
}

bool topIs (const std::vector<int>& stack, int value)
{
    return ! stack.empty() && stack.back() == value;
}

void error (const std::string& message, int line) { reportMarkupProblem (message, line, true); }
} // namespace

//==============================================================================
void reportMarkupProblem (const std::string& message, int line, bool isError)
{
    // Writes a line such as Section markup (12): warning: unknown attribute 'x' to the JUCE debug
    // log; errors get no other handling here.
    juce::Logger::outputDebugString (juce::String::fromUTF8 (
        ("Section markup (" + juce::String (line).toStdString() + "): " + (isError ? "error" : "warning") + ": " + message)
            .c_str()));
}

std::vector<Token> tokenize (const std::string& text)
{
    std::vector<Token> tokens;
    std::string buffer;
    int line = 1;
    // True while buffer holds a run of whitespace rather than a word, so emit skips it.
    bool separators = false;
    // Inside angle brackets whitespace is kept in the buffer, so an expression such as a + b
    // reaches the classifier as one word.
    bool inAngle = false;

    auto emit = [&]
    {
        if (! separators && ! buffer.empty())
        {
            tokens.emplace_back (TokenKind::Word, buffer, line);
            return true;
        }
        return false;
    };

    for (const char c : text)
    {
        if (isSeparator (c))
        {
            if (inAngle)
            {
                buffer += c;
            }
            else
            {
                // Emitting ends the word; the whitespace then collects in the buffer and is
                // discarded by the next word character or punctuation.
                if (emit())
                    buffer.clear();
                separators = true;
                buffer += c;
            }
            // Lines are counted even inside angle brackets; a word is tagged with the line current
            // when it ends.
            if (c == '\n')
                ++line;
        }
        else if (const int kind = punctuationKind (c))
        {
            // The pending word goes out before the punctuation token, and clearing also drops any
            // whitespace run.
            emit();
            buffer.clear();
            tokens.emplace_back (kind, std::string (1, c), line);
            if (c == '<')
                inAngle = true;
            else if (c == '>')
                inAngle = false;
        }
        else
        {
            if (separators && ! buffer.empty())
                buffer.clear();
            separators = false;
            buffer += c;
        }
    }
    // Flushes a final word that has no whitespace or punctuation after it.
    emit();
    return tokens;
}

// valueOnly starts in ExpectValue for text that is only a value. Angle tokens are dropped from the
// result; every other token is kept, its kind possibly rewritten, even after an error.
std::vector<Token> classifyTokens (std::vector<Token> tokens, bool valueOnly)
{
    std::vector<Token> result;
    result.reserve (tokens.size());

    int state = valueOnly ? ExpectValue : ExpectSectionName;
    std::vector<int> brackets;
    // One entry per open nesting level: a named section marks the top LevelHasChild and pushes
    // LevelNew, '{' turns the top into LevelBraced, and ',' or '}' pops an unbraced LevelNew. E.g.
    // in a { b { } }, after b's '{' the stack is HasChild, HasChild, Braced; the first '}' pops it
    // to HasChild, HasChild, and the second '}' is accepted because the top is HasChild.
    std::vector<int> levels { LevelNew };

    for (auto& token : tokens)
    {
        bool keep = true;
        switch (token.kind)
        {
            case TokenKind::Word:
                switch (state)
                {
                    case ExpectSectionName:
                        token.kind = TokenKind::SectionName;
                        if (! levels.empty())
                            levels.back() = LevelHasChild;
                        levels.push_back (LevelNew);
                        state = AfterSectionName;
                        break;
                    case AfterSectionName:
                    case AfterAttributeName:
                        token.kind = TokenKind::AttributeName;
                        state = AfterAttributeName;
                        break;
                    // A value returns to AfterSectionName, so the next word becomes another
                    // attribute name of the same section.
                    case ExpectValue:
                        state = AfterSectionName;
                        break;
                    case InExpression:
                    case InListExpression:
                        token.kind = TokenKind::Expression;
                        break;
                    case InList:
                        break;
                    // Only AfterClosingBrace reaches here: a word straight after '}' needs a comma
                    // first.
                    default:
                        error ("missing ',' before '" + token.text + "' after '}'", token.line);
                        break;
                }
                break;

            case TokenKind::Comma:
                if (state != AfterSectionName && state != AfterClosingBrace)
                    error ("unexpected ','", token.line);
                if (topIs (levels, LevelNew))
                    levels.pop_back();
                state = ExpectSectionName;
                break;

            case TokenKind::Equals:
                if (state != AfterAttributeName)
                    error ("unexpected '='", token.line);
                state = ExpectValue;
                break;

            case TokenKind::OpenBracket:
                if (state != ExpectValue)
                    error ("unexpected '['", token.line);
                brackets.push_back (TokenKind::OpenBracket);
                state = InList;
                break;

            case TokenKind::CloseBracket:
                if (state != InList)
                    error ("unexpected ']'", token.line);
                if (! topIs (brackets, TokenKind::OpenBracket))
                    error ("no opening '[' for ']'", token.line);
                pop (brackets);
                state = AfterSectionName;
                break;

            case TokenKind::OpenBrace:
                if (state != AfterSectionName)
                    error ("unexpected '{'", token.line);
                brackets.push_back (TokenKind::OpenBrace);
                if (! levels.empty())
                    levels.back() = LevelBraced;
                state = ExpectSectionName;
                break;

            case TokenKind::CloseBrace:
            {
                if (topIs (levels, LevelNew))
                    levels.pop_back();
                const bool accepted = state == ExpectSectionName || state == AfterSectionName
                                      || (state == AfterClosingBrace && topIs (levels, LevelHasChild));
                if (! accepted)
                    error ("unexpected '}'", token.line);
                if (! topIs (brackets, TokenKind::OpenBrace))
                    error ("no opening '{' for '}'", token.line);
                pop (brackets);
                pop (levels);
                state = AfterClosingBrace;
                break;
            }

            case TokenKind::OpenAngle:
                if (state != ExpectValue && state != InList)
                    error ("unexpected '<'", token.line);
                brackets.push_back (TokenKind::OpenAngle);
                // Records whether the expression sits in a list, so '>' can return to InList or to
                // attribute names.
                state = state == ExpectValue ? InExpression : InListExpression;
                keep = false;
                break;

            case TokenKind::CloseAngle:
                if (state != InExpression && state != InListExpression)
                    error ("unexpected '>'", token.line);
                pop (brackets);
                state = state == InExpression ? AfterSectionName : InList;
                keep = false;
                break;

            default:
                break;
        }

        if (keep)
            result.push_back (token);
    }

    if (! brackets.empty())
    {
        // tokens is not empty here, because each open bracket came from one of them; each missing
        // closer is reported at the last token's line, innermost first.
        const int line = tokens.back().line;
        for (auto it = brackets.rbegin(); it != brackets.rend(); ++it)
        {
            const char* closer = *it == TokenKind::OpenBrace ? "}" : *it == TokenKind::OpenBracket ? "]" : ">";
            reportMarkupProblem (std::string ("missing closing '") + closer + "'", line, false);
        }
        error ("one or more closing parentheses were missing", line);
    }

    return result;
}

//==============================================================================
namespace vantrel::Layout
{
void Section::applyMarkup (const juce::String& text, const MarkupConstants& constants)
{
    applyMarkup (text.toStdString(), constants);
}

void Section::applyMarkup (const std::string& text, const MarkupConstants& constants)
{
    const auto tokens = tokenize (text);
    // Empty or whitespace-only text returns here without resizing the section.
    if (tokens.empty())
        return;

    const auto classified = classifyTokens (tokens, false);
    const auto& registry = getAttributeRegistry();

    constexpr int valueKinds = TokenKind::Word | TokenKind::Equals | TokenKind::OpenBracket
                               | TokenKind::CloseBracket | TokenKind::Expression;
    constexpr int angleKinds = TokenKind::OpenAngle | TokenKind::CloseAngle;

    // current receives newly named sections as children; lastNamed is the section added most
    // recently, the target of attributes and of the next '{'.
    Section* current = this;
    Section* lastNamed = nullptr;
    const size_t n = classified.size();

    for (size_t i = 0; i < n; ++i)
    {
        const auto& token = classified[i];
        switch (token.kind)
        {
            case TokenKind::SectionName:
                lastNamed = current->addSection (juce::String::fromUTF8 (token.text.c_str()));
                break;

            case TokenKind::OpenBrace:
                // A "{" before any section name has nothing to open.
                if (lastNamed != nullptr)
                    current = lastNamed;
                break;

            case TokenKind::CloseBrace:
                // Never climb above the section the markup is applied to.
                if (current != this && current->getParent() != nullptr)
                    current = current->getParent();
                break;

            case TokenKind::AttributeName:
            {
                // A null entry counts as unknown. An unknown attribute's value tokens are not
                // consumed here; they fall to the default case and are skipped.
                const auto found = registry.find (token.text);
                if (found == registry.end() || found->second == nullptr)
                {
                    reportMarkupProblem ("unknown attribute '" + token.text + "'", token.line, false);
                    break;
                }

                std::vector<Token> values;
                // Without '=' the attribute is applied with an empty value list.
                if (i + 1 < n && classified[i + 1].kind == TokenKind::Equals)
                {
                    // Collection starts after the '=' and stops at the first comma, name or brace;
                    // setting i to j - 1 lets the loop's ++i resume on that token. E.g. a width =
                    // 10, b gives values [10] and resumes at the comma.
                    size_t j = i + 2;
                    for (; j < n; ++j)
                    {
                        const int kind = classified[j].kind;
                        if ((kind & angleKinds) != 0)
                            continue;
                        if ((kind & valueKinds) == 0)
                            break;
                        values.push_back (classified[j]);
                    }
                    i = j - 1;
                }

                // Values were already consumed above, so an attribute before any section name
                // drops them as well.
                if (lastNamed == nullptr)
                {
                    reportMarkupProblem ("attribute '" + token.text + "' before any section name is ignored",
                                         token.line, true);
                    break;
                }

                // Constants are substituted before apply, so attributes see only the final value
                // tokens.
                const auto expanded = expandConstants (values, constants);
                found->second->apply (*lastNamed, token, expanded);
                break;
            }

            default:
                break;
        }
    }

    // current is this unless braces were left open; its position is kept and its size is set to
    // its content bounds.
    const auto content = current->getContentBounds();
    current->setBounds ({ current->getBounds().getX(), current->getBounds().getY(),
                          content.getWidth(), content.getHeight() });
}
} // namespace vantrel::Layout
