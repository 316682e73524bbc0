// Restoring state the way hosts and validators do it, through both built
// modules in the console host: a restore from a thread that is not the
// message thread is in place when the host reads the parameters back, sends
// no gesture, and a chunk saved by one module loads into the other.
#include "support/HostRunner.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace testsupport;

namespace
{
struct Range
{
    float start, end;
};

// The host parameters with the chunk's tag of the same name.
const std::map<juce::String, Range> floatRanges {
    { "Sensitivity", { 0.0f, 100.0f } }, { "Transients", { 0.0f, 150.0f } }, { "Smoothing", { 0.0f, 300.0f } },
    { "PitchCorrect", { 0.0f, 100.0f } }, { "DryWet", { 0.0f, 100.0f } }, { "RootPitch", { 0.0f, 11.0f } },
    { "Transpose", { -24.0f, 24.0f } },
};

juce::String valueOf (const juce::XmlElement& root, const juce::String& tag)
{
    auto* child = root.getChildByName (tag);
    return child != nullptr ? child->getStringAttribute ("currentValue") : juce::String ("<missing>");
}

struct Module
{
    const char* format;
    juce::String path;
};

std::vector<Module> modules() { return { { "VST3", vst3ModulePath() }, { "VST2", vst2ModulePath() } }; }

class StateRestore : public ::testing::Test
{
protected:
    TemporaryHome home; // the settings file of every host run
    TempFolder temp;
};
} // namespace

TEST_F (StateRestore, RestoreOffTheMessageThreadIsReadBackAtOnce)
{
    for (const auto& module : modules())
    {
        SCOPED_TRACE (module.format);
        const auto result = runHost ({ "restore-check", module.path, "--rng-starts=11,12,13,14" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto* runs = result.json["runs"].getArray();
        ASSERT_NE (runs, nullptr) << result.output;
        ASSERT_EQ (runs->size(), 4);
        EXPECT_GT ((int) result.json["savesInCallbacks"], 0);

        for (const auto& run : *runs)
        {
            SCOPED_TRACE ("rng start " + run["rngStart"].toString());
            const auto saved = juce::parseXML (run["savedXml"].toString());
            ASSERT_NE (saved, nullptr) << result.output;
            int checked = 0;
            for (const auto& v : *run["values"].getArray())
            {
                const auto name = v["name"].toString();
                const float value = (float) (double) v["value"];
                float expected = -1.0f;
                if (auto it = floatRanges.find (name); it != floatRanges.end())
                    expected = (valueOf (*saved, name).getFloatValue() - it->second.start) / (it->second.end - it->second.start);
                else if (name.startsWith ("MapPoint"))
                    expected = (float) valueOf (*saved, name).getIntValue() / 11.0f;
                else
                    continue;
                EXPECT_NEAR (value, expected, 1.0e-3) << name;
                ++checked;
            }
            EXPECT_EQ (checked, 19);
            EXPECT_EQ ((int) run["gestures"], 0);
            EXPECT_EQ (run["restoredXml"].toString(), run["savedXml"].toString());
        }
    }
}

TEST_F (StateRestore, ChunkOfEitherModuleLoadsIntoBoth)
{
    for (const auto& from : modules())
    {
        const auto file = temp.file (juce::String (from.format) + ".chunk");
        const auto saved = runHost ({ "state", from.path, "--param=Sensitivity=0.3", "--param=MapPoint3=0.6363636",
                                      "--param=RootPitch=0.8181818", "--normalised",
                                      "--save-chunk=" + file.getFullPathName() });
        ASSERT_EQ (saved.exitCode, 0) << saved.output;
        const auto savedXml = juce::parseXML (saved.json["pluginXml"].toString());
        ASSERT_NE (savedXml, nullptr) << from.format << saved.output;
        EXPECT_EQ (valueOf (*savedXml, "Sensitivity"), "30.0") << from.format;
        EXPECT_EQ (valueOf (*savedXml, "MapPoint3"), "7") << from.format;
        EXPECT_EQ (valueOf (*savedXml, "RootPitch"), "9") << from.format;

        for (const auto& to : modules())
        {
            const auto loaded = runHost ({ "state", to.path, "--load-chunk=" + file.getFullPathName() });
            ASSERT_EQ (loaded.exitCode, 0) << loaded.output;
            EXPECT_EQ (loaded.json["pluginXml"].toString(), saved.json["pluginXml"].toString())
                << from.format << " into " << to.format;
        }
    }
}
