// The audio thread through the real modules in the console host: inside the
// audio callback the module allocates and releases nothing and takes no
// blocking lock but the framework client's own callback lock (one per
// process call), with MIDI notes changing the mapping, bypass switched on
// and off, and random automation of every parameter; and a long render at a
// block size of 1 with random automation ends, and the host exits.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

namespace
{
Audio chord (double rate, double seconds)
{
    Audio a;
    a.sampleRate = rate;
    const int frames = (int) (seconds * rate);
    a.channels.assign (2, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const auto v = (float) (0.15 * (std::sin (2.0 * M_PI * 261.63 * t) + std::sin (2.0 * M_PI * 329.63 * t)
                                        + std::sin (2.0 * M_PI * 392.0 * t)));
        for (auto& ch : a.channels)
            ch[(size_t) i] = v;
    }
    return a;
}

ToolResult render (const TempFolder& temp, const juce::String& module, const Audio& in, const juce::StringArray& options)
{
    writeWav (temp.file ("in.wav"), in);
    juce::StringArray args { "render", module, temp.file ("in.wav").getFullPathName(),
                             temp.file ("out.wav").getFullPathName() };
    args.addArray (options);
    return runHost (args);
}
} // namespace

TEST (RealtimeHost, TheCallbackAllocatesNothingAndTakesOnlyTheClientsLock)
{
    struct Case
    {
        const char* name;
        juce::StringArray options;
    };
    const Case cases[] = {
        { "steady", {} },
        { "MIDI notes changing the mapping", { "--notes=E4:1:2.5,G4:1.3:3,B4:1.8:3.5,D4:2.2:4,A3:2.9:4.6" } },
        { "bypass on and off", { "--toggle-bypass=17" } },
        { "random automation of every parameter", { "--automate=29" } },
    };
    TempFolder temp;
    const auto in = chord (44100.0, 5.0);
    for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (module + ": " + c.name);
            juce::StringArray options { "--block-size=256", "--count-realtime=100" };
            options.addArray (c.options);
            const auto r = render (temp, module, in, options);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto& counts = r.json["realtime"];
            ASSERT_TRUE ((bool) counts["available"]) << r.output;
            const auto blocks = (juce::int64) counts["blocks"];
            EXPECT_GT (blocks, 700);
            EXPECT_EQ ((juce::int64) counts["allocations"], 0);
            EXPECT_EQ ((juce::int64) counts["releases"], 0);
            // The framework's client holds its callback lock around every
            // process call. Its VST3 client also takes each parameter's
            // listener lock when it hands a host change to the parameter
            // inside the call; nothing else may lock.
            const bool vst3Automation = module == vst3ModulePath() && c.options.size() > 0
                                        && c.options[0].startsWith ("--automate");
            if (vst3Automation)
            {
                EXPECT_GE ((juce::int64) counts["locks"], blocks);
                EXPECT_LE ((juce::int64) counts["locks"], blocks * (1 + 19));   // 19 automated parameters
            }
            else
            {
                EXPECT_EQ ((juce::int64) counts["locks"], blocks);
            }
        }
}

TEST (RealtimeHost, DenseAutomationAtBlockSizeOneEndsAndTheHostExits)
{
    // A minute of audio, one frame per block, every parameter automated
    // before every block: the message thread's work is bounded by time, so
    // the render ends and the host exits (before, it hung behind a backlog
    // of posted messages).
    TempFolder temp;
    const auto in = chord (44100.0, 60.0);
    for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
    {
        SCOPED_TRACE (module);
        const auto r = render (temp, module, in, { "--block-size=1", "--automate=61" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ ((int) r.json["frames"], in.frames());
        EXPECT_TRUE ((bool) r.json["finite"]);
    }
}
