/*
 * Checks the value converters in both directions, convert and convertBack, each returning false on
 * failure. StringConverter reads numbers strictly or with a unit after them and writes with stream
 * defaults; NumericStringConverter writes fixed decimals that shrink to fit a length;
 * NormalisableRangeConverter maps 0 to 1 onto a range and clamps; StaticCastConverter casts; the
 * list and default converters look up names; and number texts must not depend on the global
 * locale.
 */
#include "model/databinding/NormalisableRangeConverter.h"
#include "model/databinding/StringConverter.h"
#include "model/databinding/Validation.h"
#include "model/databinding/ValueConverter.h"

#include "support/InWholeLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <optional>
#include <string>

using namespace vantrel;

namespace
{
// Turns a failed convert into nullopt so cases can compare optional results directly.
template <typename T>
std::optional<T> read (StringConverter<T>& c, const std::string& text)
{
    T v {};
    if (! c.convert (text, v))
        return std::nullopt;
    return v;
}

// Starts from a marker text so a convertBack that reports success without writing shows up; a
// failure also fails the test.
template <typename T>
std::string write (StringConverter<T>& c, T v)
{
    std::string s = "unchanged";
    EXPECT_TRUE (c.convertBack (v, s));
    return s;
}
} // namespace

// A field of no unit takes the number alone; a field of a unit ("st") also
// takes that unit after it, and no other text.
TEST (StringConverter, ReadsNumbersStrictlyOrLoosely)
{
    StringConverter<int> strict;
    StringConverter<int> loose ("st");
    struct Case { const char* text; std::optional<int> strict, loose; };
    // Both columns refuse trailing letters, a bare sign, empty text and 99999999999, which is
    // beyond int; 1e3 is read as 1000 since the exponent makes it whole.
    const Case cases[] = {
        { "12", 12, 12 },
        { " 12", 12, 12 },
        { "12 ", 12, 12 },
        { "12a", std::nullopt, std::nullopt },   // letters are no unit
        { "12 st", std::nullopt, 12 },
        { "12st", std::nullopt, 12 },
        { "12 Hz", std::nullopt, std::nullopt },
        { "12e", std::nullopt, std::nullopt },   // an exponent without digits is no unit
        { "12,5", std::nullopt, std::nullopt },   // not whole: refused, never cut to 12
        { "1e3", 1000, 1000 },
        { "12a5", std::nullopt, std::nullopt },
        { "a12", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        { "+", std::nullopt, std::nullopt },
        { "-3", -3, -3 },
        { "99999999999", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (read (strict, c.text), c.strict) << '"' << c.text << '"';
        EXPECT_EQ (read (loose, c.text), c.loose) << '"' << c.text << '"';
    }
}

TEST (StringConverter, FailedReadLeavesTargetAndFloatsRefuseOverflowAndNan)
{
    StringConverter<float> strict;
    float v = 7.0f;
    // 1e50 is beyond float range; the text nan, a bare sign and a unit the strict converter lacks
    // are refused too, and each failure leaves v at 7.
    EXPECT_FALSE (strict.convert ("1e50", v));
    EXPECT_FALSE (strict.convert ("nan", v));
    EXPECT_FALSE (strict.convert ("+", v));
    EXPECT_FALSE (strict.convert ("2.5 st", v));
    EXPECT_EQ (v, 7.0f);
    EXPECT_EQ (read (strict, "2.5"), 2.5f);

    StringConverter<float> loose ("st");
    EXPECT_EQ (read (loose, "2.5 st"), 2.5f);
    EXPECT_EQ (write (strict, 0.1f), "0.1");          // stream defaults: six significant digits
    // 1234567 has seven significant digits, one more than the default six, so it is written as
    // 1.23457e+06.
    EXPECT_EQ (write (strict, 1234567.0f), "1.23457e+06");
}

TEST (NumericStringConverter, DecimalsFollowTotalLengthAndSign)
{
    // The arguments as the outputs show them: unit, decimals, a plus sign for positive values, and
    // the maximum length; the unit is not written, and zero gets no sign.
    NumericStringConverter<float> transpose ("st", 2, true, INT_MAX);
    EXPECT_EQ (write<float> (transpose, 0.0f), "0.00");
    EXPECT_EQ (write<float> (transpose, 3.0f), "+3.00");
    EXPECT_EQ (write<float> (transpose, -1.5f), "-1.50");
    EXPECT_EQ (write<float> (transpose, 12.345f), "+12.35");

    NumericStringConverter<float> fiveChars ("", 3, false, 5);
    EXPECT_EQ (write<float> (fiveChars, 0.5f), "0.500");
    // Five characters: 12.345 keeps two decimals after 12., and -12.345, with its minus sign,
    // keeps only one.
    EXPECT_EQ (write<float> (fiveChars, 12.345f), "12.35");
    EXPECT_EQ (write<float> (fiveChars, -12.345f), "-12.3");
    EXPECT_EQ (write<float> (fiveChars, 123456.0f), "123456");   // no room: no decimals, never negative precision

    NumericStringConverter<double> slider ("", 0, true, INT_MAX);
    EXPECT_EQ (write<double> (slider, 7.4), "+7");
    // Zero decimals round to nearest: 7.4 gives +7 and -7.6 gives -8.
    EXPECT_EQ (write<double> (slider, -7.6), "-8");
    // Infinite values do not break the width computation.
    EXPECT_NO_THROW (write<double> (slider, std::numeric_limits<double>::infinity()));
}

TEST (NumericStringConverter, ReadsLikeItsBase)
{
    NumericStringConverter<float> strict ("", 2, true, INT_MAX);
    NumericStringConverter<float> loose ("st", 2, true, INT_MAX);
    EXPECT_EQ (read<float> (strict, "+3.00"), 3.0f);
    // Reading works as in StringConverter: only the converter with a unit accepts one.
    EXPECT_EQ (read<float> (strict, "+3.00 st"), std::nullopt);
    EXPECT_EQ (read<float> (loose, "+3.00 st"), 3.0f);
    EXPECT_EQ (read<float> (loose, "+"), std::nullopt);
}

TEST (NormalisableRangeConverter, MapsAndLimitsBothWays)
{
    NormalisableRangeConverter c (juce::NormalisableRange<float> (0.0f, 300.0f));
    struct Case { float in; bool forward; float out; };
    // Forward maps a position in 0 to 1 onto 0 to 300 and back maps a value to a position; input
    // outside either side is clamped, so 1.5 gives 300 and 450 gives 1.
    const Case cases[] = {
        { 0.5f, true, 150.0f }, { 1.5f, true, 300.0f }, { -1.0f, true, 0.0f },
        { 450.0f, false, 1.0f }, { 75.0f, false, 0.25f }, { -std::numeric_limits<float>::infinity(), false, 0.0f },
    };
    for (const auto& k : cases)
    {
        float out = -99.0f;
        ASSERT_TRUE (k.forward ? c.convert (k.in, out) : c.convertBack (k.in, out)) << k.in;
        EXPECT_FLOAT_EQ (out, k.out) << k.in;
    }

    // Not-a-number is refused in both directions and leaves the target.
    float out = -99.0f;
    EXPECT_FALSE (c.convert (std::numeric_limits<float>::quiet_NaN(), out));
    EXPECT_FALSE (c.convertBack (std::numeric_limits<float>::quiet_NaN(), out));
    EXPECT_EQ (out, -99.0f);
}

TEST (NormalisableRangeConverter, FollowsSkewWithoutSnapping)
{
    NormalisableRangeConverter c (juce::NormalisableRange<float> (0.0f, 100.0f, 10.0f, 0.5f));
    float real = 0.0f, back = 0.0f;
    // With skew 0.5, position 0.5 becomes 100 × 0.5² = 25, which snapping to the interval of 10
    // would move.
    ASSERT_TRUE (c.convert (0.5f, real));
    EXPECT_NEAR (real, 25.0f, 1e-4f);   // skew 0.5, no snapping to the interval of 10
    ASSERT_TRUE (c.convertBack (real, back));
    EXPECT_NEAR (back, 0.5f, 1e-6f);
}

TEST (StaticCastConverter, TruncatesTowardZeroAndRefusesNan)
{
    StaticCastConverter<float, int> c;
    struct Case { float in; int out; };
    // The cases show truncation toward zero (-0.9 gives 0) and saturation at the int limits for
    // 1e20 and -1e20.
    const Case cases[] = { { 4.7f, 4 }, { -4.7f, -4 }, { -0.9f, 0 }, { 1e20f, INT_MAX }, { -1e20f, INT_MIN } };
    for (const auto& k : cases)
    {
        int out = 99;
        ASSERT_TRUE (c.convert (k.in, out));
        EXPECT_EQ (out, k.out) << k.in;
    }
    int out = 99;
    EXPECT_FALSE (c.convert (std::numeric_limits<float>::quiet_NaN(), out));
    EXPECT_EQ (out, 99);

    float back = 0.0f;
    ASSERT_TRUE (c.convertBack (-11, back));
    EXPECT_EQ (back, -11.0f);

    StaticCastConverter<double, float> narrowing;
    float f = 0.0f;
    // Narrowing 0.1 as a double gives the nearest float, equal to 0.1f.
    ASSERT_TRUE (narrowing.convert (0.1, f));
    EXPECT_EQ (f, 0.1f);
}

TEST (ValueConverterWithDefault, UsesReplacementOnceSetAndDefaultAgainWhenRemoved)
{
    // With no replacement the default list of two names is used, so index 1 gives b.
    ValueConverterWithDefault<int, std::string> c (nullptr, new StringListConverter ({ "a", "b" }));
    std::string s;
    ASSERT_TRUE (c.convert (1, s));
    EXPECT_EQ (s, "b");

    c.setReplacement (new StringListConverter ({ "x", "y", "z" }));
    ASSERT_TRUE (c.convert (2, s));
    EXPECT_EQ (s, "z");
    int index = -1;
    ASSERT_TRUE (c.convertBack ("y", index));
    EXPECT_EQ (index, 1);

    // Removing the replacement restores the two-name default, where index 2 and q do not exist;
    // the failed convertBack leaves index at 1.
    c.setReplacement (nullptr);
    EXPECT_FALSE (c.convert (2, s));
    EXPECT_FALSE (c.convertBack ("q", index));
    EXPECT_EQ (index, 1);
}

TEST (StringListConverter, IndexAndFirstOccurrence)
{
    // maj appears twice, so convertBack gives the first index; indexes -1 and 3 fail without
    // touching s.
    StringListConverter c ({ "maj", "min", "maj" });
    std::string s = "keep";
    EXPECT_FALSE (c.convert (-1, s));
    EXPECT_FALSE (c.convert (3, s));
    EXPECT_EQ (s, "keep");
    int i = -1;
    ASSERT_TRUE (c.convertBack ("maj", i));
    EXPECT_EQ (i, 0);
    EXPECT_FALSE (c.convertBack ("dim", i));
}

TEST (NullValueConverter, CopiesBothWays)
{
    NullValueConverter<float> c;
    float out = 0.0f;
    ASSERT_TRUE (c.convert (3.25f, out));
    EXPECT_EQ (out, 3.25f);
    ASSERT_TRUE (c.convertBack (-1.5f, out));
    EXPECT_EQ (out, -1.5f);
}

// A host that makes its own locale the program's global one (decimal comma,
// digits grouped by '.') changes neither what the editor's fields show nor
// how they read what is typed, nor the texts of ranges: '.' everywhere.
TEST (StringConverter, NumbersAreTheSameWhateverTheGlobalLocale)
{
    for (const char* locale : testsupport::everyTestLocale)
    {
        SCOPED_TRACE (locale);
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
        StringConverter<float> plain;
        EXPECT_EQ (read<float> (plain, "30.5"), 30.5f);
        // A comma is taken as the decimal point, but a grouping comma before a point is refused,
        // and writing never groups digits.
        EXPECT_EQ (read<float> (plain, "30,5"), 30.5f);
        EXPECT_EQ (read<float> (plain, "1,234.5"), std::nullopt);
        EXPECT_EQ (write<float> (plain, 1234.5f), "1234.5");
        StringConverter<int> whole;
        EXPECT_EQ (write<int> (whole, 1234567), "1234567");
        NumericStringConverter<float> transpose ("st", 2, true, INT_MAX);
        EXPECT_EQ (write<float> (transpose, 1234.5f), "+1234.50");
        EXPECT_EQ (read<float> (transpose, "-1.25 st"), -1.25f);
        EXPECT_EQ (MinMaxValidation<float> (-1500.0f, 1500.0f, 1).describe(), "min -1500.000, max 1500.000");
    }
}
