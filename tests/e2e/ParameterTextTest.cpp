// Parameters' text and values as hosts hand them over, through the built
// modules and the test host's bare host (`param-text`), which calls the
// modules' own entry points with the bytes given, in hosts of several
// locales (the host takes its whole locale from LC_ALL):
// - VST2 text from an 8-bit host (ISO-8859-1) is refused, never read byte
//   by byte as UTF-8 ("12\xb5" set 125, "50\xb0" 500), through the 64-bit
//   module and, where the 32-bit tree is named, the 32-bit one;
// - the root shows and reports the root the plug-in uses, and a restore
//   gives the host back the value it read;
// - the VST3 parameters the framework adds (MIDI controllers, Bypass) show
//   and read text by the one rule with '.', whatever the locale, a value
//   within 0..1, and a text that is no value refused.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
struct Host
{
    const char* label;
    juce::StringArray command; // the command that starts the host
    juce::String module;
};

std::vector<Host> vst2Hosts()
{
    std::vector<Host> hosts { { "64-bit", { MELVANE_HOST_PATH }, vst2ModulePath() } };
#if defined(MELVANE_HOST32_PATH) && defined(MELVANE_VST2_32_PATH) && defined(MELVANE_I386_LAUNCHER)
    hosts.push_back ({ "32-bit", { MELVANE_I386_LAUNCHER, MELVANE_HOST32_PATH }, MELVANE_VST2_32_PATH });
#endif
    return hosts;
}

juce::String hexOf (const std::string& bytes)
{
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

// `param-text` through the host, its whole locale from LC_ALL.
ToolResult paramText (const Host& host, const char* locale, const juce::String& parameters,
                      const std::vector<std::string>& texts, const juce::String& values = {})
{
    juce::StringArray command { "env", juce::String ("LC_ALL=") + locale };
    command.addArray (host.command);
    command.addArray ({ "param-text", host.module, "--parameters=" + parameters });
    juce::StringArray hex;
    for (const auto& t : texts)
        hex.add (hexOf (t));
    if (! texts.empty())
        command.add ("--texts=" + hex.joinIntoString (","));
    if (values.isNotEmpty())
        command.add ("--values=" + values);
    return runTool (command);
}

const juce::var& textResult (const ToolResult& r, const juce::String& parameter, size_t index)
{
    return r.json["parameters"][juce::Identifier (parameter)]["texts"][(int) index];
}
} // namespace

TEST (ParameterText, Vst2TextThatIsNotUtf8IsRefusedInEveryModule)
{
    struct Case
    {
        std::string bytes;
        bool taken;         // the call takes the text (returns 1)
        bool changes;       // and sets the number it is
    };
    const std::vector<Case> cases {
        { "12\xb5", false, false },          // 12µ in ISO-8859-1: was 125
        { "50\xb0", false, false },          // 50°: was 500
        { "\xb5" "7", false, false },
        { "7\xe9", false, false },
        { "7\xc0\x80", false, false },       // an overlong NUL after the number
        { "12\xc2\xb5", true, false },       // 12µ in UTF-8: a unit of no parameter here
        { "7", true, true },
        { "7,0", true, true },
    };
    std::vector<std::string> texts;
    for (const auto& c : cases)
        texts.push_back (c.bytes);
    const juce::StringArray parameters { "RootPitch", "MapPoint3", "Sensitivity", "Transpose" };

    for (const auto& host : vst2Hosts())
        for (const char* locale : { "C", "de_DE.UTF-8" })
        {
            SCOPED_TRACE (juce::String (host.label) + " in " + locale);
            const auto r = paramText (host, locale, parameters.joinIntoString (";"), texts);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            for (const auto& parameter : parameters)
                for (size_t i = 0; i < cases.size(); ++i)
                {
                    SCOPED_TRACE (parameter + ": " + hexOf (cases[i].bytes));
                    const auto& t = textResult (r, parameter, i);
                    EXPECT_EQ ((int) t["result"], cases[i].taken ? 1 : 0);
                    const double before = t["before"], after = t["value"];
                    if (cases[i].changes)
                        EXPECT_NE (after, before);
                    else
                        EXPECT_EQ (after, before);
                    // What the number 7 is, wherever it is taken.
                    if (cases[i].changes)
                        EXPECT_TRUE (t["shown"].toString().startsWith ("7")) << t["shown"].toString();
                }
        }
}

