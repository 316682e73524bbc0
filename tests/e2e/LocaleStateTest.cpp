// The plug-in's state through both built modules in a host that sets its
// whole locale from the environment (LC_ALL, as hosts built on desktop
// toolkits do): a chunk saved in the C locale reads back the same under a
// Turkic locale (decimal comma; 'i' and 'I' not one letter) and a UTF-8
// locale of the usual kind, and one saved under the Turkic locale reads
// back the same in C. Under a decimal comma every real-valued setting used
// to fall back to its default when a project was opened again.
#include "support/HostRunner.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <locale.h>

using namespace testsupport;

namespace
{
struct Module
{
    const char* format;
    juce::String path;
};

std::vector<Module> modules() { return { { "VST3", vst3ModulePath() }, { "VST2", vst2ModulePath() } }; }

constexpr const char* turkic = "tr_TR.UTF-8";
constexpr const char* usual = "en_US.UTF-8";

// The host with its whole locale from LC_ALL.
ToolResult runHostIn (const char* locale, const juce::StringArray& arguments)
{
    juce::StringArray command { "env", juce::String ("LC_ALL=") + locale, MELVANE_HOST_PATH };
    command.addArray (arguments);
    return runTool (command);
}

std::string valueOf (const juce::var& json, const juce::String& tag)
{
    const auto xml = juce::parseXML (json["pluginXml"].toString());
    auto* child = xml != nullptr ? xml->getChildByName (tag) : nullptr;
    return (child != nullptr ? child->getStringAttribute ("currentValue") : juce::String ("<missing>")).toStdString();
}

// What the host shows of the parameters: "name=text" each, joined by "; ".
std::string shownParameters (const juce::var& json)
{
    juce::StringArray shown;
    if (const auto* list = json["parameters"].getArray())
        for (const auto& p : *list)
            shown.add (p["name"].toString() + "=" + p["text"].toString());
    return shown.joinIntoString ("; ").toStdString();
}

class LocaleState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* locale : { turkic, usual })
        {
            const locale_t l = newlocale (LC_ALL_MASK, locale, (locale_t) 0);
            ASSERT_NE (l, (locale_t) 0) << locale << " is not installed (scripts/setup.sh generates it)";
            freelocale (l);
        }
    }

    TemporaryHome home; // the settings file of every host run
    TempFolder temp;
};
} // namespace

TEST_F (LocaleState, AChunkSavedInOneLocaleReadsBackTheSameInAnother)
{
    // Real values with fractions, typed as a user types them into a host.
    const juce::StringArray settings { "--param=Sensitivity=30.5", "--param=Transients=77.5", "--param=Smoothing=120.5",
                                       "--param=PitchCorrect=12.5", "--param=DryWet=66.5" };
    for (const auto& module : modules())
    {
        SCOPED_TRACE (module.format);
        const auto save = [&] (const char* locale, const juce::File& file)
        {
            auto arguments = juce::StringArray { "state", module.path, "--print-parameters", "--save-chunk=" + file.getFullPathName() };
            arguments.addArray (settings);
            return runHostIn (locale, arguments);
        };
        const auto inC = temp.file (juce::String (module.format) + "-C.chunk");
        const auto saved = save ("C", inC);
        ASSERT_EQ (saved.exitCode, 0) << saved.output;
        EXPECT_EQ (saved.json["decimalPoint"].toString().toStdString(), ".");
        EXPECT_EQ (valueOf (saved.json, "Sensitivity"), "30.5");
        EXPECT_EQ (valueOf (saved.json, "Smoothing"), "120.5");
        EXPECT_EQ (valueOf (saved.json, "DryWet"), "66.5");
        const auto shown = shownParameters (saved.json);
        EXPECT_NE (shown.find ("Sensitivity=30.5;"), std::string::npos) << shown;

        for (const char* locale : { turkic, usual })
        {
            SCOPED_TRACE (juce::String ("saved in C, read in ") + locale);
            const auto loaded = runHostIn (locale, { "state", module.path, "--print-parameters", "--load-chunk=" + inC.getFullPathName() });
            ASSERT_EQ (loaded.exitCode, 0) << loaded.output;
            EXPECT_EQ (loaded.json["decimalPoint"].toString().toStdString(), locale == turkic ? "," : ".");
            EXPECT_EQ (loaded.json["pluginXml"].toString(), saved.json["pluginXml"].toString());
            EXPECT_EQ (shownParameters (loaded.json), shown);
        }

        const auto inTurkic = temp.file (juce::String (module.format) + "-tr.chunk");
        const auto savedTurkic = save (turkic, inTurkic);
        ASSERT_EQ (savedTurkic.exitCode, 0) << savedTurkic.output;
        EXPECT_EQ (savedTurkic.json["pluginXml"].toString(), saved.json["pluginXml"].toString());
        EXPECT_EQ (shownParameters (savedTurkic.json), shown);
        EXPECT_EQ (inTurkic.loadFileAsString(), inC.loadFileAsString());

        const auto loaded = runHostIn ("C", { "state", module.path, "--print-parameters", "--load-chunk=" + inTurkic.getFullPathName() });
        ASSERT_EQ (loaded.exitCode, 0) << loaded.output;
        EXPECT_EQ (loaded.json["pluginXml"].toString(), saved.json["pluginXml"].toString());
        EXPECT_EQ (shownParameters (loaded.json), shown);

        // A host that makes its locale the global C++ one as well (the
        // framework's own text of a double then has a decimal comma): the
        // same chunk, byte for byte, and it reads back in C.
        const auto inGlobal = temp.file (juce::String (module.format) + "-tr-global.chunk");
        auto arguments = juce::StringArray { "state", module.path, "--cpp-locale", "--print-parameters",
                                             "--save-chunk=" + inGlobal.getFullPathName() };
        arguments.addArray (settings);
        const auto savedGlobal = runHostIn (turkic, arguments);
        ASSERT_EQ (savedGlobal.exitCode, 0) << savedGlobal.output;
        EXPECT_EQ (savedGlobal.json["cppDecimalPoint"].toString().toStdString(), ",");
        EXPECT_EQ (savedGlobal.json["pluginXml"].toString(), saved.json["pluginXml"].toString());
        EXPECT_EQ (shownParameters (savedGlobal.json), shown);
        EXPECT_EQ (inGlobal.loadFileAsString(), inC.loadFileAsString());
        const auto loadedGlobal = runHostIn ("C", { "state", module.path, "--load-chunk=" + inGlobal.getFullPathName() });
        ASSERT_EQ (loadedGlobal.exitCode, 0) << loadedGlobal.output;
        EXPECT_EQ (loadedGlobal.json["pluginXml"].toString(), saved.json["pluginXml"].toString());
    }
}

