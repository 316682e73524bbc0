/*
 * Expands the words of a markup value that name constants, evaluates "<...>" expressions against
 * the same constants table, and reads the resulting words as int or float lists for the attribute
 * parsers. expand recurses through constant definitions, tokenizing and classifying each
 * definition as a value. One Expansion record carries the stack of active constants, the running
 * token count and the outer markup line through the whole recursion. Numbers are read and written
 * with the classic locale, so an expression result written here reads back unchanged. Each problem
 * is reported, and a default or partial result is returned.
 */
#include "uikit/layout/MarkupValues.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace
{
template <typename T> const char* typeName();
template <> const char* typeName<int>() { return "int"; }
template <> const char* typeName<float>() { return "float"; }

void error (const std::string& message, int line) { reportMarkupProblem (message, line, true); }

// Gives a note such as " (constant 'a > b')" that is appended to messages about substituted
// tokens; markup-written tokens get nothing.
std::string constantSuffix (const Token& token)
{
    return token.constantName.empty() ? std::string() : " (constant '" + token.constantName + "')";
}

// Resolves the symbols of an expression from the constants table.
struct ConstantsScope : juce::Expression::Scope
{
    explicit ConstantsScope (const MarkupConstants& table) : constants (table) {}

    // Each symbol is parsed as an expression from the constant's text. Throwing carries the symbol
    // name out of evaluate to evaluateExpression, which reports it as unknown; a constant that
    // fails to parse is reported the same way.
    juce::Expression getSymbolValue (const juce::String& symbol) const override
    {
        const auto found = constants.find (symbol.toStdString());
        if (found == constants.end())
            throw std::invalid_argument (symbol.toStdString());

        juce::String parseError;
        juce::Expression value (juce::String::fromUTF8 (found->second.c_str()), parseError);
        if (parseError.isNotEmpty())
            throw std::invalid_argument (symbol.toStdString());
        return value;
    }

    const MarkupConstants& constants;
};

// Appends exactly one Word token on success and nothing on any failure. Either way the problem has
// already been reported, and the caller counts only the tokens actually added.
void evaluateExpression (const Token& token, const MarkupConstants& constants, std::vector<Token>& out)
{
    const auto text = juce::String::fromUTF8 (token.text.c_str());
    auto unknownSymbol = [&] (const std::string& symbol)
    {
        error ("unknown symbol '" + symbol + "' in expression <" + token.text + ">!", token.line);
    };

    juce::String parseError;
    const juce::Expression expression (text, parseError);
    if (parseError.isNotEmpty())
    {
        // A term that failed to parse is never evaluated.
        unknownSymbol (token.text);
        return;
    }

    double value = 0.0;
    juce::String evaluationError;
    try
    {
        const ConstantsScope scope (constants);
        value = expression.evaluate (scope, evaluationError);
    }
    catch (const std::invalid_argument& e)
    {
        unknownSymbol (e.what());
        return;
    }

    if (evaluationError.isNotEmpty())
    {
        error ("cannot evaluate expression <" + token.text + ">: " + evaluationError.toStdString(), token.line);
        return;
    }

    // As the framework writes a double (six significant digits), but with
    // '.' whatever the program's global locale: readValue reads it back so.
    std::ostringstream written;
    written.imbue (std::locale::classic());
    // With the default precision of six significant digits, <1/3> is written as "0.333333".
    written << value;
    out.emplace_back (TokenKind::Word, written.str(), token.line);
}

// One expansion of a value: the constants being substituted right now
// (outermost first) and the number of tokens produced so far.
struct Expansion
{
    // The constants table, shared by every level of the recursion and by expression evaluation.
    const MarkupConstants& constants;
    // The stack of constant names being expanded; it is used for the cycle and depth checks.
    std::vector<std::string> active;
    // Counts each token once, where it is first produced. Tokens handed up from inner levels are
    // not counted again.
    size_t produced = 0;
    // Once set, every level of the recursion returns at its next token, so the cut-off value stays
    // cut off.
    bool exhausted = false;
    int outerLine = 0; // the markup line of the outermost constant

    // Tokens from a constant's definition carry line numbers within that definition text. Inside a
    // substitution, problems are therefore reported at the markup line where the outermost
    // constant was used.
    int lineOf (const Token& token) const { return active.empty() ? token.line : outerLine; }
};

void append (Expansion& x, std::vector<Token>& out, Token token)
{
    out.push_back (std::move (token));
    ++x.produced;
}

void expand (const std::vector<Token>& tokens, Expansion& x, std::vector<Token>& out)
{
    for (const auto& token : tokens)
    {
        if (x.exhausted)
            return;

        // The limit is checked before each token, so at most maxExpandedTokens tokens come out,
        // plus the results of any expressions.
        if (x.produced >= maxExpandedTokens)
        {
            x.exhausted = true;
            error ("constant '" + (x.active.empty() ? token.text : x.active.front())
                       + "' expands to more than " + juce::String (maxExpandedTokens).toStdString() + " tokens",
                   x.lineOf (token));
            return;
        }

        if (token.kind == TokenKind::Expression)
        {
            const auto before = out.size();
            evaluateExpression (token, x.constants, out);
            x.produced += out.size() - before;
            continue;
        }

        // Only Word tokens can name constants; brackets, braces and the like pass through as they
        // are.
        const auto found = token.kind == TokenKind::Word ? x.constants.find (token.text) : x.constants.end();
        if (found == x.constants.end())
        {
            append (x, out, token);
            continue;
        }

        // A constant that is already being substituted names itself, directly
        // or through others: following it would never end (and a value that
        // names itself twice doubles with every step).
        if (std::find (x.active.begin(), x.active.end(), token.text) != x.active.end())
        {
            // With a = "b" and b = "a", expanding a pushes a, then b, and then meets a again. That
            // inner a is reported and yields nothing.
            error ("constant '" + token.text + "' is defined through itself (cyclic definition)", x.lineOf (token));
            continue;
        }

        // A chain may have at most maxConstantDepth constants active at once. The next nested name
        // is reported and skipped.
        if ((int) x.active.size() >= maxConstantDepth)
        {
            error ("constant '" + token.text + "' is nested too deeply", x.lineOf (token));
            continue;
        }

        std::vector<Token> substituted;
        // Only the outermost substitution sets outerLine; nested ones keep it.
        if (x.active.empty())
            x.outerLine = token.line;
        x.active.push_back (token.text);
        // The same Expansion record is passed down, so the token count, the exhausted flag and the
        // cycle stack all cover the whole value.
        expand (classifyTokens (tokenize (found->second), true), x, substituted);
        x.active.pop_back();
        for (auto& t : substituted)
        {
            // The chain is built from the inside out: a token from b, reached through a, ends up
            // with "a > b".
            t.constantName = t.constantName.empty() ? token.text : token.text + " > " + t.constantName;
            // Every substituted token takes the line where the constant was used, so later errors
            // point into the markup.
            t.line = token.line;
            out.push_back (std::move (t));
        }
    }
}

template <typename T>
T readValue (const Token& token)
{
    std::istringstream in (token.text);
    in.imbue (std::locale::classic());
    // On a failed read, the error is reported and T{} (0) is returned.
    T value {};
    in >> value;
    if (in.fail())
    {
        error ("value '" + token.text + "'" + constantSuffix (token) + " could not be parsed as " + typeName<T>(),
               token.line);
        return T {};
    }

    // A round-trip check. "2.50" reads as 2.5 but writes back as "2.5", and "3.7" read as int
    // gives 3, which writes back as "3". Each case logs a warning, not an error, and the value
    // that was read is still returned.
    std::ostringstream written;
    written.imbue (std::locale::classic());
    written << value;
    if (written.str() != token.text)
        reportMarkupProblem ("value '" + token.text + "'" + constantSuffix (token) + " may be parsed incorrectly to ("
                                 + typeName<T>() + ")" + written.str(),
                             token.line, false);
    return value;
}

void elementCountError (const std::string& attributeName, int line)
{
    error ("invalid element count for '" + attributeName + "'", line);
}
} // namespace

