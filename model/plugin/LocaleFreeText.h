// White space and numbers in stored text (a state chunk's values, the
// settings file's values, numbers a host or the user types), read and
// written the same way whatever locale the host set.
//
// Hosts often set their whole locale from the environment. The C library
// then reads numbers with the locale's decimal sign (under de_DE or tr_TR,
// strtod ("30.5") stops at the dot), and iswspace calls the Unicode spaces
// white space in a UTF-8 locale and not in the C locale. The framework's
// String::trim and CharacterFunctions::isWhitespace ask iswspace of the
// host's locale, so a value of Unicode spaces alone is blank in one host
// and text in the next. Nothing here asks the host's locale.
//
// White space is one fixed set: exactly what the framework's XML parser
// skips as white space when it runs in the fixed UTF-8 locale the stored
// values are parsed in (NameFold::InFoldLocale): tab, line feed, vertical
// tab, form feed, carriage return, space, and U+1680, U+2000..U+2006,
// U+2008..U+200A, U+2028, U+2029, U+205F, U+3000. The no-break spaces
// (U+00A0, U+2007, U+202F) are not white space. A value that is blank here
// holds nothing that parser could read.
//
// Threads: pure functions; any thread. The String functions allocate.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::melvane::LocaleFreeText
{
constexpr bool isWhiteSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1680 || (c >= 0x2000 && c <= 0x2006)
        || (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

// Whether the text is empty or white space alone.
bool isBlank (const juce::String& text);

juce::String trim (const juce::String& text);
juce::String trimStart (const juce::String& text);

// A decimal number making up the whole text (no surrounding white space):
// an optional sign, digits with an optional '.' and fraction, an optional
// exponent. Never a comma, hexadecimal, "inf" or "nan"; none when the value
// is beyond the type's range.
std::optional<double> parseReal (std::string_view text);
std::optional<long long> parseInteger (std::string_view text);

// A number a user typed or pasted (an editor's value field, a host's
// parameter text), read by one rule in every field and every locale:
// white space (the set above) around it is ignored; then an optional sign,
// digits with at most one decimal sign, which is '.' or ',' ("12,5" is
// 12.5, as "12.5" is), and an optional exponent: 'e' or 'E', an optional
// sign and at least one digit ("1e3", "2.5E-2"). The field's own unit may
// follow the number, after white space or not ("-1.5 st", "50%"): the
// unit as given, its ASCII letters compared without case ("5 MS" in a
// field of "ms"), nothing else folded; a field with no unit takes none.
// Anything else is refused (none), never cut to a number: "1,234.5" (digit
// grouping), "1.2.3", "abc", "", "0x10", "inf", "nan", an exponent without
// digits ("1.5e", "2E"), another unit ("12.5 Hz" in a field of "%", "7 abc"
// in a field of none), and a number beyond a double's range.
std::optional<double> readTypedNumber (const juce::String& text, const juce::String& unit);

// Whether the bytes are well-formed UTF-8 (RFC 3629): no byte that starts
// no character, no character cut short, no overlong form, no surrogate,
// nothing above U+10FFFF. Text a host hands over in an 8-bit character set
// ("12\xb5", ISO-8859-1) is not.
bool isValidUtf8 (std::string_view bytes) noexcept;

// A number stored as text (an attribute a file holds), read as the
// framework's getDoubleValue reads it but without the host's locale: white
// space (the set above) before it is skipped, then the longest start that
// is a decimal number with '.' as the decimal sign is read; anything after
// it is ignored; no number there reads as 0. Beyond a double's range it is
// an infinite value of its sign.
double readStoredReal (const juce::String& text);

// The text the framework's XML writer gives a double attribute ("50.0",
// "30.5", "0.1000000014901161", "1.0e6"), made without any locale. The
// framework's own writes through a stream in the program's global C++
// locale: in a host that made its locale global, "30,5", which no reader
// takes for 30.5.
std::string formatReal (double value);

// The value in fixed notation with the given decimals, '.' as the decimal
// sign ("-" for a negative value; "nan" and "inf" as such).
std::string formatFixed (double value, int decimals);
} // namespace vantrel::melvane::LocaleFreeText
