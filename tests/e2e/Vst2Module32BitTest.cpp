// The 32-bit VST2 module (its own build tree): an i386 module with the VST2
// entry points and, in the 32-bit console host, against the 64-bit VST2
// module in the 64-bit host: the same identity, parameters and latency, the
// same state chunk read by either, rendered tones at the same pitch, and the
// same parameter values and signal under random automation, a burst of MIDI
// passed on without an allocation in the callback, and its editor
// over a settings file that once crashed the framework. Compiled when the
// scripts name the 32-bit tree. The 32-bit host runs through the launcher
// (scripts/run-i386.sh): directly where the kernel runs 32-bit programs,
// emulated otherwise; where it can run neither way, the launcher says why
// and every test here fails with its words.
#include "support/HostRunner.h"
#include "support/MidiBurst.h"
#include "support/MidiPlan.h"
#include "support/TemporaryHome.h"
#include "support/ToneMeasurement.h"

#include "model/settings/SettingsFile.h"
#include "model/settings/SettingsFileMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#if defined(MELVANE_HOST32_PATH) && defined(MELVANE_VST2_32_PATH) && defined(MELVANE_I386_LAUNCHER)

using namespace testsupport;

namespace
{
struct Build
{
    const char* label;
    juce::StringArray host;   // the command that starts the host
    juce::String (*module)();
};

const Build k64 { "64-bit", { MELVANE_HOST_PATH }, &vst2ModulePath };
const Build k32 { "32-bit", { MELVANE_I386_LAUNCHER, MELVANE_HOST32_PATH }, [] { return juce::String (MELVANE_VST2_32_PATH); } };

ToolResult run (const Build& build, const juce::String& command, juce::StringArray arguments)
{
    arguments.insert (0, build.module());
    arguments.insert (0, command);
    for (int i = build.host.size(); --i >= 0;)
        arguments.insert (0, build.host[i]);
    return runTool (arguments);
}


struct Rendered
{
    ToolResult run;
    Audio out;
};

// Renders in through both builds with the same options; index 0 is the
// 64-bit build.
void renderBoth (const Audio& in, const juce::StringArray& options, Rendered (&rendered)[2])
{
    TempFolder temp;
    ASSERT_TRUE (writeWav (temp.file ("in.wav"), in));
    for (int b = 0; b < 2; ++b)
    {
        const Build& build = b == 0 ? k64 : k32;
        juce::StringArray arguments { temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName() };
        arguments.addArray (options);
        rendered[b].run = run (build, "render", arguments);
        ASSERT_EQ (rendered[b].run.exitCode, 0) << build.label << "\n" << rendered[b].run.output;
        EXPECT_TRUE ((bool) rendered[b].run.json["finite"]) << build.label;
        rendered[b].out = readWav (temp.file ("out.wav"));
        ASSERT_EQ (rendered[b].out.channels.size(), in.channels.size()) << build.label;
        ASSERT_EQ (rendered[b].out.frames(), in.frames()) << build.label;
    }
}

// The two outputs agree all but for rounding: their difference is at least
// 60 dB below the signal on every channel.
void expectSameSignal (const Rendered (&rendered)[2])
{
    for (size_t ch = 0; ch < rendered[0].out.channels.size(); ++ch)
    {
        const auto& wide = rendered[0].out.channels[ch];
        const auto& narrow = rendered[1].out.channels[ch];
        double error = 0.0, energy = 0.0;
        for (size_t i = 0; i < wide.size(); ++i)
        {
            error += ((double) narrow[i] - wide[i]) * ((double) narrow[i] - wide[i]);
            energy += (double) wide[i] * wide[i];
        }
        EXPECT_GT (energy, 0.0) << "channel " << ch;
        EXPECT_LE (error, 1e-6 * energy) << "channel " << ch;
    }
}
} // namespace

