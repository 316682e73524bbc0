// The host's bypass and the notes it crosses, through both modules and the
// 32-bit one, from the test host's bare host (`bypass`), which loads a
// module through its own entry points, bypasses it as each format's hosts
// do and speaks the VST2 interface with the interface's standard opcode
// numbers (written out in the host, not taken from the header the modules
// are built on).
//
// Faults these tests catch (each was seen in a host):
//  - the bypassed block ignored its MIDI: a key let go of while the plug-in
//    was bypassed stayed held when the bypass ended, the mapping stayed
//    pulled to it for good, and striking and letting go of the key again did
//    not free it (the held notes count note-ons against note-offs);
//  - the VST3 client skipped the events of a flush call (no samples, no
//    audio buses): a note released there stayed held the same way;
//  - the VST2 module numbered the opcodes its interface header does not
//    know 100000 and more: the host's bypass (effSetBypass, 44) changed
//    nothing, the MIDI channel counts (78, 79) were not answered, and a
//    latency change never reached the host (audioMasterIOChanged, 13);
//  - every time the bypass ended the output was exact zeros for most of the
//    engine's latency (4,608 frames at 44.1 kHz) and then swelled in, after
//    a single bypassed block too: the engine, reset after the bypass, was
//    heard before its output was real;
//  - the output jumped from the processed signal to the dry one when the
//    bypass began;
//  - the VST3 controller handed a map point the plug-in reported back to
//    it: the key pulled every map point to it, the message thread began
//    telling the host, the key was let go of meanwhile and the map points
//    set back, and the older value then undid that (the state kept a map
//    point pulled to a key no longer held; about 1 run in 10 under load,
//    every run with the host's edit held until the key is let go of).
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace testsupport;

namespace
{
struct Module
{
    const char* label;
    bool vst3;
    juce::StringArray host;   // the command that starts the host
    juce::String (*path)();
};

std::vector<Module> modules (bool withVst3 = true)
{
    std::vector<Module> m { { "VST2", false, { MELVANE_HOST_PATH }, &vst2ModulePath } };
    if (withVst3)
        m.push_back ({ "VST3", true, { MELVANE_HOST_PATH }, &vst3ModulePath });
#if defined(MELVANE_HOST32_PATH) && defined(MELVANE_VST2_32_PATH) && defined(MELVANE_I386_LAUNCHER)
    m.push_back ({ "VST2 32-bit", false, { MELVANE_I386_LAUNCHER, MELVANE_HOST32_PATH },
                   [] { return juce::String (MELVANE_VST2_32_PATH); } });
#endif
    return m;
}

ToolResult runSteps (const Module& module, const juce::String& steps, int rate = 44100, int blockSize = 512)
{
    auto command = module.host;
    command.addArray ({ "bypass", module.path(), "--steps=" + steps, "--rate=" + juce::String (rate),
                        "--block-size=" + juce::String (blockSize) });
    return runTool (command);
}

// The start of a run's output, for failure messages (the JSON of a run in
// blocks of one frame is long).
juce::String head (const ToolResult& r)
{
    return r.output.substring (0, 2000);
}

std::vector<double> numbers (const juce::var& list)
{
    std::vector<double> v;
    if (auto* a = list.getArray())
        for (const auto& x : *a)
            v.push_back ((double) x);
    return v;
}

// Every degree's target: its own (the mapping from before) or all pulled
// to the held E.
std::vector<int> identityTargets()
{
    std::vector<int> t;
    for (int i = 0; i < 12; ++i)
        t.push_back (i);
    return t;
}

std::vector<int> targetsOf (const juce::var& mapPoints)
{
    std::vector<int> t;
    if (auto* a = mapPoints.getArray())
        for (const auto& v : *a)
            t.push_back ((int) v);
    return t;
}

bool passedOn (const juce::var& notesOut, const juce::String& note)
{
    if (auto* a = notesOut.getArray())
        return a->contains (juce::var (note));
    return false;
}
} // namespace

