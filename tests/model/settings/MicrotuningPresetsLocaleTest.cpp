// The stored presets value read the same in every locale, the whole locale
// set as hosts set it. A value of Unicode spaces alone was refused as
// unreadable in the C locale and read as no presets in a UTF-8 one (the
// host's iswspace trimmed it); now white space is the parser's own set in
// every host.
#include "model/settings/MicrotuningPresets.h"

#include "model/settings/SettingsFolder.h"
#include "support/InWholeLocale.h"

#include <gtest/gtest.h>

using namespace vantrel::melvane;
using testsupport::SettingsFolder;

TEST (MicrotuningPresetsLocale, AStoredValueGetsOneVerdictInEveryLocale)
{
    using Problem = MicrotuningPresets::Problem;
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    struct Case
    {
        const char* what;
        juce::String value;
        int userPresets;
        Problem problem;
    };
    const std::vector<Case> cases {
        // Blank: no presets, and a save may write the first.
        { "Unicode spaces alone", utf8 ("\xe3\x80\x80\xe2\x80\x83\xe3\x80\x80"), 0, Problem::none },
        { "ASCII and Unicode spaces", utf8 (" \xe1\x9a\x80\t\xe2\x81\x9f\n"), 0, Problem::none },
        // Text: refused, never overwritten.
        { "a no-break space alone", utf8 ("\xc2\xa0"), 0, Problem::valueUnreadable },
        { "a Unicode space before the presets", utf8 ("\xe3\x80\x80<MicrotuningPresets><Preset Name=\"a\"/></MicrotuningPresets>"),
          0, Problem::valueUnreadable },
        { "a no-break space between presets",
          utf8 ("<MicrotuningPresets><Preset Name=\"a\"/>\xc2\xa0<Preset Name=\"b\"/></MicrotuningPresets>"), 0,
          Problem::valueUnreadable },
        // Unicode spaces between presets are white space, as ASCII ones are.
        { "Unicode spaces between presets",
          utf8 ("<MicrotuningPresets><Preset Name=\"a\" Tuning1=\"2.5\"/>\xe3\x80\x80\xe2\x80\x83<Preset Name=\"b\"/></MicrotuningPresets>"),
          2, Problem::none },
    };

    for (const char* locale : testsupport::everyTestLocale)
    {
        SCOPED_TRACE (locale);
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            SettingsFolder folder;
            folder.writeValue (c.value);
            auto settings = folder.open();
            MicrotuningPresets store (settings.get());
            const auto list = store.getPresets();
            EXPECT_EQ ((int) list.size() - MicrotuningPresets::numBuiltIns, c.userPresets);
            EXPECT_EQ (store.getLastFailure().problem, c.problem);
            if (c.userPresets > 0)
                EXPECT_EQ (list[(size_t) MicrotuningPresets::numBuiltIns].cents[1], 2.5f);
            if (c.problem != Problem::none)
                EXPECT_EQ (folder.readValue(), c.value);
        }
    }
}

// A preset's offsets read the same in every locale: a Unicode space before
// the number is white space everywhere (it was skipped by a UTF-8 host and
// read as 0 by a C one, and a save then kept that host's reading), while
// what the framework's reading made of stored text otherwise stays.
TEST (MicrotuningPresetsLocale, AnOffsetReadsTheSameInEveryLocale)
{
    const juce::String value (juce::CharPointer_UTF8 (
        "<MicrotuningPresets><Preset Name=\"spaced\" Tuning4=\"\xe2\x80\x83" "7\" Tuning5=\"\xe3\x80\x80\t-12.5\""
        " Tuning6=\"7abc\" Tuning7=\"abc\" Tuning8=\"12,5\" Tuning9=\"\xc2\xa0" "7\"/></MicrotuningPresets>"));
    struct Offset { int degree; float cents; };
    const Offset offsets[] = { { 4, 7.0f }, { 5, -12.5f }, { 6, 7.0f }, { 7, 0.0f }, { 8, 12.0f }, { 9, 0.0f } };
    for (const char* locale : { "C", "en_US.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const testsupport::InWholeLocale in (locale, true);
        ASSERT_TRUE (in.isSet()) << locale << " is not installed (scripts/setup.sh generates it)";
        SettingsFolder folder;
        folder.writeValue (value);
        auto settings = folder.open();
        MicrotuningPresets store (settings.get());
        const auto list = store.getPresets();
        ASSERT_EQ ((int) list.size(), MicrotuningPresets::numBuiltIns + 1);
        const auto& preset = list[(size_t) MicrotuningPresets::numBuiltIns];
        for (const auto& o : offsets)
            EXPECT_EQ (preset.cents[(size_t) o.degree], o.cents) << "Tuning" << o.degree;
    }
}
