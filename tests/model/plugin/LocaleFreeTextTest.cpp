#include "model/plugin/LocaleFreeText.h"
#include "model/settings/SafeXmlReader.h"

#include "support/InWholeLocale.h"

#include <gtest/gtest.h>

#include <cmath>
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
// is the decimal sign, an exponent is read, white space of the one set
// around the number is ignored; anything else is refused rather than cut to
// the number at its start. A unit may follow only where the caller allows.
TEST (LocaleFreeText, TypedNumbersHaveOneReadingInEveryLocale)
{
    struct Case
    {
        juce::String text;
        std::optional<double> number, withUnit;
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
        { "50%", std::nullopt, 50.0 },
        { "1,234.5", std::nullopt, std::nullopt },        // grouping: refused, not 1
        { "1.234,5", std::nullopt, std::nullopt },
        { "1,2,3", std::nullopt, std::nullopt },
        { "1.2.3", std::nullopt, std::nullopt },
        { "12 5", std::nullopt, std::nullopt },
        { "1e", std::nullopt, 1.0 },                      // no exponent digits: "e" is a unit
        { utf8 ("\xc2\xa0" "7"), std::nullopt, std::nullopt }, // a no-break space is text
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
            SCOPED_TRACE (c.text.toStdString());
            EXPECT_EQ (LocaleFreeText::readTypedNumber (c.text, false), c.number);
            EXPECT_EQ (LocaleFreeText::readTypedNumber (c.text, true), c.withUnit);
        }
    }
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