TEST (Bypass, KeysStruckAndLetGoOfWhileBypassedAreTheKeysHeldWhenItEnds)
{
    // A quiet tone; E (64) struck and let go of around the host's bypass; the
    // map points in the plug-in's state after the bypass has ended show
    // whether E is still held (every degree pulled to E) or not (each its
    // own). Every event passes on from a bypassed block as from another.
    const std::vector<int> allToE (12, 4);
    struct Case
    {
        const char* what;
        const char* steps;
        bool vst3Only;
        bool eHeldAfter;
        const char* passed;   // a note the host gets back
    };
    const Case cases[] = {
        { "let go of while bypassed", "on64,b*3,bypass,b,off64,b*2,active,b*4", false, false, "off64" },
        { "then struck and let go of again", "on64,b*3,bypass,b,off64,b*2,active,b*2,on64,b*2,off64,b*4", false, false, "off64" },
        { "struck while bypassed, held after", "bypass,b,on64,b*2,active,b*4", false, true, "on64" },
        { "struck and let go of while bypassed", "bypass,b,on64,b,off64,b,active,b*4", false, false, "off64" },
        { "all notes off while bypassed", "on64,b*3,bypass,b,cc123,b,active,b*4", false, false, "on64" },
        { "let go of in a call of no samples", "on64,b*3,off64,empty,b*4", false, false, "off64" },
        { "let go of in a flush call", "on64,b*3,off64,flush,b*4", true, false, "off64" },
        { "let go of in a flush call while bypassed", "on64,b*3,bypass,b,off64,flush,active,b*4", true, false, "off64" },
        { "bypass and release in one flush call", "on64,b*3,bypass,off64,flush,b*2,active,b*4", true, false, "off64" },
        { "let go of while the plug-in tells the host of the key",
          "hold-edits,on64,b*2,wait-edit,off64,b*2,let-edit,b*2", true, false, "off64" },
    };
    for (const auto& module : modules())
        for (const auto& c : cases)
        {
            if (c.vst3Only && ! module.vst3)
                continue;
            SCOPED_TRACE (juce::String (module.label) + ": " + c.what);
            const auto r = runSteps (module, c.steps);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            EXPECT_EQ (targetsOf (r.json["mapPoints"]), c.eHeldAfter ? allToE : identityTargets()) << r.output;
            EXPECT_TRUE (passedOn (r.json["notesOut"], c.passed)) << r.output;
        }
}

TEST (Bypass, HostBypassGivesTheDrySignalWithTheSameLatency)
{
    // A held E pulls the tone's pitch: a processed block is no copy of its
    // input. Bypassed, every block the bypass has reached is the input
    // delayed by the latency reported before (sample for sample). After the
    // bypass the output stays that dry signal, aligned as while bypassed,
    // for at least the latency (the reset engine's output is not real yet),
    // then crosses over within two blocks and is processed again.
    constexpr int before = 28, bypassed = 28, after = 48;
    const juce::String steps = "on64,b*" + juce::String (before) + ",bypass,b*" + juce::String (bypassed)
                               + ",active,b*" + juce::String (after);
    for (const auto& module : modules())
    {
        SCOPED_TRACE (module.label);
        const auto r = runSteps (module, steps);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const int latency = (int) r.json["latency"];
        ASSERT_GT (latency, 0) << r.output;
        ASSERT_LT (latency, 8 * 1024) << r.output;
        EXPECT_EQ ((int) r.json["latencyAfter"], latency);
        const auto deviation = numbers (r.json["dryDeviation"]);
        ASSERT_EQ (deviation.size(), (size_t) (before + bypassed + after));
        // Blocks whose every output frame comes from input the bypass or the
        // processing had in whole chunks of 1,024 frames.
        const int settle = (latency + 1024 + 511) / 512 + 1;
        int dry = 0, processed = 0;
        for (int b = 0; b < before + bypassed; ++b)
        {
            const double d = deviation[(size_t) b];
            if (b >= before + settle)
            {
                EXPECT_LE (d, 1.0e-6) << "block " << b;
                ++dry;
            }
            else if (b >= settle && b < before)
            {
                EXPECT_GT (d, 1.0e-3) << "block " << b;
                ++processed;
            }
        }
        int firstProcessed = before + bypassed;
        while (firstProcessed < (int) deviation.size() && deviation[(size_t) firstProcessed] <= 1.0e-3)
            ++firstProcessed;
        EXPECT_GE (firstProcessed - (before + bypassed), latency / 512);
        for (int b = before + bypassed; b < firstProcessed - 1; ++b)
            EXPECT_LE (deviation[(size_t) b], 1.0e-6) << "block " << b;
        for (int b = firstProcessed; b < (int) deviation.size(); ++b)
        {
            EXPECT_GT (deviation[(size_t) b], 1.0e-3) << "block " << b;
            ++processed;
        }
        EXPECT_GE (dry, 8);
        EXPECT_GE (processed, 16);
        if (! module.vst3)
        {
            const auto& answers = r.json["answers"];
            EXPECT_EQ ((int) answers["canDoBypass"], 1) << r.output;
            EXPECT_EQ ((int) answers["midiInputChannels"], 16) << r.output;
            EXPECT_EQ ((int) answers["midiOutputChannels"], 16) << r.output;
        }
    }
}

