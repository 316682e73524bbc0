#include "model/plugin/LocaleFreeText.h"
#include "model/settings/SafeXmlReader.h"

#include "support/InWholeLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <optional>
#include <vector>
#include <wctype.h>

using namespace vantrel::melvane;

// The one set of white space is what a UTF-8 locale calls space, the locale
// the stored values' parser runs in, for every code point; and the parser,
// whatever the thread's own locale (here C, which calls only ASCII space),
// keeps a text between elements exactly when the set says it is not blank.
// So a presets value is never blank to the reader and text to the parser,
// nor the other way round.
TEST (LocaleFreeText, WhiteSpaceIsWhatTheParserSkipsInEveryLocale)
{
    const locale_t utf8 = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
    ASSERT_NE (utf8, (locale_t) 0);
    int differing = 0;
    for (juce::juce_wchar c = 0; c <= 0x10FFFF; ++c)
        if (LocaleFreeText::isWhiteSpace (c) != (iswspace_l ((wint_t) c, utf8) != 0) && ++differing <= 5)
            ADD_FAILURE() << "U+" << juce::String::toHexString ((int) c).toStdString();
    EXPECT_EQ (differing, 0);
    freelocale (utf8);

    const testsupport::InWholeLocale in ("C");
    ASSERT_TRUE (in.isSet());
    // The tab, line feed and carriage return, the Unicode spaces, and the
    // spaces that are none (no-break, zero width, the byte order mark).
    for (juce::juce_wchar c : { 0x09, 0x0A, 0x0D, 0x20, 0x1680, 0x2000, 0x2003, 0x2006, 0x2008, 0x200A, 0x2028, 0x2029,
                                0x205F, 0x3000, 0x00A0, 0x2007, 0x202F, 0x200B, 0xFEFF, 0x0131 })
    {
        const auto between = juce::String::charToString (c) + juce::String::charToString (c);
        const auto text = ("<a>" + between + "<b/></a>").toStdString();
        const auto parsed = SafeXmlReader::parse (text.data(), text.size(), 4);
        ASSERT_NE (parsed, nullptr) << (int) c;
        EXPECT_EQ (parsed->getNumChildElements() == 1, LocaleFreeText::isBlank (between)) << "U+" << juce::String::toHexString ((int) c);
        const auto word = between + "x" + between;
        EXPECT_EQ (LocaleFreeText::trim (word), LocaleFreeText::isWhiteSpace (c) ? juce::String ("x") : word)
            << "U+" << juce::String::toHexString ((int) c);
    }
}

// The chunk's and the presets' numbers are written as the framework writes
// a double attribute, byte for byte (earlier versions read them back), but
// with '.' in every locale: the framework's own writer follows the
// program's global C++ locale, and a host that made a decimal-comma locale
// global had "30,5" written, which every reader takes for 30 or nothing.
TEST (LocaleFreeText, RealsAreWrittenAsTheFrameworkWritesThemButInNoLocale)
{
    const auto framework = [] (double v)
    {
        juce::XmlElement e ("e");
        e.setAttribute ("v", v);
        return e.getStringAttribute ("v").toStdString();
    };
    std::vector<double> values { 0.0, -0.0, 50.0, 30.5, -3.5, 120.25, 1.0e6, -2.5e7, 1.0e-5, 1.5e-6, 123456.789, 0.1, 1.0e-3,
                                 0.05, 5.0e-4, 99999.99, 1.0e300, -1.0e-300, 2147483647.0, 0.5 };
    juce::Random random (67);
    for (int i = 0; i < 20000; ++i)
    {
        const float f = (random.nextFloat() - 0.5f) * std::pow (10.0f, (float) random.nextInt ({ -8, 9 }));
        values.push_back ((double) f); // a float widened, as both writers store them
        values.push_back ((double) (float) random.nextInt ({ -3000, 3000 }) / 8.0);
    }
    for (const double v : values)
        EXPECT_EQ (LocaleFreeText::formatReal (v), framework (v)) << v;

    const testsupport::InWholeLocale in ("tr_TR.UTF-8", true);
    ASSERT_TRUE (in.isSet());
    EXPECT_EQ (LocaleFreeText::formatReal (30.5), "30.5");
    EXPECT_EQ (LocaleFreeText::formatReal (-2.5e7), "-2.5e7");
    EXPECT_EQ (LocaleFreeText::formatFixed (4.853, 2), "4.85");
}

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

