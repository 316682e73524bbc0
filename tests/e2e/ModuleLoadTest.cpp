// Loads each built module in the console host: identity, buses and that
// audio goes through.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

namespace
{
// One parameter set for the suite. The label names each test instance through PrintTo and through
// the name generator at the bottom of the file.
struct ModuleCase
{
    const char* label;
    juce::String (*path)();
    // When false, ReportsIdentityAndBuses stops after the name, vendor, MIDI and channel-count
    // checks. It then skips the bus names and the layout table.
    bool hostSeesBusNamesAndLayouts; // VST2 names pins, and hosts cannot query layouts
};

// Lets gtest print a case as its label instead of dumping the struct's bytes.
void PrintTo (const ModuleCase& c, std::ostream* os) { *os << c.label; }

class ModuleLoad : public ::testing::TestWithParam<ModuleCase>
{
};

// Searches the host's reported layout list for the entry with these exact input and output channel
// counts. It returns a pointer into the list, or nullptr when that pair is not listed.
const juce::var* findLayout (const juce::var& layouts, int in, int out)
{
    for (const auto& layout : *layouts.getArray())
        if ((int) layout["in"] == in && (int) layout["out"] == out)
            return &layout;
    return nullptr;
}
} // namespace

TEST_P (ModuleLoad, ReportsIdentityAndBuses)
{
    const auto result = runHost ({ "info", GetParam().path() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto& info = result.json;
    EXPECT_EQ (info["name"].toString(), "Melvane");
    EXPECT_EQ (info["vendor"].toString(), "vantrel");
    EXPECT_TRUE ((bool) info["acceptsMidi"]);

    ASSERT_EQ (info["inputs"].size(), 1);
    ASSERT_EQ (info["outputs"].size(), 1);
    EXPECT_EQ ((int) info["inputs"][0]["defaultChannels"], 2);
    EXPECT_EQ ((int) info["outputs"][0]["defaultChannels"], 2);
    // VST2 instances end here.
    if (! GetParam().hostSeesBusNamesAndLayouts)
        return;

    EXPECT_EQ (info["inputs"][0]["name"].toString(), juce::String ("Main"));
    EXPECT_EQ (info["outputs"][0]["name"].toString(), juce::String ("Main"));

    struct LayoutCase { int in, out; bool supported; };
    // Mono-to-mono and stereo-to-stereo must be supported, while mixed counts and three channels
    // must be refused. Each pair has to be listed, because a missing entry fails the ASSERT before
    // its flag is read.
    for (auto c : { LayoutCase { 1, 1, true }, LayoutCase { 2, 2, true }, LayoutCase { 1, 2, false },
                    LayoutCase { 2, 1, false }, LayoutCase { 3, 3, false } })
    {
        const auto* layout = findLayout (info["layouts"], c.in, c.out);
        ASSERT_NE (layout, nullptr);
        EXPECT_EQ ((bool) (*layout)["supported"], c.supported) << c.in << "->" << c.out;
    }
}

TEST_P (ModuleLoad, AudioPassesThrough)
{
    TempFolder temp;
    Audio in;
    in.sampleRate = 44100.0;
    // One second of stereo audio: 44100 frames per channel at 44100 Hz.
    in.channels.assign (2, std::vector<float> (44100));
    for (int i = 0; i < 44100; ++i)
    {
        // The channels get different tones and amplitudes: 0.5 at 440 Hz on the left and 0.25 at
        // 220 Hz on the right.
        in.channels[0][(size_t) i] = 0.5f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / 44100.0f);
        in.channels[1][(size_t) i] = 0.25f * std::sin (2.0f * 3.14159265f * 220.0f * (float) i / 44100.0f);
    }
    ASSERT_TRUE (writeWav (temp.file ("in.wav"), in));

    // 480 does not divide 44100 (44100 / 480 = 91.875), so the render also ends on a partial
    // block.
    const auto result = runHost ({ "render", GetParam().path(), temp.file ("in.wav").getFullPathName(),
                                   temp.file ("out.wav").getFullPathName(), "--block-size=480" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE ((bool) result.json["finite"]);

    const auto out = readWav (temp.file ("out.wav"));
    ASSERT_EQ (out.channels.size(), 2u);
    // The output is compared sample by sample against the input below, so the frame counts must
    // match.
    ASSERT_EQ (out.frames(), in.frames());

    // Whatever the latency, the signal must come out with its energy.
    for (size_t c = 0; c < 2; ++c)
    {
        double energyIn = 0.0, energyOut = 0.0;
        for (int i = 0; i < in.frames(); ++i)
        {
            energyIn += in.channels[c][(size_t) i] * in.channels[c][(size_t) i];
            energyOut += out.channels[c][(size_t) i] * out.channels[c][(size_t) i];
        }
        // A sine of amplitude A carries about A²/2 per sample. That is about 5512 for the left
        // channel over 44100 frames, so the bar is about 551. A latency of a few blocks shifts
        // only a small tail out of the window and still passes.
        EXPECT_GT (energyOut, 0.1 * energyIn) << "channel " << c;
    }
}

// Two instances, named "VST3" and "VST2" by the lambda.
INSTANTIATE_TEST_SUITE_P (Modules, ModuleLoad,
                          ::testing::Values (ModuleCase { "VST3", &vst3ModulePath, true },
                                             ModuleCase { "VST2", &vst2ModulePath, false }),
                          [] (const auto& info) { return std::string (info.param.label); });