TEST (Bypass, TheOutputNeitherDropsOutNorStepsWhenTheBypassEnds)
{
    // A steady tone (a held E pulling it, or not), the host's bypass on for
    // one block or many, then off; at some rates and block sizes, a second
    // bypass while the output is still dry after the first. From the first
    // bypass on the output has no run of zeros (the tone never stops), no
    // sample-to-sample step larger than the signal's own, no 10 ms louder
    // than it or quieter than half of it (the signal's own: the larger or
    // smaller of the input's and the output's while steadily processed
    // before the bypass); the latency stays what it was.
    struct Case
    {
        int rate, block;
        bool held;
        std::vector<std::pair<double, double>> bypasses;   // seconds after the last (or the start), seconds on
        bool all;   // through the 32-bit module too (which may run emulated, 50 times slower)
    };
    const Case cases[] = {
        { 44100, 512, true, { { 0.9, 0.0 } }, false },           // one block
        { 44100, 512, false, { { 0.9, 0.3 } }, false },
        { 48000, 4096, true, { { 0.9, 0.0 } }, true },           // a block longer than a chunk
        { 96000, 1000, true, { { 0.9, 0.4 } }, false },
        { 44100, 1, true, { { 0.9, 0.05 } }, false },            // blocks of one frame
        { 44100, 64, true, { { 0.9, 0.05 }, { 0.1, 0.05 } }, false },   // again while still dry
    };
    for (const auto& module : modules())
        for (const auto& c : cases)
        {
            if (! c.all && module.host.size() > 1)   // the 32-bit host runs through its launcher
                continue;
            juce::String steps = c.held ? "on64" : "";
            int64_t frames = 0;
            std::vector<int64_t> bypassStarts;
            const auto blocks = [&] (double seconds) { return std::max (1, (int) (seconds * c.rate / c.block)); };
            const auto play = [&] (int n) {
                steps << (steps.isEmpty() ? "" : ",") << "b*" << n;
                frames += (int64_t) n * c.block;
            };
            for (const auto& [gap, on] : c.bypasses)
            {
                play (blocks (gap));
                bypassStarts.push_back (frames);
                steps << ",bypass";
                play (blocks (on));
                steps << ",active";
            }
            play (blocks (0.7));
            SCOPED_TRACE (juce::String (module.label) + ": " + juce::String (c.rate) + " Hz, blocks of "
                          + juce::String (c.block) + ", " + steps.substring (0, 60));

            const auto r = runSteps (module, steps, c.rate, c.block);
            ASSERT_EQ (r.exitCode, 0) << head (r);
            const int latency = (int) r.json["latency"];
            ASSERT_GT (latency, 0) << head (r);
            EXPECT_EQ ((int) r.json["latencyAfter"], latency);
            EXPECT_LE ((int) r.json["longestZeroRun"], 1);

            const int window = (int) r.json["windowFrames"];
            ASSERT_GT (window, 0);
            const auto peak = numbers (r.json["windowPeak"]);
            const auto rms = numbers (r.json["windowRms"]);
            const auto step = numbers (r.json["windowStep"]);
            ASSERT_EQ ((int64_t) peak.size(), frames / window);
            ASSERT_EQ (rms.size(), peak.size());
            ASSERT_EQ (step.size(), peak.size());

            // The signal's own: the input (a sine of 0.2 at 220 Hz) and the
            // output steadily processed before the first bypass.
            double ownPeak = 0.2, ownStep = 0.4 * std::sin (M_PI * 220.0 / c.rate), ownQuietest = 0.2 / std::sqrt (2.0);
            const size_t steadyFrom = (size_t) ((latency + c.rate * 0.3) / window) + 1;
            const size_t firstChecked = (size_t) (bypassStarts.front() / window);
            ASSERT_LT (steadyFrom + 5, firstChecked);
            for (size_t w = steadyFrom; w < firstChecked; ++w)
            {
                ownPeak = std::max (ownPeak, peak[w]);
                ownStep = std::max (ownStep, step[w]);
                ownQuietest = std::min (ownQuietest, rms[w]);
            }
            size_t largestStep = firstChecked, loudest = firstChecked, quietest = firstChecked;
            for (size_t w = firstChecked; w < peak.size(); ++w)
            {
                largestStep = step[w] > step[largestStep] ? w : largestStep;
                loudest = peak[w] > peak[loudest] ? w : loudest;
                quietest = rms[w] < rms[quietest] ? w : quietest;
            }
            EXPECT_LE (step[largestStep], 1.5 * ownStep) << "window " << largestStep << " of " << window << " frames";
            EXPECT_LE (peak[loudest], 1.1 * ownPeak) << "window " << loudest;
            EXPECT_GE (rms[quietest], 0.5 * ownQuietest) << "window " << quietest;
        }
}

TEST (Bypass, Vst2LatencyReachesTheHostAsAnIOChange)
{
    // When resumed the module has a latency it did not have: it tells the
    // host with audioMasterIOChanged (13), its initial delay then holding
    // the latency, and sends the host no opcode the interface does not have
    // (above 49).
    for (const auto& module : modules (false))
    {
        SCOPED_TRACE (module.label);
        const auto r = runSteps (module, "b*2");
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE ((bool) r.json["ioChanged"]) << r.output;
        EXPECT_GT ((int) r.json["latency"], 0) << r.output;
        const auto* sent = r.json["hostOpcodes"].getArray();
        ASSERT_NE (sent, nullptr) << r.output;
        EXPECT_TRUE (sent->contains (juce::var (13))) << r.output;
        for (const auto& op : *sent)
            EXPECT_TRUE (op.isInt() && (int) op <= 49) << r.output;
    }
}
