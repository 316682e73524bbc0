// Values of the layout markup: constant substitution, expressions and the
// number readers of attribute values. Problems are reported through
// reportMarkupProblem and the value is read as far as possible.
#pragma once

#include "uikit/layout/LayoutMarkup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

// Replaces words that name constants by the constant's tokens and evaluates
// expressions. A constant that names itself, directly or through other
// constants, is reported as cyclic where it recurs and produces nothing
// there; so does a chain deeper than maxConstantDepth. A value that grows
// beyond maxExpandedTokens tokens is reported and cut off there.
std::vector<Token> expandConstants (const std::vector<Token>& tokens, const MarkupConstants& constants);

inline constexpr int maxConstantDepth = 32;
inline constexpr size_t maxExpandedTokens = 10000;

// The numbers of a value: one word, or a bracketed list.
template <typename T>
std::vector<T> parseVector (const std::vector<Token>& tokens, int attributeLine);

// One value as a pair: v -> (v, v), [a b] -> (a, b).
template <typename T>
std::pair<T, T> parsePair (const std::vector<Token>& tokens, int attributeLine, const std::string& attributeName);

// One number; a list of one element is accepted.
template <typename T>
T parseScalar (const std::vector<Token>& tokens, int attributeLine, const std::string& attributeName);

// v -> (v, v), [a b] -> (a, max(a, b)).
std::pair<int, int> parseMinMax (const std::vector<Token>& tokens, int attributeLine, const std::string& attributeName);

// v -> all sides; [horizontal vertical]; [top left bottom right].
juce::BorderSize<int> parseBorder (const std::vector<Token>& tokens, int attributeLine, const std::string& attributeName);