// Typed numbers: one rule, one outcome in every locale. '.' or a single ','
// is the decimal sign, an exponent (with its digits) is read, white space of
// the one set around the number is ignored; the field's own unit may follow
// (its ASCII letters without case), no other; anything else is refused
// rather than cut to the number at its start. Each text is read in a field
// of no unit and in a field of its case's unit.
TEST (LocaleFreeText, TypedNumbersHaveOneReadingInEveryLocale)
{
    struct Case
    {
        juce::String text;
        std::optional<double> number, withUnit;
        const char* unit = "st";
    };
    const std::vector<Case> cases {
        { "12.5", 12.5, 12.5 },
        { "12,5", 12.5, 12.5 },
        { "-2,5", -2.5, -2.5 },
        { "+7", 7.0, 7.0 },
        { ",5", 0.5, 0.5 },
        { "1e3", 1000.0, 1000.0 },
        { "2.5E-2", 0.025, 0.025 },
        { " 7 ", 7.0, 7.0 },
        { utf8 ("\xe2\x80\x83" "7"), 7.0, 7.0 },          // U+2003 before
        { utf8 ("7\xe3\x80\x80"), 7.0, 7.0 },             // U+3000 after
        { "-1.5 st", std::nullopt, -1.5 },
        { "50%", std::nullopt, 50.0, "%" },
        { "1,234.5", std::nullopt, std::nullopt },        // grouping: refused, not 1
        { "1.234,5", std::nullopt, std::nullopt },
        { "1,2,3", std::nullopt, std::nullopt },
        { "1.2.3", std::nullopt, std::nullopt },
        { "12 5", std::nullopt, std::nullopt },
        { "1e", std::nullopt, std::nullopt },             // an exponent without digits is no unit
        { "1.5e", std::nullopt, std::nullopt, "%" },
        { "2E", std::nullopt, std::nullopt, "ms" },
        { "1e+", std::nullopt, std::nullopt },
        { "2e3%", std::nullopt, 2000.0, "%" },
        { "7 abc", std::nullopt, std::nullopt },          // letters are not a unit
        { "12.5 Hz", std::nullopt, std::nullopt, "%" },   // another field's unit
        { "12.5 %", std::nullopt, 12.5, "%" },
        { utf8 ("5\xe2\x80\x83ms"), std::nullopt, 5.0, "ms" }, // U+2003 before the unit
        { "5 MS", std::nullopt, 5.0, "ms" },               // ASCII letters without case
        { "5 mss", std::nullopt, std::nullopt, "ms" },
        { "5 m", std::nullopt, std::nullopt, "ms" },
        { "2 ST", std::nullopt, 2.0 },
        { "2 st st", std::nullopt, std::nullopt },
        { "2 -st", std::nullopt, std::nullopt },
        { utf8 ("\xc2\xa0" "7"), std::nullopt, std::nullopt }, // a no-break space is text
        { utf8 ("7\xe2\x80\xaf" "st"), std::nullopt, std::nullopt }, // U+202F before a unit too
        { "abc", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        { "-", std::nullopt, std::nullopt },
        { "0x10", std::nullopt, std::nullopt },
        { "inf", std::nullopt, std::nullopt },
        { "nan", std::nullopt, std::nullopt },
        { "1e999", std::nullopt, std::nullopt },
        { "--1", std::nullopt, std::nullopt },
    };
    for (const char* locale : { "C", "en_US.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text.toStdString() + " in a field of \"" + c.unit + "\"");
            EXPECT_EQ (LocaleFreeText::readTypedNumber (c.text, {}), c.number);
            EXPECT_EQ (LocaleFreeText::readTypedNumber (c.text, c.unit), c.withUnit);
        }
    }
    // In tr_TR the C library folds 'I' to a dotless letter: a unit's ASCII
    // letters are folded without it.
    const testsupport::InWholeLocale turkish ("tr_TR.UTF-8", true);
    EXPECT_EQ (LocaleFreeText::readTypedNumber ("3 MIN", "min"), 3.0);
    EXPECT_EQ (LocaleFreeText::readTypedNumber (utf8 ("3 m\xc4\xb1n"), "min"), std::nullopt);
}