//==============================================================================
template <>
int Token::as<int>() const { return readValue<int> (*this); }
template <>
float Token::as<float>() const { return readValue<float> (*this); }

std::vector<Token> expandConstants (const std::vector<Token>& tokens, const MarkupConstants& constants)
{
    std::vector<Token> out;
    // Each call starts with no active constants and a count of zero.
    Expansion expansion { constants, {}, 0, false, 0 };
    expand (tokens, expansion, out);
    return out;
}

template <typename T>
std::vector<T> parseVector (const std::vector<Token>& tokens, int attributeLine)
{
    std::vector<T> result;
    if (tokens.empty())
    {
        error ("no value tokens for vector", 0);
        return result;
    }

    if (tokens.size() == 1)
    {
        // A lone non-word token is reported and still read. Its own parse error then yields T{}.
        if (tokens.front().kind != TokenKind::Word)
            error ("expected scalar", attributeLine);
        result.push_back (tokens.front().as<T>());
        return result;
    }

    // A list needs brackets at both ends. The five tokens of "[1 2 3]" give {1, 2, 3}, and "[]"
    // gives an empty vector.
    if (tokens.front().kind != TokenKind::OpenBracket || tokens.back().kind != TokenKind::CloseBracket)
    {
        error ("expected square brackets", attributeLine);
        return result;
    }

    // By this point expressions have already become words, so each inner token is one number.
    for (size_t i = 1; i + 1 < tokens.size(); ++i)
        result.push_back (tokens[i].as<T>());
    return result;
}