TEST (Vst2Module32Bit, IsA32BitX86ModuleWithBothEntryPoints)
{
    // ELF identification: class 1 (32-bit), little-endian, machine 3 (i386).
    juce::MemoryBlock header;
    ASSERT_TRUE (juce::File (MELVANE_VST2_32_PATH).loadFileAsData (header)) << MELVANE_VST2_32_PATH;
    ASSERT_GT (header.getSize(), 20u);
    const auto* bytes = static_cast<const unsigned char*> (header.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes + 1, 3), "ELF");
    EXPECT_EQ (bytes[4], 1);
    EXPECT_EQ (bytes[5], 1);
    EXPECT_EQ (bytes[18] | (bytes[19] << 8), 3);

    // Hosts look for VSTPluginMain, older ones for main.
    const auto symbols = runTool ({ "nm", "-D", "--defined-only", MELVANE_VST2_32_PATH });
    ASSERT_EQ (symbols.exitCode, 0) << symbols.output;
    auto names = juce::StringArray::fromLines (symbols.output);
    for (auto& line : names)
        line = line.fromLastOccurrenceOf (" ", false, false);
    for (const char* entry : { "VSTPluginMain", "main" })
        EXPECT_TRUE (names.contains (entry)) << entry;
}

// The module and the 32-bit host are built with 64-bit file offsets, inode
// numbers and times: they call none of the C library's 32-bit forms (stat,
// readdir, statfs, time, fseek, gmtime_r...), which fail on large inode
// numbers, large files and dates after 2038. A 32-bit form is a function the
// library also offers as its 64-bit counterpart: under its name with "64"
// at its end or before one of its "_" parts, or "_time64" at its end, with
// or without a leading "__" (stat64, __stat64_time64, __time64,
// readdir64_r, __gmtime64_r, fts64_open, __open64_2), and fseek and ftell,
// whose 64-bit forms are fseeko64 and ftello64.
TEST (Vst2Module32Bit, CallsOnlyTheLargeFileAndTimeFormsOfTheCLibrary)
{
    const auto definedBy = [] (const juce::String& library)
    {
        const auto listed = runTool ({ "nm", "-D", "--defined-only", library });
        juce::StringArray names;
        for (const auto& line : juce::StringArray::fromLines (listed.output))
            names.add (line.fromLastOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("@", false, false));
        names.removeEmptyStrings();
        return names;
    };
    const auto libc = definedBy ("/lib/i386-linux-gnu/libc.so.6");
    ASSERT_TRUE (libc.contains ("__stat64_time64")) << "the 32-bit C library with its 64-bit time forms";
    // Its names with "64" in them, less the _Float64 functions (strtof64,
    // strfromf64, wcstof64_l...), which are no wider forms of strtof and
    // strfromf. (lockf64 is the wider form of lockf.)
    juce::StringArray wide;
    for (const auto& name : libc)
        if (name.contains ("64") && ! name.contains ("tof64") && ! name.contains ("fromf64"))
            wide.add (name);

    // The 64-bit form of a name that the library has, or an empty string.
    const auto widerForm = [&wide] (const juce::String& name) -> juce::String
    {
        if (name == "fseek" || name == "ftell")
            return wide.contains (name + "o64") ? name + "o64" : juce::String();
        const auto bare = name.trimCharactersAtStart ("_");
        juce::StringArray stems { bare + "64", bare + "_time64", bare + "64_time64" };
        for (int i = bare.indexOfChar ('_'); i > 0; i = bare.indexOfChar (i + 1, '_'))
            stems.add (bare.substring (0, i) + "64" + bare.substring (i));
        if (bare.endsWith ("64"))   // a large-file form with a 32-bit time (aio_suspend64)
            stems.add (bare.dropLastCharacters (2) + "_time64");
        if (bare.endsWith ("v2"))   // preadv2, pwritev2
            stems.add (bare.dropLastCharacters (2) + "64v2");
        for (const auto& stem : stems)
            for (const auto& form : { stem, "__" + stem })
                if (form != name && wide.contains (form))
                    return form;
        return {};
    };
    // The rule knows the 32-bit forms of every kind (stat64 is a large-file
    // form with a 32-bit time), and takes no 64-bit form or unrelated
    // function for one.
    for (const char* narrow : { "stat", "readdir", "time", "fseek", "ftell", "fseeko", "gmtime_r", "localtime_r",
                                "ctime_r", "readdir_r", "fts_open", "pthread_cond_timedwait", "sem_clockwait",
                                "stat64", "aio_suspend64", "__open_2", "lockf" })
        EXPECT_NE (widerForm (narrow), "") << narrow;
    for (const char* fine : { "readdir64", "__stat64_time64", "fseeko64", "ftello64", "__gmtime64_r", "readdir64_r",
                              "__pthread_cond_timedwait64", "strtof", "memcpy", "pthread_mutex_lock" })
        EXPECT_EQ (widerForm (fine), "") << fine;

    for (const juce::String binary : { juce::String (MELVANE_VST2_32_PATH), juce::String (MELVANE_HOST32_PATH) })
    {
        SCOPED_TRACE (binary.toStdString());
        const auto imported = runTool ({ "nm", "-D", "--undefined-only", binary });
        ASSERT_EQ (imported.exitCode, 0) << imported.output;
        juce::StringArray narrow;
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (imported.output))
        {
            const auto name = line.fromLastOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("@", false, false);
            if (name.isEmpty())
                continue;
            ++count;
            if (const auto form = widerForm (name); form.isNotEmpty())
                narrow.add (name + " (" + form + ")");
        }
        EXPECT_GT (count, 100) << "the imports were listed";
        EXPECT_TRUE (narrow.isEmpty()) << "32-bit forms called: " << narrow.joinIntoString (", ");
    }
}

