// The audio thread through the real modules in the console host: inside the
// audio callback the module allocates and releases nothing and takes no
// blocking lock but the framework client's own callback lock (one per
// process call), with MIDI notes changing the mapping, bypass switched on
// and off, and random automation of every parameter, with the transport
// stopped and playing (while it plays, the VST3 client hands the host's
// changes to the plug-in only inside the callback) and, under VST2, set by
// the host on the audio thread right before each process call, as VST2 hosts
// play automation back; those changes reach the parameters and the
// plug-in's own values; and a long render at a block size of 1 with random
// automation ends, and the host exits.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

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
        bool vst2Only = false;
    };
    const Case cases[] = {
        { "steady", {} },
        { "MIDI notes changing the mapping", { "--notes=E4:1:2.5,G4:1.3:3,B4:1.8:3.5,D4:2.2:4,A3:2.9:4.6" } },
        { "bypass on and off", { "--toggle-bypass=17" } },
        { "bypass on and off, playing", { "--toggle-bypass=17", "--playing" } },
        { "random automation of every parameter", { "--automate=29" } },
        { "random automation of every parameter, playing", { "--automate=29", "--playing" } },
        { "random automation of every parameter, set by the host inside the callback",
          { "--automate=29", "--automate-in-callback" }, true },
    };
    TempFolder temp;
    const auto in = chord (44100.0, 5.0);
    for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
        for (const auto& c : cases)
        {
            if (c.vst2Only && module != vst2ModulePath())
                continue;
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
            // process call; nothing else may lock (neither client's hand-over
            // of a host change to a parameter takes the parameter's listener
            // lock any more).
            EXPECT_EQ ((juce::int64) counts["locks"], blocks);
        }
}

TEST (RealtimeHost, HostAutomationInsideTheCallbackReachesTheParametersAndThePluginsValues)
{
    // While the transport plays, the VST3 client sets the host's changes only
    // inside the callback; the VST2 host calls setParameter on the audio
    // thread right before each process call. After each block the host waits
    // for the plug-in's message thread, then reads the plug-in's own values
    // from its state.
    struct Expected
    {
        const char* name;
        double tolerance;
    };
    const Expected parameters[] = {
        { "Sensitivity", 1.0e-3 }, { "Transients", 1.0e-3 }, { "Smoothing", 1.0e-3 },
        { "PitchCorrect", 1.0e-3 }, { "DryWet", 1.0e-3 }, { "Transpose", 1.0e-3 },
        { "RootPitch", 1.0 },   // held in whole semitones
        { "MapPoint0", 0.0 }, { "MapPoint5", 0.0 }, { "MapPoint11", 0.0 },
    };
    juce::StringArray tags;
    for (const auto& p : parameters)
        tags.add (p.name);

    const std::pair<juce::String, juce::String> deliveries[] = {
        { vst3ModulePath(), "--playing" },
        { vst2ModulePath(), "--automate-in-callback" },
    };
    TempFolder temp;
    const auto in = chord (44100.0, 4 * 512 / 44100.0);
    for (const auto& [module, delivery] : deliveries)
    {
        SCOPED_TRACE (module);
        const auto r = render (temp, module, in,
                               { "--block-size=512", "--automate=7", delivery, "--trace-params",
                                 "--block-pause-ms=250", "--trace-state=" + tags.joinIntoString (",") });
        ASSERT_EQ (r.exitCode, 0) << r.output;

        // The host's last value of each parameter (as the plug-in writes it)
        // and the plug-in's own last value.
        std::map<juce::String, juce::String> hostValues, pluginValues;
        for (const auto& change : *r.json["paramChanges"].getArray())
            hostValues[change["name"].toString()] = change["text"].toString();
        for (const auto& change : *r.json["stateChanges"].getArray())
            pluginValues[change["tag"].toString()] = change["value"].toString();
        for (const auto& p : parameters)
        {
            SCOPED_TRACE (p.name);
            ASSERT_EQ (hostValues.count (p.name), 1u);
            ASSERT_EQ (pluginValues.count (p.name), 1u);
            EXPECT_NEAR (pluginValues[p.name].getDoubleValue(), hostValues[p.name].getDoubleValue(), p.tolerance)
                << "host " << hostValues[p.name] << ", plug-in " << pluginValues[p.name];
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
