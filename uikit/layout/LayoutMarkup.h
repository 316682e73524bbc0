// The layout markup language: a small text language that builds and
// configures a tree of layout sections in one call.
//
//   entry:     name attribute* [ "{" entry ("," entry)* "}" ]
//   attribute: name [ "=" value ]
//   value:     word | "<" expression ">" | "[" (word | "<" expression ">")* "]"
//
// Processing: tokenize -> classifyTokens -> Section::applyMarkup (values pass
// through expandConstants and the attribute registry). Every problem is
// written as one line to the framework's debug log and processing goes on;
// nothing is thrown. Runs on the caller's thread (the message thread here).
#pragma once

#include <map>
#include <string>
#include <vector>

// Lexical kinds; single bits so that sets of kinds test with one mask.
struct TokenKind
{
    enum : int
    {
        Word = 1,
        SectionName = 2,
        Comma = 4,
        AttributeName = 8,
        Equals = 16,
        OpenBracket = 32,
        CloseBracket = 64,
        OpenBrace = 128,
        CloseBrace = 256,
        OpenAngle = 512,
        CloseAngle = 1024,
        Expression = 2048
    };
};

// One lexical item of markup.
struct Token
{
    Token (int kindToUse, std::string textToUse, int lineToUse)
        : kind (kindToUse), text (std::move (textToUse)), line (lineToUse)
    {
    }

    // One number read from the text (int or float); problems are reported.
    template <typename T>
    T as() const;

    int kind;
    std::string text;
    int line;
    // The constants through which this token was substituted, outermost
    // first, joined by " > "; empty for tokens written in the markup.
    std::string constantName;
};

template <> int Token::as<int>() const;
template <> float Token::as<float>() const;

// Named values that markup texts refer to.
using MarkupConstants = std::map<std::string, std::string>;

// Cuts a text into tokens, byte by byte.
std::vector<Token> tokenize (const std::string& text);

// Matches the tokens against the grammar and gives words their role. With
// valueOnly the text is read as one attribute value.
std::vector<Token> classifyTokens (std::vector<Token> tokens, bool valueOnly);

// Writes "Section markup (<line>): error|warning: <message>" to the debug log.
void reportMarkupProblem (const std::string& message, int line, bool isError);
