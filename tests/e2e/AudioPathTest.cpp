// The processor's audio path through the real VST3 module in the console
// host: latency for every rate and block size, the exactly delayed dry and
// bypassed signal, pitch correction onto the scale, map points following held
// MIDI notes, MIDI pass-through, unsupported rates and random automation.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

using namespace testsupport;

namespace
{
// Deterministic for a given start seed. The one generator runs on across channels, so channel 1
// continues the sequence rather than repeating channel 0, and each sample lies in [-0.5, 0.5).
Audio noise (double rate, int frames, int channels, unsigned start)
{
    Audio a;
    a.sampleRate = rate;
    std::mt19937 rng (start);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    a.channels.assign ((size_t) channels, std::vector<float> ((size_t) frames));
    for (auto& ch : a.channels)
        for (auto& v : ch)
            v = d (rng);
    return a;
}

// The frame count is truncated, e.g. 3.0 s at 44100 Hz gives 132300 frames; every channel gets the
// same sine of amplitude 0.4.
Audio tone (double rate, double seconds, double hz, int channels = 1)
{
    Audio a;
    a.sampleRate = rate;
    const int frames = (int) (seconds * rate);
    a.channels.assign ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
        for (auto& ch : a.channels)
            ch[(size_t) i] = (float) (0.4 * std::sin (2.0 * M_PI * hz * i / rate));
    return a;
}

// Frequency of a steady sine from its rising zero crossings (interpolated).
double measureFrequency (const std::vector<float>& x, double rate, int from, int to)
{
    // -1 marks that no crossing has been seen yet; crossings counts all of them.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = std::max (1, from); i < to; ++i)
        if (x[(size_t) i - 1] < 0.0f && x[(size_t) i] >= 0.0f)
        {
            // Linear interpolation between the two samples around the crossing: with x[i-1] = -0.1
            // and x[i] = 0.3 the crossing lies at (i - 1) + 0.25.
            const double t = (i - 1) + x[(size_t) i - 1] / (double) (x[(size_t) i - 1] - x[(size_t) i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    // n crossings span n - 1 periods over last - first frames; fewer than two crossings give 0.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Signed: 880 Hz against 440 Hz gives +1200, and a lower frequency gives a negative value.
double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

struct Rendered
{
    ToolResult run;
    Audio out;
};

Rendered render (const TempFolder& temp, const Audio& in, juce::StringArray options,
                 const juce::String& module = vst3ModulePath())
{
    writeWav (temp.file ("in.wav"), in);
    juce::StringArray args { "render", module, temp.file ("in.wav").getFullPathName(),
                             temp.file ("out.wav").getFullPathName() };
    args.addArray (options);
    Rendered r;
    r.run = runHost (args);
    // out stays empty when the host fails, so callers assert exitCode before reading it.
    if (r.run.exitCode == 0)
        r.out = readWav (temp.file ("out.wav"));
    return r;
}

int expectedLatency (double rate)
{
    // The engine's frame size and analysis lookahead follow the rate; the
    // processor adds one 1024-frame chunk.
    if (rate == 44100.0) return 7680;
    if (rate == 48000.0) return 8192;
    if (rate == 96000.0) return 15360;
    // Any other rate gives -1; callers then check the delayed copy against the reported latency
    // alone.
    return -1;
}

// out[i] == in[i - latency] bit for bit, zeros before.
::testing::AssertionResult isDelayedCopy (const Audio& in, const Audio& out, int latency)
{
    // The comparison is exact float equality with no tolerance, and only the first differing frame
    // is reported.
    if (out.channels.size() != in.channels.size() || out.frames() != in.frames())
        return ::testing::AssertionFailure() << "shape differs";
    for (size_t c = 0; c < in.channels.size(); ++c)
        for (int i = 0; i < in.frames(); ++i)
        {
            const float expected = i < latency ? 0.0f : in.channels[c][(size_t) (i - latency)];
            if (out.channels[c][(size_t) i] != expected)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": "
                                                     << out.channels[c][(size_t) i] << " != " << expected;
        }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (AudioPath, LatencyIsTheEngineLatencyPlusOneChunkForEveryBlockSize)
{
    // Latency must be the same for every block size from 1 to 65536 frames at each rate.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 64, 1000, 4096, 16384, 65536 })
        {
            const auto r = runHost ({ "info", vst3ModulePath(), "--sample-rate=" + juce::String (rate),
                                      "--block-size=" + juce::String (block) });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            EXPECT_EQ ((int) r.json["latency"], expectedLatency (rate)) << rate << " Hz, block " << block;
        }
}

TEST (AudioPath, DrySignalIsTheInputDelayedByExactlyTheLatency)
{
    struct Case { double rate; int block; int channels; };
    for (auto c : { Case { 44100.0, 1, 2 }, Case { 44100.0, 64, 1 }, Case { 44100.0, 1000, 2 },
                    Case { 48000.0, 4096, 2 }, Case { 96000.0, 16384, 2 }, Case { 44100.0, 65536, 2 },
                    Case { 11025.0, 512, 1 }, Case { 192000.0, 512, 2 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block));
        TempFolder temp;
        // 0.6 s of frames plus 70000 runs well past each latency, e.g. 96000 Hz gives 57600 +
        // 70000 = 127600 frames against 15360.
        const auto in = noise (c.rate, (int) (c.rate * 0.6) + 70000, c.channels, 11);
        // DryWet=0 makes the output the dry signal, which must match the input delayed by the
        // latency.
        const auto r = render (temp, in, { "--block-size=" + juce::String (c.block), "--param=DryWet=0" });
        ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
        const int latency = (int) r.run.json["latency"];
        // 11025 and 192000 Hz have no expected latency; for them only the delayed copy at the
        // reported latency is checked.
        if (expectedLatency (c.rate) > 0)
            EXPECT_EQ (latency, expectedLatency (c.rate));
        EXPECT_TRUE (isDelayedCopy (in, r.out, latency));
    }
}

TEST (AudioPath, TheVst2ModuleReportsAndKeepsTheSameLatency)
{
    TempFolder temp;
    const auto in = noise (48000.0, 60000, 2, 9);
    const auto r = render (temp, in, { "--block-size=480", "--param=DryWet=0" }, vst2ModulePath());
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    // The same 8192 that the VST3 module reports at 48000 Hz.
    EXPECT_EQ ((int) r.run.json["latency"], 8192);
    EXPECT_TRUE (isDelayedCopy (in, r.out, 8192));
}

TEST (AudioPath, BypassGivesTheSameDelayedInput)
{
    for (int block : { 1, 480, 65536 })
    {
        TempFolder temp;
        const auto in = noise (44100.0, 90000, 2, 5);
        // No DryWet setting here: with --bypass the output must still be the input delayed by 7680
        // frames at 44100 Hz, so bypass keeps the latency.
        const auto r = render (temp, in, { "--block-size=" + juce::String (block), "--bypass" });
        ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ ((int) r.run.json["latency"], 7680);
        EXPECT_TRUE (isDelayedCopy (in, r.out, 7680)) << "block " << block;
    }
}

TEST (AudioPath, DetunedTonesAreCorrectedOntoTheScale)
{
    // The initial scales are C major in and out; A and D are on the scale.
    struct Case { double inHz; double targetHz; const char* transpose; };
    // Each input sits 20 to 30 cents off a scale note, well outside the 3-cent tolerance below, so
    // passing needs the correction. The third case also needs Transpose=2 to move the result from
    // 440 Hz to 493.883 Hz.
    for (auto c : { Case { 440.0 * std::pow (2.0, 30.0 / 1200.0), 440.0, "0" },
                    Case { 293.665 * std::pow (2.0, -25.0 / 1200.0), 293.665, "0" },
                    Case { 440.0 * std::pow (2.0, 20.0 / 1200.0), 493.883, "2" } })
    {
        SCOPED_TRACE (c.inHz);
        TempFolder temp;
        const auto in = tone (44100.0, 3.0, c.inHz);
        const auto r = render (temp, in, { "--param=PitchCorrect=100", "--param=Transpose=" + juce::String (c.transpose) });
        ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
        // Only the third second, frames 88200 to 132300, is measured, well after the 7680-frame
        // latency.
        const double hz = measureFrequency (r.out.channels[0], 44100.0, 44100 * 2, 44100 * 3);
        EXPECT_NEAR (cents (hz, c.targetHz), 0.0, 3.0) << hz << " Hz";
    }
}

TEST (AudioPath, HeldMidiNoteMovesTheMappingOneBlockLaterAndReleaseRestoresIt)
{
    // The host sees the map points move through the plug-in's state (the
    // framework's VST3 host keeps values the plug-in sends from its audio
    // thread to itself); the parameters themselves are followed in process.
    TempFolder temp;
    const auto in = tone (44100.0, 2.0, 220.0, 2);
    // E held from 0.5 s to 1.5 s; blocks of 512 frames.
    const auto r = render (temp, in, { "--block-size=512", "--notes=E4:0.5:1.5", "--trace-state=MapPoint" });
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;

    // Integer division gives 22050 / 512 = 43 and 66150 / 512 = 129, the blocks holding the
    // note-on at 0.5 s and the note-off at 1.5 s. Changes must therefore appear in blocks 44 and
    // 130.
    const int onBlock = 22050 / 512, offBlock = 66150 / 512;
    int moved = 0, restored = 0;
    for (const auto& change : *r.run.json["stateChanges"].getArray())
    {
        const auto tag = change["tag"].toString();
        ASSERT_TRUE (tag.substring (8).containsOnly ("0123456789")) << tag;   // targets only, activity unchanged
        const int degree = tag.substring (8).getIntValue();
        const int block = (int) change["block"];
        const int target = change["value"].toString().getIntValue();
        // Any change outside block 44 is counted as a restore and must come in block 130.
        if (block == onBlock + 1)
        {
            EXPECT_EQ (target, 4) << tag;   // every degree pulled to the held E
            ++moved;
        }
        else
        {
            EXPECT_EQ (block, offBlock + 1) << tag;
            EXPECT_EQ (target, degree) << tag;   // the mapping from before
            ++restored;
        }
    }
    EXPECT_EQ (moved, 11);   // degree 4 already pointed at E
    EXPECT_EQ (restored, 11);
}

TEST (AudioPath, MidiPassesThroughUnchanged)
{
    TempFolder temp;
    const auto in = tone (44100.0, 1.0, 330.0, 2);
    const auto r = render (temp, in, { "--block-size=300", "--notes=C4:0.1:0.3,G4:0.2:0.9", "--print-midi" });
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    const auto& events = *r.run.json["midiOut"].getArray();
    ASSERT_EQ (events.size(), 4);
    struct Expected { int sample, status, note; };
    // 4410, 8820, 13230 and 39690 are 0.1, 0.2, 0.3 and 0.9 s at 44100 Hz. 0x90 is note-on, 0x80
    // note-off, and 60 and 67 are C4 and G4. With 300-frame blocks the first event falls 210
    // frames into block 14, so sample offsets within a block must survive.
    const Expected expected[] = { { 4410, 0x90, 60 }, { 8820, 0x90, 67 }, { 13230, 0x80, 60 }, { 39690, 0x80, 67 } };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ ((int) events[i]["sample"], expected[i].sample);
        EXPECT_EQ ((int) events[i]["bytes"][0], expected[i].status);
        EXPECT_EQ ((int) events[i]["bytes"][1], expected[i].note);
    }
}

TEST (AudioPath, RatesBelowTheEnginesMinimumGiveSilence)
{
    TempFolder temp;
    const auto in = tone (8000.0, 1.0, 440.0, 2);
    const auto r = render (temp, in, { "--block-size=256", "--notes=C4:0.1:0.3", "--print-midi" });
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    // Each output sample must be exactly 0.0, not merely quiet.
    for (const auto& ch : r.out.channels)
        for (float v : ch)
            ASSERT_EQ (v, 0.0f);
    // The two events are the note-on and note-off of C4.
    EXPECT_EQ ((int) r.run.json["midiOutEvents"], 2);   // MIDI still passes
}

TEST (AudioPath, RandomAutomationOfEveryParameterStaysFiniteAndNormal)
{
    TempFolder temp;
    // Sixty seconds of noise scaled by 0.2 plus a 261 Hz tone, peaking at 0.2 * 0.5 + 0.4 = 0.5.
    auto in = noise (44100.0, 44100 * 60, 2, 3);
    const auto t = tone (44100.0, 60.0, 261.0, 2);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < in.channels[c].size(); ++i)
            in.channels[c][i] = 0.2f * in.channels[c][i] + t.channels[c][i];
    const auto r = render (temp, in, { "--block-size=512", "--automate=20261214" });
    ASSERT_EQ (r.run.exitCode, 0) << r.run.output;
    // Both checks read the host's report: finite over the whole output and a denormal count of
    // zero.
    EXPECT_TRUE ((bool) r.run.json["finite"]);
    EXPECT_EQ ((int) r.run.json["denormals"], 0);
}
