// Restoring state the way hosts and validators do it, through both built
// modules in the console host: a restore from a thread that is not the
// message thread is in place when the host reads the parameters back, sends
// no gesture, keeps its order with the host's own changes just before and
// just after it, and a chunk saved by one module loads into the other; and
// a VST3 host that restores the component alone reads the restored values
// from the edit controller.
#include "support/HostRunner.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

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

// The normalised value the saved chunk gives a host parameter; nothing for
// a parameter the chunk does not hold.
std::optional<float> savedValue (const juce::XmlElement& saved, const juce::String& name)
{
    if (auto it = floatRanges.find (name); it != floatRanges.end())
        return (valueOf (saved, name).getFloatValue() - it->second.start) / (it->second.end - it->second.start);
    if (name.startsWith ("MapPoint"))
        return (float) valueOf (saved, name).getIntValue() / 11.0f;
    return std::nullopt;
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
                const auto expected = savedValue (*saved, name);
                if (! expected)
                    continue;
                EXPECT_NEAR ((float) (double) v["value"], *expected, 1.0e-3) << name;
                ++checked;
            }
            EXPECT_EQ (checked, 19);
            EXPECT_EQ ((int) run["gestures"], 0);
            EXPECT_EQ (run["restoredXml"].toString(), run["savedXml"].toString());
        }
    }
}

// The validator's sequence (set every parameter, then at once restore from
// another thread) in shuffled orders, and a host setting every parameter
// right after the restore from the restoring thread: 300 ms later the module
// holds the restored values, or the later changes, and the host reads them.
// (The framework's VST3 host may overwrite its own copies of the later
// values with the restored ones when the restore's restart request reaches
// its message thread late: there, what the module holds is its chunk.)
TEST_F (StateRestore, HostChangesJustBeforeAndAfterARestoreKeepTheirOrder)
{
    for (const auto& module : modules())
        for (const bool changeAfter : { false, true })
        {
            SCOPED_TRACE (juce::String (module.format) + (changeAfter ? ", change before and after" : ", change before"));
            juce::StringArray arguments { "restore-check", module.path, "--rng-starts=1,2,3,4,5,6,7,8", "--shuffle" };
            if (changeAfter)
                arguments.add ("--change-after");
            const auto result = runHost (arguments);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            const auto* runs = result.json["runs"].getArray();
            ASSERT_NE (runs, nullptr) << result.output;
            ASSERT_EQ (runs->size(), 8);
            for (const auto& run : *runs)
            {
                SCOPED_TRACE ("rng start " + run["rngStart"].toString());
                const auto saved = juce::parseXML (run["savedXml"].toString());
                const auto held = juce::parseXML (run["restoredXml"].toString());
                ASSERT_TRUE (saved != nullptr && held != nullptr) << result.output;
                EXPECT_EQ ((int) run["gestures"], 0);
                if (! changeAfter)
                {
                    EXPECT_EQ (run["restoredXml"].toString(), run["savedXml"].toString());
                    int checked = 0;
                    for (const auto& v : *run["valuesLater"].getArray())
                        if (const auto expected = savedValue (*saved, v["name"].toString()))
                        {
                            EXPECT_NEAR ((float) (double) v["value"], *expected, 1.0e-3) << v["name"].toString();
                            ++checked;
                        }
                    EXPECT_EQ (checked, 19);
                    continue;
                }

                // What the host set, and what it read right after (the
                // module's own steps, for a map point).
                const auto byName = [] (const juce::var& list)
                {
                    std::map<juce::String, float> m;
                    for (const auto& v : *list.getArray())
                        m[v["name"].toString()] = (float) (double) v["value"];
                    return m;
                };
                auto set = byName (run["setAfter"]), read = byName (run["changedAfter"]);
                for (const auto& [name, range] : floatRanges)
                    if (name != "RootPitch") // held as a pitch class
                        EXPECT_NEAR (*savedValue (*held, name), set[name], 1.0e-3) << name << " held by the module";
                if (juce::String (module.format) == "VST2")
                    for (const auto& v : *run["valuesLater"].getArray())
                        if (auto it = read.find (v["name"].toString()); it != read.end() && savedValue (*saved, it->first))
                            EXPECT_NEAR ((float) (double) v["value"], it->second, 1.0e-3) << it->first << " read by the host";
            }
        }
}

// A host that restores the VST3 component alone (IComponent::setState, then
// the values read from the edit controller, never setComponentState), through
// the module's own entry points: the controller holds every value the
// plug-in restored (the bypass among them) the moment setState returns,
// whichever thread called it, and still after the module's message thread
// has run what the restore posted; the host is told its values changed (at
// once on its own thread, from another thread later); a value the host sets
// right after the restore stays in the controller and is what the plug-in
// holds and saves; the MIDI controller parameters, no part of the state,
// keep their values; and nothing reaches the host as an edit. (The
// framework's controller kept its own copies: every value read as it was
// before the restore, for good, while the plug-in ran the restored ones.)
TEST_F (StateRestore, ComponentRestoredAloneReachesTheController)
{
    for (const char* start : { "1", "2", "3" })
    {
        SCOPED_TRACE (juce::String ("rng start ") + start);
        const auto result = runHost ({ "controller-restore", vst3ModulePath(), juce::String ("--rng-start=") + start });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto& json = result.json;
        ASSERT_TRUE ((bool) json["restored"]) << result.output;
        EXPECT_EQ ((int) json["parameters"], 20) << "19 of the plug-in and the bypass";
        EXPECT_EQ ((int) json["midiControllers"], 16 * 130);
        EXPECT_EQ ((int) json["changedByRestore"], 20) << "the restore changes every value the host reads";
        EXPECT_GE ((int) json["setAfterRestore"], 7);

        for (const char* reading : { "atOnce", "otherThreadAtOnce", "otherThreadLater", "later", "processorHoldsLater" })
        {
            EXPECT_EQ ((int) json[reading]["checked"], 20 + 16 * 130) << reading;
            EXPECT_EQ ((int) json[reading]["differing"], 0)
                << reading << ": " << juce::JSON::toString (json[reading]["first"], true);
        }

        EXPECT_EQ ((int) json["restartsAtOnce"]["count"], 1);
        EXPECT_TRUE ((bool) json["restartsAtOnce"]["valuesChanged"]);
        EXPECT_TRUE ((bool) json["restartsAtOnce"]["onRestoringThread"]) << "the host's own thread";
        EXPECT_TRUE ((bool) json["otherThreadRestartArrived"]);
        EXPECT_TRUE ((bool) json["otherThreadRestarts"]["valuesChanged"]);
        EXPECT_FALSE ((bool) json["otherThreadRestarts"]["onRestoringThread"]) << "posted, not made from the restoring thread";
        EXPECT_EQ ((int) json["edits"], 0) << "a restore writes no automation";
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