TEST (Vst2Module32Bit, ReportsTheSameIdentityParametersAndLatency)
{
    struct Case { double rate; int block; int channels; };
    for (auto c : { Case { 44100.0, 512, 2 }, Case { 48000.0, 1, 1 }, Case { 96000.0, 4096, 2 }, Case { 22050.0, 100, 2 } })
    {
        const juce::StringArray options { "--sample-rate=" + juce::String (c.rate), "--block-size=" + juce::String (c.block),
                                          "--channels=" + juce::String (c.channels) };
        SCOPED_TRACE (options.joinIntoString (" "));
        const auto wide = run (k64, "info", options);
        const auto narrow = run (k32, "info", options);
        ASSERT_EQ (wide.exitCode, 0) << wide.output;
        ASSERT_EQ (narrow.exitCode, 0) << narrow.output;
        EXPECT_GT ((int) narrow.json["latency"], 0);
        EXPECT_GT (narrow.json["parameters"].size(), 0);
        // Everything the host sees, parameter texts and latency included.
        EXPECT_EQ (juce::JSON::toString (narrow.json, true), juce::JSON::toString (wide.json, true));
    }
}

TEST (Vst2Module32Bit, StateChunksAreTheSameBytesAndLoadAcross)
{
    TempFolder temp;
    const juce::StringArray settings { "--param=PitchCorrect=37", "--param=Transpose=-5", "--param=DryWet=80" };
    auto saved = [&] (const Build& b, const juce::String& name, juce::StringArray options) {
        options.add ("--save-chunk=" + temp.file (name).getFullPathName());
        const auto r = run (b, "state", options);
        EXPECT_EQ (r.exitCode, 0) << b.label << "\n" << r.output;
        juce::MemoryBlock bytes;
        temp.file (name).loadFileAsData (bytes);
        return bytes;
    };
    const auto wide = saved (k64, "64.chunk", settings);
    const auto narrow = saved (k32, "32.chunk", settings);
    ASSERT_GT (wide.getSize(), 0u);
    EXPECT_EQ (narrow, wide);

    // A chunk saved by one architecture and restored by the other comes back
    // unchanged.
    for (const auto& [from, to] : { std::pair { "64.chunk", &k32 }, std::pair { "32.chunk", &k64 } })
    {
        SCOPED_TRACE (juce::String (from) + " into the " + to->label + " module");
        EXPECT_EQ (saved (*to, juce::String ("again-") + from, { "--load-chunk=" + temp.file (from).getFullPathName() }),
                   wide);
    }
}