// A chunk written by hand gets one reading in every locale: blanks around a
// value are the same set everywhere (Unicode spaces included), a comma is
// never a decimal sign, and a flag is compared with the case folded as tags
// are ("falſe" with a long s is false everywhere).
TEST_F (LocaleState, AHandWrittenChunkGetsOneReadingInEveryLocale)
{
    const juce::String text = juce::String (juce::CharPointer_UTF8 (
        "<melvanePlugin version=\"1.3.5\">"
        "<Sensitivity currentValue=\"\xe3\x80\x80" "30.5\xe2\x80\x83\"/>"
        "<Smoothing currentValue=\"120.25\"/>"
        "<DryWet currentValue=\"66,5\"/>"
        "<Transpose currentValue=\"-3.5\"/>"
        "<Microtunings_0 currentValue=\"12.25\"/>"
        "<MidiInputIsActive currentValue=\"fal\xc5\xbf" "e\"/>"
        "<MapPointActivation2 currentValue=\"\xe2\x80\x83TRUE\"/>"
        "</melvanePlugin>"));
    juce::MemoryOutputStream framed;
    framed.writeInt (0x21324356);
    framed.writeInt ((int) text.getNumBytesAsUTF8());
    framed.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    const auto file = temp.file ("hand-written.chunk");
    ASSERT_TRUE (file.replaceWithData (framed.getData(), framed.getDataSize()));

    for (const auto& module : modules())
    {
        SCOPED_TRACE (module.format);
        juce::String first;
        for (const char* locale : { "C", usual, turkic })
        {
            SCOPED_TRACE (locale);
            const auto loaded = runHostIn (locale, { "state", module.path, "--load-chunk=" + file.getFullPathName() });
            ASSERT_EQ (loaded.exitCode, 0) << loaded.output;
            EXPECT_EQ (valueOf (loaded.json, "Sensitivity"), "30.5");
            EXPECT_EQ (valueOf (loaded.json, "Smoothing"), "120.25");
            EXPECT_EQ (valueOf (loaded.json, "DryWet"), "100.0"); // left as it was
            EXPECT_EQ (valueOf (loaded.json, "Transpose"), "-3.5");
            EXPECT_EQ (valueOf (loaded.json, "Microtunings_0"), "12.25");
            EXPECT_EQ (valueOf (loaded.json, "MidiInputIsActive"), "0");
            EXPECT_EQ (valueOf (loaded.json, "MapPointActivation2"), "1");
            if (first.isEmpty())
                first = loaded.json["pluginXml"].toString();
            EXPECT_EQ (loaded.json["pluginXml"].toString(), first);
        }
    }
}

// The host reports the decimal sign of the locale it runs in, with or
// without making that locale the global C++ one: putting the global C++
// locale back used to set the whole C locale back as well, so the report
// always said "."; and a sign of two bytes (ps_AF's U+066B) came out broken.
TEST_F (LocaleState, TheHostReportsTheDecimalSignOfItsLocale)
{
    struct Case
    {
        const char* locale;
        juce::String sign;
    };
    const std::vector<Case> cases {
        { "C", "." },
        { "de_DE.UTF-8", "," },
        { "ps_AF.UTF-8", juce::String::charToString ((juce::juce_wchar) 0x066B) },
    };
    const auto module = modules().front();
    for (const auto& c : cases)
    {
        const locale_t l = newlocale (LC_ALL_MASK, c.locale, (locale_t) 0);
        ASSERT_NE (l, (locale_t) 0) << c.locale << " is not installed (scripts/setup.sh generates it)";
        freelocale (l);
        for (const bool global : { false, true })
        {
            SCOPED_TRACE (juce::String (c.locale) + (global ? " --cpp-locale" : ""));
            juce::StringArray arguments { "state", module.path };
            if (global)
                arguments.add ("--cpp-locale");
            const auto result = runHostIn (c.locale, arguments);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_EQ (result.json["decimalPoint"].toString(), c.sign) << result.output;
            if (global)
                EXPECT_EQ (result.json["cppDecimalPoint"].toString(), c.sign) << result.output;
        }
    }
}