// Bytes an 8-bit host hands over as text (ISO-8859-1) are no UTF-8: each
// byte above 0x7F alone starts or continues nothing. Well-formed UTF-8 is
// taken; overlong forms, surrogates, code points above U+10FFFF and cut
// sequences are not.
TEST (LocaleFreeText, OnlyWellFormedUtf8IsUtf8)
{
    struct Case
    {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        { "", true }, { "12.5", true }, { "12\xc2\xb5", true }, { "50\xc2\xb0", true },
        { "\xe2\x80\x83" "7", true }, { "\xf0\x9f\x8e\xb5", true }, { "\xf4\x8f\xbf\xbf", true },
        { "\xef\xbf\xbf", true }, { "\xed\x9f\xbf", true },
        { "12\xb5", false }, { "50\xb0", false }, { "\xe9t\xe9", false },      // ISO-8859-1
        { "\xc0\x80", false }, { "\xc1\xbf", false }, { "\xe0\x80\xaf", false },  // overlong
        { "\xf0\x8f\xbf\xbf", false },
        { "\xed\xa0\x80", false }, { "\xed\xbf\xbf", false },                // surrogates
        { "\xf4\x90\x80\x80", false }, { "\xf5\x80\x80\x80", false }, { "\xff", false },
        { "\xc2", false }, { "\xe2\x80", false }, { "\xf0\x9f\x8e", false },    // cut short
        { "\xe2\x80" "7", false }, { "\x80", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LocaleFreeText::isValidUtf8 (c.bytes), c.valid) << juce::String::toHexString (c.bytes, (int) std::strlen (c.bytes));
}

// Stored numbers read as the framework's getDoubleValue reads them (what
// earlier versions stored keeps its meaning: the number at the start, 0
// for none), but with the one set of white space before them: an offset
// after a Unicode space was 0 in a host in the C locale and the number in
// a UTF-8 one.
TEST (LocaleFreeText, StoredRealsReadAsTheFrameworkReadsThemButInNoLocale)
{
    struct Case
    {
        juce::String text;
        double value;
    };
    const std::vector<Case> cases {
        { "7.0", 7.0 }, { "-12.25", -12.25 }, { "+3", 3.0 }, { ".5", 0.5 }, { "1.0e2", 100.0 }, { "7abc", 7.0 },
        { "12,5", 12.0 }, { "abc", 0.0 }, { "", 0.0 }, { " 7", 7.0 },
        { utf8 ("\xe2\x80\x83" "7"), 7.0 }, { utf8 ("\xe3\x80\x80\t-7.5"), -7.5 }, { utf8 ("\xc2\xa0" "7"), 0.0 },
        { "1e999", std::numeric_limits<double>::infinity() }, { "-1e999", -std::numeric_limits<double>::infinity() },
        { "1e-999", 0.0 }, { "1e", 1.0 },
    };
    for (const char* locale : { "C", "en_US.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text.toStdString());
            EXPECT_EQ (LocaleFreeText::readStoredReal (c.text), c.value);
            // Where the framework's own reading has no locale in it (no
            // white space first), it agrees.
            if (! c.text.startsWith (" ") && ! c.text.startsWith (utf8 ("\xe2\x80\x83"))
                && ! c.text.startsWith (utf8 ("\xe3\x80\x80")) && c.text != "1e-999")
                EXPECT_EQ (LocaleFreeText::readStoredReal (c.text), c.text.getDoubleValue());
        }
    }
}