template <typename T>
std::pair<T, T> parsePair (const std::vector<Token>& tokens, int attributeLine, const std::string& attributeName)
{
    const auto v = parseVector<T> (tokens, attributeLine);
    if (v.size() == 1)
        return { v[0], v[0] };
    if (v.size() == 2)
        return { v[0], v[1] };
    elementCountError (attributeName, attributeLine);
    return { T {}, T {} };
}

template <typename T>
T parseScalar (const std::vector<Token>& tokens, int attributeLine, const std::string& attributeName)
{
    const auto v = parseVector<T> (tokens, attributeLine);
    if (v.size() != 1)
        elementCountError (attributeName, attributeLine);
    return v.empty() ? T {} : v.front();
}

std::pair<int, int> parseMinMax (const std::vector<Token>& tokens, int attributeLine, const std::string& attributeName)
{
    const auto v = parseVector<int> (tokens, attributeLine);
    if (v.size() == 1)
        return { v[0], v[0] };
    if (v.size() == 2)
        return { v[0], std::max (v[0], v[1]) };
    elementCountError (attributeName, attributeLine);
    return { 0, 0 };
}

juce::BorderSize<int> parseBorder (const std::vector<Token>& tokens, int attributeLine, const std::string& attributeName)
{
    const auto v = parseVector<int> (tokens, attributeLine);
    switch (v.size())
    {
        case 1: return juce::BorderSize<int> (v[0]);
        // BorderSize takes its arguments as top, left, bottom, right. So [4 2] sets left and right
        // to 4, and top and bottom to 2.
        case 2: return juce::BorderSize<int> (v[1], v[0], v[1], v[0]);
        case 4: return juce::BorderSize<int> (v[0], v[1], v[2], v[3]);
        default:
            elementCountError (attributeName, attributeLine);
            return juce::BorderSize<int> (0);
    }
}

// Explicit instantiations, so the templates declared in the header link for int and float.
template std::vector<int> parseVector<int> (const std::vector<Token>&, int);
template std::vector<float> parseVector<float> (const std::vector<Token>&, int);
template std::pair<int, int> parsePair<int> (const std::vector<Token>&, int, const std::string&);
template std::pair<float, float> parsePair<float> (const std::vector<Token>&, int, const std::string&);
template int parseScalar<int> (const std::vector<Token>&, int, const std::string&);
template float parseScalar<float> (const std::vector<Token>&, int, const std::string&);