TEST (ParameterText, Vst2RootShowsTheRootUsedAndARestoreReadsTheSameValue)
{
    // Values across the whole range: the host reads back the step it set,
    // sees the root used as a whole number, and after the chunk is saved,
    // another value set and the chunk restored, reads the same value again.
    // (Steps of 1/41 never land on a half step.)
    juce::StringArray values;
    for (int i = 0; i <= 41; ++i)
        values.add (juce::String ((double) i / 41.0, 6));
    values.add ("0.4499");
    values.add ("0.5");
    for (const auto& host : vst2Hosts())
    {
        SCOPED_TRACE (host.label);
        const auto r = paramText (host, "de_DE.UTF-8", "RootPitch", {}, values.joinIntoString (","));
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto& results = r.json["parameters"]["RootPitch"]["values"];
        ASSERT_EQ (results.size(), values.size());
        for (int i = 0; i < values.size(); ++i)
        {
            const auto& v = results[i];
            const double set = v["set"];
            SCOPED_TRACE (set);
            const int root = (int) std::floor (set * 11.0 + 0.5);
            EXPECT_EQ (v["shown"].toString(), juce::String (root));
            EXPECT_FLOAT_EQ ((float) (double) v["read"], (float) root / 11.0f);
            EXPECT_EQ ((double) v["restored"], (double) v["read"]);
            EXPECT_EQ (v["shownRestored"].toString(), juce::String (root));
        }
    }
}

TEST (ParameterText, Vst3ParametersTheFrameworkAddsReadAndShowByTheOneRuleInEveryLocale)
{
    constexpr int ok = 0, refused = 1; // kResultOk, kResultFalse
    struct Case
    {
        std::string text;
        int controller;
        double controllerValue;
        int bypass;
        double bypassValue;
    };
    const std::vector<Case> cases {
        { "0.25", ok, 0.25, ok, 0.0 },
        { "0,25", ok, 0.25, ok, 0.0 },
        { "0.75", ok, 0.75, ok, 1.0 },
        { "12,5", ok, 1.0, ok, 1.0 },        // within 0..1, never 12
        { "-3", ok, 0.0, ok, 0.0 },
        { "1e-1", ok, 0.1, ok, 0.0 },
        { " 1 ", ok, 1.0, ok, 1.0 },
        { "abc", refused, 0, refused, 0 },   // the switch took it as off
        { "", refused, 0, refused, 0 },
        { "1.5e", refused, 0, refused, 0 },
        { "1,234.5", refused, 0, refused, 0 },
        { "0.5 %", refused, 0, refused, 0 },
        { "On", refused, 0, ok, 1.0 },
        { "off", refused, 0, ok, 0.0 },
        { "TRUE", refused, 0, ok, 1.0 },
        { "no", refused, 0, ok, 0.0 },
    };
    std::vector<std::string> texts;
    for (const auto& c : cases)
        texts.push_back (c.text);
    const Host host { "VST3", { MELVANE_HOST_PATH }, vst3ModulePath() };
    const juce::String controller ("MIDI CC 0|7");

    for (const char* locale : { "C", "en_US.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const auto r = paramText (host, locale, controller + ";Bypass;RootPitch", texts, "0.5,0.25,0,1,0.4499");
        ASSERT_EQ (r.exitCode, 0) << r.output;
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const auto& c = cases[i];
            SCOPED_TRACE ("\"" + c.text + "\"");
            const auto& cc = textResult (r, controller, i);
            EXPECT_EQ ((int) cc["result"], c.controller) << "controller";
            if (c.controller == ok)
                EXPECT_NEAR ((double) cc["value"], c.controllerValue, 1e-12) << "controller";
            const auto& bypass = textResult (r, "Bypass", i);
            EXPECT_EQ ((int) bypass["result"], c.bypass) << "bypass";
            if (c.bypass == ok)
                EXPECT_EQ ((double) bypass["value"], c.bypassValue) << "bypass";
        }

        // Shown with '.', four decimals, as the SDK shows them in the C locale.
        const auto& shown = r.json["parameters"][juce::Identifier (controller)]["values"];
        const char* expected[] = { "0.5000", "0.2500", "0.0000", "1.0000", "0.4499" };
        for (int v = 0; v < 5; ++v)
            EXPECT_EQ (shown[v]["shown"].toString(), expected[v]);

        // The root: a parameter of twelve steps, showing the root used.
        EXPECT_EQ ((int) r.json["parameters"]["RootPitch"]["stepCount"], 11);
        const auto& roots = r.json["parameters"]["RootPitch"]["values"];
        const char* rootsShown[] = { "6", "3", "0", "11", "5" };
        for (int v = 0; v < 5; ++v)
            EXPECT_EQ (roots[v]["shown"].toString(), rootsShown[v]);
    }
}
