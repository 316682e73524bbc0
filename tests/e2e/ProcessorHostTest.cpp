// The processor through the real VST3 module in the console host: host
// parameters, buses and identity, the state chunk, state round trips and
// untrusted chunks, and the settings-file move at construction.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace testsupport;

namespace
{
// One parameter as the info command should report it. defaultValue is normalised to 0..1, and the
// three texts are shown at the default, the minimum and the maximum.
struct ParameterCase
{
    juce::String name, label;
    float defaultValue;
    juce::String defaultText, minText, maxText;
};

std::vector<ParameterCase> expectedParameters()
{
    // The order matters because the test compares these entries by index with the host's parameter
    // list. Defaults are normalised over each range: Transients 100 of 0..150 is 0.667, and
    // Transpose 0 of -24..24 is 0.5.
    std::vector<ParameterCase> cases {
        { "Sensitivity", "%", 0.5f, "50", "0", "100" },
        { "Transients", "%", 100.0f / 150.0f, "100", "0", "150" },
        { "Smoothing", "ms", 46.0f / 300.0f, "46", "0", "300" },
        { "PitchCorrect", "%", 0.0f, "0", "0", "100" },
        { "DryWet", "%", 1.0f, "100", "0", "100" },
        { "RootPitch", "", 0.0f, "0", "0", "11" },
        { "Transpose", "st", 0.5f, "0", "-24", "24" },
    };
    // MapPoint i defaults to i on a 0..11 scale, so its normalised default is i/11. For example,
    // MapPoint3 is 0.2727 and shows "3".
    for (int i = 0; i < 12; ++i)
        cases.push_back ({ "MapPoint" + juce::String (i), "", (float) i / 11.0f, juce::String (i), "0", "11" });
    return cases;
}

// Returns null when the host's "pluginXml" text does not parse, which callers check with
// ASSERT_NE.
std::unique_ptr<juce::XmlElement> stateXml (const ToolResult& result)
{
    return juce::parseXML (result.json["pluginXml"].toString());
}

// An absent tag yields "<missing>" so the comparison fails with a readable value instead of
// dereferencing null.
juce::String valueOf (const juce::XmlElement& root, const juce::String& tag)
{
    auto* child = root.getChildByName (tag);
    return child != nullptr ? child->getStringAttribute ("currentValue") : juce::String ("<missing>");
}

// The framework's binary form of a state chunk.
juce::MemoryBlock toChunk (const juce::XmlElement& xml)
{
    // Layout: a fixed 32-bit header value, a 32-bit size, the XML on one line, then a terminating
    // zero byte.
    juce::MemoryBlock block;
    {
        // The stream is destroyed when the inner scope closes, before the size is patched below.
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        // The size is not known yet, so a zero holds its place.
        out.writeInt (0);
        xml.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    // The total is 8 header bytes plus the XML plus 1 zero byte, so size − 9 is the XML's byte
    // count.
    static_cast<juce::uint32*> (block.getData())[1] = (juce::uint32) block.getSize() - 9;
    return block;
}

// Scale degrees active in a fresh state: semitones 0, 2, 4, 5, 7, 9 and 11 from the root.
constexpr bool majorDegree[12] = { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 };

// Keeps the settings file of every host run inside a temporary folder.
class ProcessorHost : public ::testing::Test
{
protected:
    // Points HOME at the temporary folder and drops XDG_CONFIG_HOME so each host run writes its
    // settings file there. The previous HOME is kept for TearDown.
    void SetUp() override
    {
        if (const char* h = std::getenv ("HOME"))
            oldHome = h;
        setenv ("HOME", temp.folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }
    void TearDown() override { setenv ("HOME", oldHome.toRawUTF8(), 1); }

    // Inserting the module and then "state" at index 0 yields "state <module> extra…".
    ToolResult state (juce::StringArray extra = {})
    {
        extra.insert (0, vst3ModulePath());
        extra.insert (0, "state");
        return runHost (extra);
    }

    TempFolder temp;
    juce::String oldHome;
};
} // namespace

TEST_F (ProcessorHost, ParametersIdentityAndBuses)
{
    // Mono and stereo layouts must both be accepted, but only the stereo run checks the details.
    for (int channels : { 1, 2 })
    {
        const auto result = runHost ({ "info", vst3ModulePath(), "--channels=" + juce::String (channels) });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto& info = result.json;
        EXPECT_TRUE ((bool) info["layoutAccepted"]) << channels;
        if (channels == 1)
            continue;

        EXPECT_EQ (info["name"].toString(), "Melvane");
        // The VST3 client lists programs only when there are several.
        EXPECT_EQ ((int) info["programs"], 0);
        EXPECT_EQ ((double) info["tailSeconds"], 0.0);
        EXPECT_TRUE ((bool) info["acceptsMidi"]);
        EXPECT_TRUE ((bool) info["producesMidi"]);
        EXPECT_TRUE ((bool) info["hasEditor"]);

        const auto expected = expectedParameters();
        const auto* params = info["parameters"].getArray();
        ASSERT_NE (params, nullptr);
        // Only the first 19 entries (7 named parameters and 12 map points) are compared. Any that
        // follow are not checked.
        ASSERT_GE (params->size(), 19);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& p = (*params)[(int) i];
            const auto& e = expected[i];
            EXPECT_EQ (p["name"].toString(), e.name) << i;
            EXPECT_EQ (p["label"].toString(), e.label) << e.name;
            EXPECT_NEAR ((double) p["default"], e.defaultValue, 1e-5) << e.name;
            EXPECT_NEAR ((double) p["value"], e.defaultValue, 1e-5) << e.name;
            EXPECT_EQ (p["defaultText"].toString(), e.defaultText) << e.name;
            EXPECT_EQ (p["minText"].toString(), e.minText) << e.name;
            EXPECT_EQ (p["maxText"].toString(), e.maxText) << e.name;
            EXPECT_TRUE ((bool) p["automatable"]) << e.name;
        }
    }
    // Unlike the VST3 client, the VST2 module reports a single program.
    const auto vst2 = runHost ({ "info", vst2ModulePath() });
    ASSERT_EQ (vst2.exitCode, 0) << vst2.output;
    EXPECT_EQ ((int) vst2.json["programs"], 1);

    // The host still exits cleanly when the module refuses the three-channel layout.
    const auto refused = runHost ({ "info", vst3ModulePath(), "--channels=3" });
    ASSERT_EQ (refused.exitCode, 0) << refused.output;
    EXPECT_FALSE ((bool) refused.json["layoutAccepted"]);
}

TEST_F (ProcessorHost, FreshChunkAndParameterChanges)
{
    const auto fresh = state();
    ASSERT_EQ (fresh.exitCode, 0) << fresh.output;
    const auto xml = stateXml (fresh);
    ASSERT_NE (xml, nullptr) << fresh.output;
    EXPECT_EQ (xml->getTagName(), "melvanePlugin");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.3.5+efe5e06");
    // An exact child count makes any extra or missing element fail.
    EXPECT_EQ (xml->getNumChildElements(), 8 + 12 + 4 + 36 + 1);
    const std::pair<const char*, const char*> defaults[] = {
        { "Sensitivity", "50.0" }, { "Transients", "100.0" }, { "Smoothing", "46.0" }, { "PitchCorrect", "0.0" },
        { "DryWet", "100.0" }, { "RootPitch", "0" }, { "Transpose", "0.0" }, { "SelectedView", "2" },
        { "MidiQuantizationRange", "6" }, { "MidiInputIsActive", "1" }, { "SetMapPointParametersOnMidiInput", "1" },
    };
    for (auto [tag, value] : defaults)
        EXPECT_EQ (valueOf (*xml, tag), value) << tag;
    for (int j = 0; j < 12; ++j)
    {
        EXPECT_EQ (valueOf (*xml, "MapPoint" + juce::String (j)), juce::String (j));
        EXPECT_EQ (valueOf (*xml, "MapPointActivation" + juce::String (j)), majorDegree[j] ? "1" : "0");
    }

    // With --normalised, values cover each range as 0..1. Sensitivity 0.3 gives 30.0, Transpose
    // 0.25 gives −24 + 0.25 × 48 = −12.0, and RootPitch 1 gives 11.
    const auto changed = state ({ "--param=Sensitivity=0.3", "--param=Transpose=0.25", "--param=RootPitch=1",
                                  "--normalised" });
    ASSERT_EQ (changed.exitCode, 0) << changed.output;
    const auto after = stateXml (changed);
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (valueOf (*after, "Sensitivity"), "30.0");
    EXPECT_EQ (valueOf (*after, "Transpose"), "-12.0");
    EXPECT_EQ (valueOf (*after, "RootPitch"), "11");
    EXPECT_EQ (valueOf (*after, "Transients"), "100.0");
}

TEST_F (ProcessorHost, TheHostSetsParametersByTheirShownValuesThroughBothModules)
{
    // The VST2 interface cannot parse a parameter's text, so the host finds
    // the value whose shown text is the one asked for.
    for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
    {
        SCOPED_TRACE (module);
        const auto r = runHost ({ "state", module, "--param=Transpose=2", "--param=Sensitivity=30",
                                  "--param=Smoothing=46", "--param=DryWet=37.5", "--param=Transients=-1" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto xml = stateXml (r);
        ASSERT_NE (xml, nullptr) << r.output;
        EXPECT_EQ (valueOf (*xml, "Transpose"), "2.0");
        EXPECT_EQ (valueOf (*xml, "Sensitivity"), "30.0");
        EXPECT_EQ (valueOf (*xml, "Smoothing"), "46.0");
        EXPECT_EQ (valueOf (*xml, "DryWet"), "37.5");
        EXPECT_EQ (valueOf (*xml, "Transients"), "0.0") << "below the range: its lowest value";
    }
}

TEST_F (ProcessorHost, StateRoundTripAndUntrustedChunks)
{
    const auto chunkFile = temp.file ("state.bin");
    // Normalised inputs again: DryWet 0.425 gives 42.5, and Transpose 0.4375 gives −24 + 0.4375 ×
    // 48 = −3.0.
    const auto saved = state ({ "--param=Sensitivity=0.3", "--param=DryWet=0.425", "--param=RootPitch=9",
                                "--param=Transpose=0.4375", "--normalised",
                                "--save-chunk=" + chunkFile.getFullPathName() });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    const auto loaded = state ({ "--load-chunk=" + chunkFile.getFullPathName() });
    ASSERT_EQ (loaded.exitCode, 0) << loaded.output;
    // Loading the saved chunk into a new instance must reproduce the same XML text.
    EXPECT_EQ (loaded.json["pluginXml"].toString(), saved.json["pluginXml"].toString());

    // The default state, used as the expected result for every refused chunk below.
    const auto fresh = state();
    ASSERT_EQ (fresh.exitCode, 0);

    juce::MemoryBlock original;
    ASSERT_TRUE (chunkFile.loadFileAsData (original));
    const auto originalXml = juce::parseXML (saved.json["pluginXml"].toString());
    ASSERT_NE (originalXml, nullptr);

    // Chunks that must change nothing: random bytes, truncations, nothing.
    std::mt19937 rng (99);
    std::vector<juce::MemoryBlock> junk;
    // Random blocks of 1, 9 and 3000 bytes.
    for (size_t n : { (size_t) 1, (size_t) 9, (size_t) 3000 })
    {
        juce::MemoryBlock b (n);
        for (size_t i = 0; i < n; ++i)
            b[i] = (char) rng();
        junk.push_back (b);
    }
    // Prefixes of the real chunk: 4 bytes, 12 bytes, and half of it.
    for (size_t cut : { (size_t) 4, (size_t) 12, original.getSize() / 2 })
        junk.emplace_back (original.getData(), cut);
    for (size_t i = 0; i < junk.size(); ++i)
    {
        const auto file = temp.file ("junk" + juce::String ((int) i));
        ASSERT_TRUE (file.replaceWithData (junk[i].getData(), junk[i].getSize()));
        const auto r = state ({ "--load-chunk=" + file.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // A refused chunk must leave the instance exactly at its defaults.
        EXPECT_EQ (r.json["pluginXml"].toString(), fresh.json["pluginXml"].toString()) << "junk " << i;
    }

    // Hand-edited values: the edited value is refused, every other one restored.
    for (const char* bad : { "nan", "1e38", "-700" })
    {
        // Every currentValue is replaced at once, so with each edited value refused the whole
        // state must equal the fresh one.
        juce::XmlElement edited (*originalXml);
        for (auto* child : edited.getChildIterator())
            if (child->hasAttribute ("currentValue"))
                child->setAttribute ("currentValue", bad);
        // Wrapped in the framework's chunk form so that loading gets past the header to the XML
        // values.
        const auto block = toChunk (edited);
        const auto file = temp.file ("edited.bin");
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        const auto r = state ({ "--load-chunk=" + file.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (r.json["pluginXml"].toString(), fresh.json["pluginXml"].toString()) << bad;
    }
}

TEST_F (ProcessorHost, ConstructionMovesTheOldSettingsFile)
{
    // The framework's place for per-user settings on this platform: the
    // folder name directly below the home folder.
    const auto config = temp.folder;
    // The settings file starts one level below "vantrel" and must end up in a "Melvane" subfolder.
    const auto oldFile = config.getChildFile ("vantrel/Melvane.settings");
    const auto newFile = config.getChildFile ("vantrel/Melvane/Melvane.settings");
    // create() also makes the missing parent folders.
    ASSERT_TRUE (oldFile.create().wasOk() && oldFile.replaceWithText ("presets"));

    const auto r = state();
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The file is moved, not copied: the old path must be gone and the new one must hold the same
    // text.
    EXPECT_FALSE (oldFile.exists());
    EXPECT_EQ (newFile.loadFileAsString(), "presets");
}