// The 32-bit module builds the framework's XML writer on its own: its editor
// opens over a settings file whose presets value has text beside a long
// preset, and the file is left as it was.
TEST (Vst2Module32Bit, OpensItsEditorOverASettingsFileWithTextBesideAPreset)
{
    TemporaryHome home;
    const auto file = vantrel::melvane::getSettingsOptions (true).getDefaultFile();
    const auto xml = testsupport::settingsfiles::textBesideAPreset();
    const juce::MemoryBlock data (xml.data(), xml.size());
    ASSERT_TRUE (testsupport::settingsfiles::write (file, data));

    TempFolder temp;
    const auto result = run (k32, "editor", { temp.file ("editor.png").getFullPathName(), "--view=3", "--window-at=40,500" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == data) << "never overwritten";
}

TEST (Vst2Module32Bit, RendersTonesAtTheSamePitchWithTheSameLatency)
{
    struct Case
    {
        double rate;
        double hz;
        bool harmonics;
        int channels;
        int block;
        juce::StringArray params;
        double targetHz;
    };
    // The engine tool's tone (A of three harmonics mapped a semitone up, in
    // stereo and mono), detuned tones corrected onto the scale, a transposed
    // sine, and a tone at a high rate with large blocks.
    const Case cases[] = {
        { 44100.0, 440.0, true, 2, 512, { "--normalised", "--param=MapPoint9=0.9090909" }, 466.1638 },
        { 44100.0, 440.0, true, 1, 512, { "--normalised", "--param=MapPoint9=0.9090909" }, 466.1638 },
        { 44100.0, 440.0 * std::pow (2.0, 30.0 / 1200.0), true, 2, 512, { "--param=PitchCorrect=100" }, 440.0 },
        { 48000.0, 293.665 * std::pow (2.0, -25.0 / 1200.0), true, 1, 480, { "--param=PitchCorrect=100" }, 293.665 },
        { 44100.0, 440.0 * std::pow (2.0, 20.0 / 1200.0), false, 2, 1000, { "--param=PitchCorrect=100", "--param=Transpose=2" }, 493.883 },
        { 96000.0, 440.0, true, 2, 4096, { "--param=PitchCorrect=100" }, 440.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz at " + juce::String (c.rate) + " Hz " + c.params.joinIntoString (" "));
        juce::StringArray options { "--block-size=" + juce::String (c.block) };
        options.addArray (c.params);
        Rendered r[2];
        renderBoth (makeTone (c.rate, c.hz, (int) (3.0 * c.rate), c.channels, c.harmonics), options, r);
        if (HasFatalFailure())
            return;
        EXPECT_EQ ((int) r[1].run.json["latency"], (int) r[0].run.json["latency"]);
        const int n = (int) c.rate;
        const int from = r[0].out.frames() - n - 16;
        const double wideHz = measureFrequency (r[0].out.channels[0], from, n, c.rate, c.targetHz, 0.02, 0.0002);
        const double narrowHz = measureFrequency (r[1].out.channels[0], from, n, c.rate, c.targetHz, 0.02, 0.0002);
        // The tone came out moved to about its target (the precision of the
        // correction itself is the audio-path tests' business) ...
        EXPECT_NEAR (cents (wideHz, c.targetHz), 0.0, 25.0) << wideHz << " Hz";
        // ... and both builds agree on its pitch and, all but for rounding,
        // on the whole signal.
        EXPECT_NEAR (cents (narrowHz, wideHz), 0.0, 0.1) << narrowHz << " Hz against " << wideHz << " Hz";
        expectSameSignal (r);
    }
}

TEST (Vst2Module32Bit, HostAutomationInsideTheCallbackTakesOnlyTheClientsLock)
{
    // Both trees carry the same fix of the framework's VST2 client: the
    // host's setParameter on the audio thread, right before each process
    // call, takes no lock, so each callback takes only the client's own.
    Rendered r[2];
    renderBoth (makeTone (44100.0, 220.0, 3 * 44100, 2, true),
                { "--block-size=256", "--automate=29", "--automate-in-callback", "--count-realtime=100" }, r);
    if (HasFatalFailure())
        return;
    for (int b = 0; b < 2; ++b)
    {
        SCOPED_TRACE (b == 0 ? k64.label : k32.label);
        const auto& counts = r[b].run.json["realtime"];
        ASSERT_TRUE ((bool) counts["available"]) << r[b].run.output;
        const auto blocks = (juce::int64) counts["blocks"];
        EXPECT_GT (blocks, 400);
        EXPECT_EQ ((juce::int64) counts["allocations"], 0);
        EXPECT_EQ ((juce::int64) counts["releases"], 0);
        EXPECT_EQ ((juce::int64) counts["locks"], blocks);
    }
}

TEST (Vst2Module32Bit, ABurstOfMidiInTheFirstBlockAllocatesNothingAndIsPassedOnTheSame)
{
    // Both trees carry the same fix of the framework's VST2 client: its MIDI
    // buffer and the list it passes events on in are reserved in resume(),
    // so a burst of a thousand controllers, a note and a system-exclusive
    // message in the first block allocates nothing inside the callback, and
    // both builds pass every event on.
    TempFolder temp;
    ASSERT_TRUE (writeMidiBurst (temp.file ("burst.mid"), 1000, 300));
    Rendered r[2];
    renderBoth (makeTone (44100.0, 220.0, 44100 / 4, 2, true),
                { "--block-size=512", "--count-realtime=0", "--midi=" + temp.file ("burst.mid").getFullPathName() }, r);
    if (HasFatalFailure())
        return;
    for (int b = 0; b < 2; ++b)
    {
        SCOPED_TRACE (b == 0 ? k64.label : k32.label);
        const auto& counts = r[b].run.json["realtime"];
        ASSERT_TRUE ((bool) counts["available"]) << r[b].run.output;
        const auto blocks = (juce::int64) counts["blocks"];
        EXPECT_GT (blocks, 15);
        EXPECT_EQ ((juce::int64) counts["allocations"], 0);
        EXPECT_EQ ((juce::int64) counts["releases"], 0);
        EXPECT_EQ ((juce::int64) counts["locks"], blocks);
        // The note on, the system-exclusive message and the controllers (the
        // note ends after the render).
        EXPECT_EQ ((int) r[b].run.json["midiOutEvents"], 1002);
    }
}

TEST (Vst2Module32Bit, AnyBlockFromABareHostPassesTheReleaseLikeThe64BitModule)
{
    // Through the test host's bare host (`burst`), which hands the module a
    // whole block of any size: a note held, then a system-exclusive message
    // around the largest the MIDI buffer stores (65,529 bytes with F0 and
    // F7) or a burst larger than the room reserved (10,272 short messages,
    // one kept for a stop while the note is held), then the note's release. The 32-bit module never hangs or crashes,
    // allocates nothing, passes on what the 64-bit one does, the release
    // among it, and answers a host's text query without changing a
    // parameter.
    struct Case
    {
        int sysEx;
        int events;
    };
    const Case cases[] = { { 65529, 1 }, { 65530, 1 }, { 65531, 1 }, { 65540, 1 },
                           { 70000, 1 }, { 90000, 1 }, { 1000000, 1 },
                           { 0, 10272 }, { 0, 20000 }, { 0, 100000 } };
    for (const auto& c : cases)
    {
        ToolResult r[2];
        for (int b = 0; b < 2; ++b)
        {
            const Build& build = b == 0 ? k64 : k32;
            SCOPED_TRACE (juce::String (build.label) + ": system exclusive of " + juce::String (c.sysEx)
                          + " bytes, " + juce::String (c.events) + " events");
            r[b] = run (build, "burst", { "--events=" + juce::String (c.events), "--sysex=" + juce::String (c.sysEx),
                                          "--count-realtime", "--text-query" });
            ASSERT_EQ (r[b].exitCode, 0) << r[b].output;
            EXPECT_TRUE ((bool) r[b].json["noteOffOut"]);
            EXPECT_EQ ((juce::int64) r[b].json["realtime"]["allocations"], 0);
            EXPECT_EQ ((juce::int64) r[b].json["realtime"]["releases"], 0);
            EXPECT_EQ (r[b].json["textQuery"]["changed"].size(), 0);
            EXPECT_EQ ((int) r[b].json["eventsOut"][1], std::min (10272 - 1, (c.sysEx <= 65529 ? 1 : 0) + c.events + 1));
        }
        EXPECT_EQ (juce::JSON::toString (r[1].json["eventsOut"]), juce::JSON::toString (r[0].json["eventsOut"]));
        EXPECT_EQ (juce::JSON::toString (r[1].json["sysExOut"]), juce::JSON::toString (r[0].json["sysExOut"]));
    }
}

TEST (Vst2Module32Bit, WhatTheRoomDropsReleasesOrBlocksNoOtherNoteLikeThe64BitModule)
{
    // Through the bare host with a plan of its own: C#4 held, a 6,000-note
    // chord with C#5 last (dropped past the room) and its note-offs (C#5's
    // dropped too); 20,000 notes never released, a stop, a suspend and a new
    // note (taken); a note-off with a status byte for its key before a
    // burst with C#4's release last (passed); 2,000 events out of time
    // order and system exclusive with an F7 inside (passed as it came).
    // The 32-bit module passes on exactly what the 64-bit one does.
    MidiPlan plan;
    plan.add (0, 0, { 0x90, 61, 100 });
    for (int status : { 0x90, 0x80 })
        for (int i = 0; i < 5999; ++i)
            plan.add (status == 0x90 ? 1 : 2, i / 12, { (juce::uint8) (status | (i / 12 % 16)), (juce::uint8) (i % 12 == 1 ? 0 : i % 12), 100 });
    plan.add (1, 511, { 0x90, 73, 100 });
    plan.add (2, 511, { 0x80, 73, 0 });
    plan.add (3, 0, { 0x80, 61, 0 });
    for (int i = 0; i < 20000; ++i)
        plan.add (4 + i / 1000, i % 1000 / 2, { (juce::uint8) (0x90 | (i % 15)), (juce::uint8) (i / 15 % 128), 100 });
    plan.add (24, 0, { 0xfc });
    plan.resume (25);
    plan.add (25, 0, { 0x90, 61, 100 });
    plan.add (26, 0, { 0x80, 0xbd, 0 });
    for (int i = 0; i < 12000; ++i)
        plan.add (27, i / 24, { 0xa0, (juce::uint8) (i % 128), 1 });
    plan.add (27, 511, { 0x80, 61, 0 });
    std::mt19937 random (3);
    for (int i = 0; i < 2000; ++i)
        plan.add (28, (int) (random() % 512), { 0xa0, (juce::uint8) (i % 128), 2 });
    MidiBytes sysEx (1000, 0x11);
    sysEx.front() = 0xf0;
    sysEx[500] = 0xf7;
    sysEx.back() = 0xf7;
    plan.add (29, 7, sysEx);

    TempFolder temp;
    ASSERT_TRUE (plan.write (temp.file ("plan.txt")));
    ToolResult r[2];
    for (int b = 0; b < 2; ++b)
    {
        const Build& build = b == 0 ? k64 : k32;
        SCOPED_TRACE (build.label);
        r[b] = run (build, "burst", { "--plan=" + temp.file ("plan.txt").getFullPathName(), "--count-realtime" });
        ASSERT_EQ (r[b].exitCode, 0) << r[b].output;
        EXPECT_EQ ((juce::int64) r[b].json["realtime"]["allocations"], 0);
        EXPECT_EQ ((juce::int64) r[b].json["realtime"]["releases"], 0);
        const auto out = midiOutOf (r[b].json);
        EXPECT_EQ (countOut (out, 1, { 0x90, 73 }), 0);
        EXPECT_EQ (countOut (out, 2, { 0x80, 73 }), 0);
        EXPECT_EQ (countOut (out, 3, { 0x80, 61 }), 1);
        EXPECT_EQ (countOut (out, 25, { 0x90, 61 }), 1);
        EXPECT_EQ (countOut (out, 27, { 0x80, 61 }), 1);
        int last = 0;
        for (const auto& e : out)
            if (e.block == 28)
            {
                EXPECT_GE (e.frame, last);
                last = e.frame;
            }
        EXPECT_EQ (countOut (out, 28, { 0xa0 }), 2000);
        EXPECT_EQ (countOut (out, 29, sysEx), 1);
    }
    EXPECT_EQ (juce::JSON::toString (r[1].json["out"]), juce::JSON::toString (r[0].json["out"]));
}

TEST (Vst2Module32Bit, RandomAutomationGivesTheSameParameterValuesAndSignal)
{
    // Noise over a tone, every parameter set to random values before each
    // block from the same start value in both hosts.
    Audio in = makeTone (44100.0, 220.0, (int) (10.0 * 44100.0), 2, true);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    for (auto& channel : in.channels)
        for (auto& v : channel)
            v += noise (rng);
    Rendered r[2];
    renderBoth (in, { "--block-size=512", "--automate=20261214", "--trace-params" }, r);
    if (HasFatalFailure())
        return;
    EXPECT_EQ ((int) r[1].run.json["denormals"], 0);
    EXPECT_GT (r[0].run.json["paramChanges"].size(), 0);
    EXPECT_EQ (juce::JSON::toString (r[1].run.json["paramChanges"], true),
               juce::JSON::toString (r[0].run.json["paramChanges"], true));
    expectSameSignal (r);
}

#endif
