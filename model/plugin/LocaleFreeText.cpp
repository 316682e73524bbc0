#include "model/plugin/LocaleFreeText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vantrel::melvane::LocaleFreeText
{
namespace
{
juce::String::CharPointerType skipWhiteSpace (juce::String::CharPointerType p) noexcept
{
    while (! p.isEmpty() && isWhiteSpace (*p))
        ++p;
    return p;
}

// The text without one leading '+' (from_chars takes only '-'); none for a
// text that would then start with another sign.
std::optional<std::string_view> withoutPlus (std::string_view text) noexcept
{
    if (! text.empty() && text.front() == '+')
    {
        text.remove_prefix (1);
        if (! text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    return text;
}
} // namespace

bool isBlank (const juce::String& text)
{
    return skipWhiteSpace (text.getCharPointer()).isEmpty();
}

juce::String trimStart (const juce::String& text)
{
    const auto start = skipWhiteSpace (text.getCharPointer());
    return start == text.getCharPointer() ? text : juce::String (start);
}

juce::String trim (const juce::String& text)
{
    const auto start = skipWhiteSpace (text.getCharPointer());
    auto end = start, p = start;
    while (! p.isEmpty())
        if (! isWhiteSpace (p.getAndAdvance()))
            end = p;
    return juce::String (start, end);
}

std::optional<double> parseReal (std::string_view text)
{
    // Decimal numbers only: no hexadecimal floats, no "nan"/"inf" words.
    for (const char c : text)
        if (! ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    const auto digits = withoutPlus (text);
    if (! digits.has_value() || digits->empty())
        return std::nullopt;
    double v = 0.0;
    const auto [end, error] = std::from_chars (digits->data(), digits->data() + digits->size(), v,
                                               std::chars_format::general);
    if (error != std::errc() || end != digits->data() + digits->size() || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

std::optional<long long> parseInteger (std::string_view text)
{
    const auto digits = withoutPlus (text);
    if (! digits.has_value() || digits->empty())
        return std::nullopt;
    long long v = 0;
    const auto [end, error] = std::from_chars (digits->data(), digits->data() + digits->size(), v, 10);
    if (error != std::errc() || end != digits->data() + digits->size())
        return std::nullopt;
    return v;
}

namespace
{
bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// The length of the decimal number at the start of the text (0 when none):
// an optional sign, digits with at most one decimal sign (one of
// decimalSigns) and at least one digit, then an optional exponent ('e' or
// 'E', an optional sign, digits). An 'e' without digits after it is not
// part of the number.
size_t numberLength (const std::u32string& t, std::u32string_view decimalSigns)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t digits = 0;
    bool decimalSign = false;
    for (; i < t.size(); ++i)
    {
        if (isDigit ((juce::juce_wchar) t[i]))
            ++digits;
        else if (! decimalSign && decimalSigns.find (t[i]) != std::u32string_view::npos)
            decimalSign = true;
        else
            break;
    }
    if (digits == 0)
        return 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-'))
            ++j;
        const size_t exponentStart = j;
        while (j < t.size() && isDigit ((juce::juce_wchar) t[j]))
            ++j;
        if (j > exponentStart)
            i = j;
    }
    return i;
}

std::u32string codePoints (const juce::String& text)
{
    std::u32string t;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        t.push_back ((char32_t) p.getAndAdvance());
    return t;
}

// The number's text in the form parseReal reads: ASCII, '.' as the sign.
std::string asPlainNumber (const std::u32string& number)
{
    std::string plain;
    plain.reserve (number.size());
    for (const char32_t c : number)
        plain.push_back (c == ',' ? '.' : (char) c);
    return plain;
}
} // namespace

namespace
{
juce::juce_wchar foldAscii (juce::juce_wchar c) noexcept
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Whether what follows the number (never white space alone: the text is
// trimmed) is the unit, after optional white space.
bool isOwnUnit (const std::u32string& rest, const std::u32string& unit)
{
    size_t i = 0;
    while (i < rest.size() && isWhiteSpace ((juce::juce_wchar) rest[i]))
        ++i;
    if (unit.empty() || rest.size() - i != unit.size())
        return false;
    for (size_t k = 0; k < unit.size(); ++k)
        if (foldAscii ((juce::juce_wchar) rest[i + k]) != foldAscii ((juce::juce_wchar) unit[k]))
            return false;
    return true;
}
} // namespace

std::optional<double> readTypedNumber (const juce::String& text, const juce::String& unit)
{
    const auto t = codePoints (trim (text));
    const size_t length = numberLength (t, U".,");
    if (length == 0)
        return std::nullopt;
    if (length < t.size() && ! isOwnUnit (t.substr (length), codePoints (trim (unit))))
        return std::nullopt;
    return parseReal (asPlainNumber (t.substr (0, length)));
}

bool isValidUtf8 (std::string_view bytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end)
    {
        const unsigned char b = *p++;
        if (b < 0x80)
            continue;
        int more = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the byte after the first
        if (b >= 0xc2 && b <= 0xdf)
            more = 1;
        else if (b >= 0xe0 && b <= 0xef)
        {
            more = 2;
            if (b == 0xe0)
                low = 0xa0; // overlong below
            else if (b == 0xed)
                high = 0x9f; // surrogates above
        }
        else if (b >= 0xf0 && b <= 0xf4)
        {
            more = 3;
            if (b == 0xf0)
                low = 0x90; // overlong below
            else if (b == 0xf4)
                high = 0x8f; // beyond U+10FFFF above
        }
        else
            return false; // a continuation byte, an overlong lead (C0, C1) or F5..FF
        if (end - p < more)
            return false;
        if (*p < low || *p > high)
            return false;
        for (int k = 1; k < more; ++k)
            if ((p[k] & 0xc0) != 0x80)
                return false;
        p += more;
    }
    return true;
}

double readStoredReal (const juce::String& text)
{
    const auto t = codePoints (trimStart (text));
    const size_t length = numberLength (t, U".");
    if (length == 0)
        return 0.0;
    const auto plain = asPlainNumber (t.substr (0, length));
    if (const auto v = parseReal (plain))
        return *v;
    // Beyond a double's range: too large is infinite, too small is zero,
    // each with its sign. Which of the two, the power of ten of the first
    // digit that is not zero says (no digit but zeros never gets here).
    const bool negative = plain.front() == '-';
    const auto e = plain.find_first_of ("eE");
    const auto mantissa = plain.substr (0, e);
    long long power = 0;
    if (e != std::string::npos)
    {
        const auto exponent = parseInteger (std::string_view (plain).substr (e + 1));
        const bool negativeExponent = plain[e + 1] == '-';
        power = exponent.has_value() ? juce::jlimit (-1000000LL, 1000000LL, *exponent)
                                     : (negativeExponent ? -1000000LL : 1000000LL);
    }
    const auto point = mantissa.find ('.');
    const auto integerEnd = point == std::string::npos ? mantissa.size() : point;
    const auto first = mantissa.find_first_of ("123456789");
    power += first < integerEnd ? (long long) (integerEnd - first) - 1 : -(long long) (first - integerEnd);
    if (power < 0)
        return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

namespace
{
std::string toChars (double value, std::chars_format format, int precision)
{
    char text[400]; // the longest double in fixed notation, with room for decimals
    const auto [end, error] = std::to_chars (text, text + sizeof (text), value, format, precision);
    return error == std::errc() ? std::string (text, end) : std::string();
}

// The framework's shortening of a number's text: trailing zeros of the
// fraction go (one is kept after the point), as do the exponent's '+' and
// leading zeros; the same steps on the same text.
std::string shortened (const std::string& input)
{
    const size_t end = input.size();
    if (end == 0)
        return input;
    size_t trimStart = end, trimEnd = end, exponentTrimStart = end, exponentTrimEnd = end;
    char current = '\0';
    for (size_t c = end - 1; c > 0; --c)
    {
        current = input[c];
        if (current == '0' && c + 1 == trimStart)
        {
            --trimStart;
        }
        else if (current == '.')
        {
            if (trimStart == c + 1 && trimStart != end && input[trimStart] == '0')
                ++trimStart;
            break;
        }
        else if (current == 'e' || current == 'E')
        {
            size_t next = c + 1;
            if (next != end)
            {
                if (input[next] == '-')
                    ++next;
                exponentTrimStart = next;
                if (next != end && input[next] == '+')
                    ++next;
                exponentTrimEnd = next;
            }
            while (next != end)
            {
                if (input[next++] != '0')
                    break;
                exponentTrimEnd = next;
            }
            if (exponentTrimEnd == end)
                exponentTrimStart = c;
            trimStart = c;
            trimEnd = trimStart;
        }
    }

    const auto part = [&input] (size_t from, size_t to) { return input.substr (from, to - from); };
    if ((trimStart != trimEnd && current == '.') || exponentTrimStart != exponentTrimEnd)
    {
        if (trimStart == trimEnd)
            return part (0, exponentTrimStart) + part (exponentTrimEnd, end);
        if (exponentTrimStart == exponentTrimEnd)
            return part (0, trimStart) + part (trimEnd, end);
        if (trimEnd == exponentTrimStart)
            return part (0, trimStart) + part (exponentTrimEnd, end);
        return part (0, trimStart) + part (trimEnd, exponentTrimStart) + part (exponentTrimEnd, end);
    }
    return input;
}
} // namespace

std::string formatReal (double input)
{
    if (! std::isfinite (input))
        return toChars (input, std::chars_format::general, 6);
    const double absInput = std::abs (input);
    if (absInput >= 1.0e6 || absInput <= 1.0e-5)
        return shortened (toChars (input, std::chars_format::scientific, 15));
    if ((double) (int) input == input)
        return toChars (input, std::chars_format::fixed, 1);
    const int decimals = [absInput]
    {
        if (absInput < 1.0)
        {
            if (absInput >= 1.0e-3)
                return absInput >= 1.0e-1 ? 16 : absInput >= 1.0e-2 ? 17 : 18;
            return absInput >= 1.0e-4 ? 19 : 20;
        }
        if (absInput < 1.0e3)
            return absInput < 1.0e1 ? 15 : absInput < 1.0e2 ? 14 : 13;
        return absInput < 1.0e4 ? 12 : absInput < 1.0e5 ? 11 : 10;
    }();
    return shortened (toChars (input, std::chars_format::fixed, decimals));
}

std::string formatFixed (double value, int decimals)
{
    return toChars (value, std::chars_format::fixed, juce::jlimit (0, 60, decimals));
}
} // namespace vantrel::melvane::LocaleFreeText
