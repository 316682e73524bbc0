// Dense MIDI through the real modules in the console host: inside the audio
// callback neither module allocates, releases or takes a blocking lock but
// the framework client's own callback lock, when a block carries a burst of
// controller messages and a note, when the host sets every parameter of the
// VST3 module in one block (its 2,080 hidden MIDI-controller parameters
// among them), and when a burst is larger than the room the clients reserve
// before processing (what does not fit is dropped, not allocated for); and
// what fits is still passed on to the host, system-exclusive messages
// among it.
//
// Faults these tests catch (each was seen with the framework's clients as
// they come):
//  - the VST3 client's MIDI buffer, reserved for about 340 short messages,
//    grew inside process() (a thousand controllers: 3 allocations; every
//    controller parameter set at once: 6);
//  - the VST2 client's incoming MIDI buffer grew the same way inside the
//    callback, and its list of events passed on to the host grew one event
//    at a time past its 512 (a thousand controllers: 484 allocations);
//  - a system-exclusive message: the VST3 client built a message of it on
//    the heap, and the VST2 client's list copied it into an allocation of
//    its own to pass it on;
//  - a system-exclusive message of 65,530 bytes or more (framed, as the
//    buffer stores it) wrapped the 16-bit size the framework's MIDI buffer
//    keeps of each event: the next event's insertion looped for ever, one
//    byte more crashed the host;
//  - past the reserved room every later event of the block was dropped in
//    arrival order: the release of a note held before a burst was lost and
//    the note stayed held (10,272 events and more, VST2 from about 11,400:
//    it counted 4 bytes for a 3-byte message);
//  - a note-on dropped past the room had its note-off passed, which let go
//    of a held note of its pitch class; after a stop or an all-notes-off
//    of another channel that ended notes never released, the room went on
//    keeping room for them and dropped every later note-on, through a
//    suspend; a note-off with a status byte for its key counted as a
//    release the plug-in ignores, so the real one was dropped in a burst;
//  - a system-exclusive message was cut at an F7 inside it, and one a VST3
//    host framed itself came back without its F7; one of 70,000 or 90,000
//    bytes would overflow the VST3 client's copy where its bound is lost;
//  - the held notes counted note-offs per pitch class: after an
//    all-notes-off or a stop, the note-off of a key it had ended let go of
//    a key of its pitch class struck since (the room, which forgets its
//    drops at a channel's all-notes-off, passed such a note-off too);
//  - the VST2 client passed system exclusive of 4 bytes or fewer on as a
//    short event (F0 F7 came back as f0 f7 64 00), and a short message's
//    unused bytes kept an earlier event's; it answered effKeysRequired 1,
//    "needs no keys", for an editor with fields to type in.
// The framework's VST3 host hands a block at most 2,048 events and its MIDI
// buffer holds no event of 65,530 bytes: those cases go through the test
// host's bare host (`burst`), which hands either module the whole block.
#include "support/HostRunner.h"
#include "support/MidiBurst.h"
#include "support/MidiPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace testsupport;

namespace
{
// Room the clients reserve before processing: one change of every
// MIDI-controller parameter (16 channels of 130) and 8,192 events more.
constexpr int reservedEvents = 16 * 130 + 8192;

Audio tone (double rate, double seconds)
{
    Audio a;
    a.sampleRate = rate;
    const int frames = (int) (seconds * rate);
    a.channels.assign (2, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) (0.2 * std::sin (2.0 * M_PI * 220.0 * i / rate));
        for (auto& ch : a.channels)
            ch[(size_t) i] = v;
    }
    return a;
}

ToolResult render (const TempFolder& temp, const juce::String& module, const juce::StringArray& options)
{
    juce::StringArray args { "render", module, temp.file ("in.wav").getFullPathName(),
                             temp.file ("out.wav").getFullPathName(),
                             "--block-size=512", "--count-realtime=0" };
    args.addArray (options);
    return runHost (args);
}

void expectNothingButTheClientsLock (const ToolResult& r)
{
    const auto& counts = r.json["realtime"];
    ASSERT_TRUE ((bool) counts["available"]) << r.output;
    const auto blocks = (juce::int64) counts["blocks"];
    EXPECT_GT (blocks, 80);
    EXPECT_EQ ((juce::int64) counts["allocations"], 0);
    EXPECT_EQ ((juce::int64) counts["releases"], 0);
    // The framework's client holds its callback lock around every process
    // call; nothing else may lock.
    EXPECT_EQ ((juce::int64) counts["locks"], blocks);
}
} // namespace

TEST (MidiBurstRealtime, ABurstInTheFirstBlockAllocatesNothingAndWhatFitsIsPassedOn)
{
    // Every event of a burst the reserved room holds is passed on (the
    // plug-in passes its MIDI through), a system-exclusive message too, with
    // its very bytes, and a larger burst is cut to what fits. A VST3 host
    // turns controllers into parameter changes, the last of each controller
    // counting, and hands a block at most 2,048 events (its own limit,
    // counted before it turns them), so through the VST3 module a burst of
    // thousands arrives as fewer events.
    struct Case
    {
        const char* name;
        int controllers;
        int sysExSize;
        int vst2Out;   // events passed on through the VST2 module (-1: the reserved room, less what it keeps)
        int vst3Out;   // and through the VST3 module
    };
    const Case cases[] = {
        { "299 controllers", 299, 0, 301, 301 },
        { "1,000 controllers", 1000, 0, 1002, 1002 },
        { "1,000 controllers and 300 bytes of system exclusive", 1000, 300, 1003, 1003 },
        // Framed, 65,529 bytes: the most one event of a MIDI buffer stores;
        // one byte more wrapped its 16-bit size (the host's own buffer hung),
        // and the host drops it.
        { "1,000 controllers and the largest system exclusive", 1000, 65527, 1003, 1003 },
        { "1,000 controllers and too large a system exclusive", 1000, 65528, 1002, 1002 },
        { "8,192 controllers", 8192, 0, 8194, 1920 + 1 + 1 },
        { "12,000 controllers, more than the room reserved", 12000, 0, -1, 1920 + 1 + 1 },
    };
    TempFolder temp;
    ASSERT_TRUE (writeWav (temp.file ("in.wav"), tone (44100.0, 1.5)));
    for (const auto& c : cases)
    {
        ASSERT_TRUE (writeMidiBurst (temp.file ("burst.mid"), c.controllers, c.sysExSize));
        for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
        {
            SCOPED_TRACE (module + ": " + c.name);
            juce::StringArray options { "--midi=" + temp.file ("burst.mid").getFullPathName() };
            if (c.sysExSize > 0)
                options.add ("--print-midi");
            const auto r = render (temp, module, options);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            EXPECT_TRUE ((bool) r.json["finite"]);
            expectNothingButTheClientsLock (r);
            const int expected = module == vst2ModulePath() ? c.vst2Out : c.vst3Out;
            const int out = (int) r.json["midiOutEvents"];
            if (expected >= 0)
                EXPECT_EQ (out, expected);
            else
            {
                // The room keeps a short message for the release of every
                // note and sustain pedal it passed (the note, and a pedal on
                // each channel whose controller 64 went down).
                EXPECT_GE (out, reservedEvents - 1 - 16);
                EXPECT_LE (out, reservedEvents);
            }

            if (c.sysExSize > 0)
            {
                const auto wanted = burstSysEx (c.sysExSize);
                int found = 0;
                for (const auto& event : *r.json["midiOut"].getArray())
                {
                    const auto* bytes = event["bytes"].getArray();
                    if (bytes->isEmpty() || (int) (*bytes)[0] != 0xf0)
                        continue;
                    ++found;
                    EXPECT_EQ ((int) event["sample"], 0);
                    ASSERT_EQ (bytes->size(), wanted.getRawDataSize());
                    for (int b = 0; b < bytes->size(); ++b)
                        ASSERT_EQ ((int) (*bytes)[b], (int) wanted.getRawData()[b]) << "byte " << b;
                }
                EXPECT_EQ (found, out == c.controllers + 3 ? 1 : 0);
            }
        }
    }
}

TEST (MidiBurstRealtime, EveryParameterSetInOneBlockAllocatesNothing)
{
    // Every block, the host sets every parameter of the module: under VST3
    // with the transport playing (the client hands the changes over inside
    // the process call, the hidden MIDI-controller parameters as events in
    // its MIDI buffer), under VST2 through setParameter on the audio thread
    // right before the process call; alone and with a burst besides.
    TempFolder temp;
    ASSERT_TRUE (writeWav (temp.file ("in.wav"), tone (44100.0, 1.5)));
    ASSERT_TRUE (writeMidiBurst (temp.file ("burst.mid"), 3000));
    const juce::String burst = "--midi=" + temp.file ("burst.mid").getFullPathName();
    struct Case
    {
        juce::String module;
        juce::StringArray options;
        int atLeastParameters;
    };
    const Case cases[] = {
        { vst3ModulePath(), { "--automate=5", "--automate-midi-controllers", "--playing" }, 16 * 130 + 12 },
        { vst3ModulePath(), { "--automate=5", "--automate-midi-controllers", "--playing", burst }, 16 * 130 + 12 },
        { vst2ModulePath(), { "--automate=5", "--automate-in-callback" }, 12 },
        { vst2ModulePath(), { "--automate=5", "--automate-in-callback", burst }, 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.module + ": " + c.options.joinIntoString (" "));
        const auto r = render (temp, c.module, c.options);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_GE ((int) r.json["automatedParameters"], c.atLeastParameters);
        expectNothingButTheClientsLock (r);
    }
}

TEST (MidiBurstRealtime, AnyBlockFromABareHostPassesTheReleaseOfAHeldNote)
{
    // A note held in the block before; then in one block a system-exclusive
    // message (whole, F0 to F7; a VST3 host hands over the 2 bytes fewer
    // between them), a burst of polyphonic pressure and the note's release.
    // The module never hangs or crashes, allocates nothing, passes the
    // message on where its stored size fits the buffer's 16 bits (65,529
    // bytes framed), passes the burst on up to its room (VST2: the room
    // reserved, 10,272 short messages, less the one kept for a stop while
    // a note is held, the release among them; VST3: the 2,048 a block it
    // passes on to a host) and passes the release on.
    struct Case
    {
        int sysEx;   // whole message, 0: none
        int events;
    };
    std::vector<Case> cases;
    for (int size = 65520; size <= 65542; ++size)
        cases.push_back ({ size, 1 });
    for (int events : { 8192, reservedEvents - 1, reservedEvents, reservedEvents + 1, 20000, 100000 })
        cases.push_back ({ 0, events });
    // Well past the largest stored, within the room reserved (70,000 and
    // 90,000 bytes) and past it: dropped whole.
    for (int size : { 70000, 90000, 1000000 })
        cases.push_back ({ size, 1 });
    constexpr int maxStoredSysEx = 65535 - 6;

    for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
    {
        const bool vst3 = module == vst3ModulePath();
        for (const auto& c : cases)
        {
            SCOPED_TRACE (module + ": system exclusive of " + juce::String (c.sysEx) + " bytes, "
                          + juce::String (c.events) + " events");
            const auto r = runHost ({ "burst", module, "--events=" + juce::String (c.events),
                                      "--sysex=" + juce::String (c.sysEx), "--count-realtime" },
                                    60000);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            EXPECT_TRUE ((bool) r.json["noteOffOut"]);
            const auto& counts = r.json["realtime"];
            ASSERT_TRUE ((bool) counts["available"]) << r.output;
            EXPECT_EQ ((juce::int64) counts["allocations"], 0);
            EXPECT_EQ ((juce::int64) counts["releases"], 0);

            const bool sysExFits = c.sysEx > 0 && c.sysEx <= maxStoredSysEx;
            const auto* sysExOut = r.json["sysExOut"].getArray();
            ASSERT_NE (sysExOut, nullptr);
            ASSERT_EQ (sysExOut->size(), sysExFits ? 1 : 0);
            if (sysExFits)
                EXPECT_EQ ((int) (*sysExOut)[0], vst3 ? c.sysEx - 2 : c.sysEx);

            // VST2: the room less the short message kept, while the note is
            // held, for a transport stop or an all-notes-off.
            const int inBlock = (sysExFits ? 1 : 0) + c.events + 1;
            const int room = vst3 ? 2048 : reservedEvents - 1;
            EXPECT_EQ ((int) r.json["eventsOut"][1], std::min (inBlock, room));
        }
    }
}

namespace
{
ToolResult runPlan (const TempFolder& temp, const juce::String& module, const MidiPlan& plan)
{
    const auto file = temp.file ("plan.txt");
    if (! plan.write (file))
        return {};
    return runHost ({ "burst", module, "--plan=" + file.getFullPathName(), "--count-realtime" }, 120000);
}

void expectNoAllocation (const ToolResult& r)
{
    const auto& counts = r.json["realtime"];
    ASSERT_TRUE ((bool) counts["available"]) << r.output;
    EXPECT_EQ ((juce::int64) counts["allocations"], 0);
    EXPECT_EQ ((juce::int64) counts["releases"], 0);
}

constexpr int Cs4 = 61, Cs5 = 73;
} // namespace

TEST (MidiBurstRealtime, WhatTheRoomDropsReleasesOrBlocksNoOtherNote)
{
    // A bare host hands either module any MIDI in any block; the plug-in
    // passes its MIDI through, so what comes back out is what its held
    // notes were fed. Each case: the plan, then what must come back out.
    struct Case
    {
        const char* name;
        bool vst2Only;   // messages a VST3 host has no event for
        MidiPlan plan;
        std::vector<std::pair<int, MidiBytes>> out, notOut;   // (block, first bytes) that do, that do not come out
    };
    std::vector<Case> cases;
    {
        // C#4 held, a 6,000-note chord with C#5 last (dropped past the
        // room), then the chord's note-offs, C#5's in a block of its own
        // (the VST3 module passes 2,048 events a block on): C#5's must not
        // reach the held notes (it would let go of C#4, of the same pitch
        // class); C#4's own release then comes out.
        Case c { "a dropped note-on's note-off", false, {}, { { 4, { 0x80, Cs4 } } }, { { -1, { 0x90, Cs5 } }, { -1, { 0x80, Cs5 } } } };
        c.plan.add (0, 0, { 0x90, Cs4, 100 });
        for (int status : { 0x90, 0x80 })
            for (int i = 0; i < 5999; ++i)
                c.plan.add (status == 0x90 ? 1 : 2, i / 12, { (juce::uint8) (status | (i / 12 % 16)), (juce::uint8) (i % 12 == 1 ? 0 : i % 12), 100 });
        c.plan.add (1, 511, { 0x90, Cs5, 100 });
        c.plan.add (3, 0, { 0x80, Cs5, 0 });
        c.plan.add (4, 0, { 0x80, Cs4, 0 });
        cases.push_back (c);
    }
    for (const bool stop : { true, false })
    {
        // 20,000 note-ons never released over 20 blocks (channels 1 to 15;
        // the room fills with what they hold), a transport stop or an
        // all-notes-off of channel 16, the module suspended and resumed: a
        // new note is taken and released.
        Case c { stop ? "a new note after a stop that ended 20,000" : "after an all-notes-off of another channel", stop, {},
                 { { 22, { 0x90, 66 } }, { 23, { 0x80, 66 } } }, {} };
        for (int i = 0; i < 20000; ++i)
            c.plan.add (i / 1000, i % 1000 / 2, { (juce::uint8) (0x90 | (i % 15)), (juce::uint8) (i / 15 % 128), 100 });
        c.plan.add (20, 0, stop ? MidiBytes { 0xfc } : MidiBytes { 0xbf, 123, 0 });
        c.plan.resume (21);
        c.plan.add (21, 0, { 0xa0, 1, 1 });
        c.plan.add (22, 0, { 0x90, 66, 100 });
        c.plan.add (23, 0, { 0x80, 66, 0 });
        cases.push_back (c);
    }
    {
        // C#4 held, a note-off with a status byte for its key, then a burst
        // past the room with C#4's release last.
        Case c { "a malformed note-off before a burst", true, {}, { { 2, { 0x80, Cs4 } } }, {} };
        c.plan.add (0, 0, { 0x90, Cs4, 100 });
        c.plan.add (1, 0, { 0x80, 0xbd, 0 });
        for (int i = 0; i < 12000; ++i)
            c.plan.add (2, i / 24, { 0xa0, (juce::uint8) (i % 128), 1 });
        c.plan.add (2, 511, { 0x80, Cs4, 0 });
        cases.push_back (c);
    }

    TempFolder temp;
    for (const auto& c : cases)
        for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
        {
            if (c.vst2Only && module == vst3ModulePath())
                continue;
            SCOPED_TRACE (module + ": " + c.name);
            const auto r = runPlan (temp, module, c.plan);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            expectNoAllocation (r);
            const auto out = midiOutOf (r.json);
            for (const auto& [block, bytes] : c.out)
                EXPECT_EQ (countOut (out, block, bytes), 1) << "block " << block << ": " << hexOf (bytes);
            for (const auto& [block, bytes] : c.notOut)
                EXPECT_EQ (countOut (out, block, bytes), 0) << "block " << block << ": " << hexOf (bytes);
        }
}

TEST (MidiBurstRealtime, EventsOutOfTimeOrderComeOutInTimeOrder)
{
    // 8,192 events at random positions of one block (VST2 hosts may hand
    // them over unsorted), a note's release at the block's start among
    // them: the
    // module passes them on in time order (VST3: the first 2,048, as many
    // as it passes a block), those of one position in the order they came.
    // The time it takes is MidiBurstBench's.
    MidiPlan plan;
    plan.add (0, 0, { 0x90, 64, 100 });
    std::mt19937 random (5);
    std::vector<std::vector<juce::String>> expected (512);
    for (int i = 0; i < 8192; ++i)
    {
        const int frame = (int) (random() % 512);
        const MidiBytes m { 0xa0, (juce::uint8) (i % 128), (juce::uint8) (i / 128 % 128) };
        plan.add (1, frame, m);
        expected[(size_t) frame].push_back (hexOf (m));
        if (i == 4000)
        {
            plan.add (1, 0, { 0x80, 64, 0 });
            expected[0].push_back (hexOf ({ 0x80, 64, 0 }));
        }
    }
    juce::StringArray wanted;
    for (const auto& frame : expected)
        for (const auto& m : frame)
            wanted.add (m);

    TempFolder temp;
    for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
    {
        SCOPED_TRACE (module);
        const auto r = runPlan (temp, module, plan);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        expectNoAllocation (r);
        juce::StringArray got;
        for (const auto& e : midiOutOf (r.json))
            if (e.block == 1)
                got.add (e.hex);
        ASSERT_EQ (got.size(), module == vst3ModulePath() ? 2048 : 8193);
        for (int i = 0; i < got.size(); ++i)
            ASSERT_EQ (got[i], wanted[i]) << "event " << i;
    }
}

TEST (MidiBurstRealtime, SystemExclusiveComesBackAsItCame)
{
    // 1,000 bytes of system exclusive, with an F7 inside or not, and from a
    // VST3 host with or without its own F0 and F7: a VST2 host gets the
    // message back byte for byte; a VST3 host gets the data between F0 and
    // F7 back (the framework's form), whether it framed it or not, the F7
    // inside kept. Never cut at the inner F7, never framed twice.
    auto message = [] (bool f7Inside)
    {
        MidiBytes m (1000);
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = (juce::uint8) ((i * 3 + 1) % 128);
        m.front() = 0xf0;
        m.back() = 0xf7;
        if (f7Inside)
            m[500] = 0xf7;
        return m;
    };
    TempFolder temp;
    for (const bool f7Inside : { false, true })
        for (const bool raw : { false, true })
            for (const auto& module : { vst3ModulePath(), vst2ModulePath() })
            {
                const bool vst3 = module == vst3ModulePath();
                if (raw && ! vst3)
                    continue;
                SCOPED_TRACE (module + (f7Inside ? ": an F7 inside" : ": no F7 inside") + (raw ? ", framed by the host" : ""));
                const auto m = message (f7Inside);
                MidiPlan plan;
                plan.add (0, 3, m, raw);
                plan.add (0, 4, { 0x90, 64, 100 });
                const auto r = runPlan (temp, module, plan);
                ASSERT_EQ (r.exitCode, 0) << r.output;
                expectNoAllocation (r);
                const auto out = midiOutOf (r.json);
                ASSERT_EQ (out.size(), 2u);
                EXPECT_EQ (out[0].frame, 3);
                EXPECT_EQ (out[0].hex, hexOf (vst3 ? MidiBytes (m.begin() + 1, m.end() - 1) : m));
                EXPECT_EQ (out[1].hex, hexOf ({ 0x90, 64, 100 }));
            }
}

namespace
{
// Both modules and, where the 32-bit tree is built, the 32-bit VST2 module
// in the 32-bit host.
struct Module
{
    const char* label;
    bool vst3;
    juce::StringArray host;   // the command that starts the host
    juce::String (*path)();
};

std::vector<Module> modules()
{
    std::vector<Module> m { { "VST3", true, { MELVANE_HOST_PATH }, &vst3ModulePath },
                            { "VST2", false, { MELVANE_HOST_PATH }, &vst2ModulePath } };
#if defined(MELVANE_HOST32_PATH) && defined(MELVANE_VST2_32_PATH) && defined(MELVANE_I386_LAUNCHER)
    m.push_back ({ "VST2 32-bit", false, { MELVANE_I386_LAUNCHER, MELVANE_HOST32_PATH },
                   [] { return juce::String (MELVANE_VST2_32_PATH); } });
#endif
    return m;
}

ToolResult runPlan (const TempFolder& temp, const Module& module, const MidiPlan& plan)
{
    const auto file = temp.file ("plan.txt");
    if (! plan.write (file))
        return {};
    auto command = module.host;
    command.addArray ({ "burst", module.path(), "--plan=" + file.getFullPathName(), "--count-realtime" });
    return runTool (command, 120000);
}

std::vector<int> targetsOf (const juce::var& mapPoints)
{
    std::vector<int> t;
    if (const auto* a = mapPoints.getArray())
        for (const auto& v : *a)
            t.push_back ((int) v);
    return t;
}
} // namespace

TEST (MidiBurstRealtime, AKeyStruckAfterAnEndOfEveryNoteStaysHeldWhenAnEarlierKeyIsLetGoOf)
{
    // C#5 held; an all-notes-off or all-sound-off (any channel) or a
    // transport stop while it is down, as hosts send on stop and start;
    // C#4 struck; C#5 let go of: C#4 is still held, so the map points in
    // the plug-in's state after the last block pull every degree to C#
    // (the quantization range reaches every degree), until C#4's own
    // release puts each back. Likewise when C#5's note-on was dropped past
    // the room before an all-notes-off of its channel, after which its
    // note-off passes. The held notes counted note-offs per pitch class:
    // C#5's let go of C#4.
    const std::vector<int> allToCs (12, 1);
    std::vector<int> ownDegrees;
    for (int i = 0; i < 12; ++i)
        ownDegrees.push_back (i);
    struct Case
    {
        const char* name;
        bool vst2Only;   // a stop: a VST3 host has no event for it
        MidiPlan plan;
        bool csHeld;
    };
    std::vector<Case> cases;
    const std::pair<const char*, MidiBytes> ends[] = {
        { "all notes off", { 0xb0, 123, 0 } },
        { "all notes off of another channel", { 0xbf, 123, 0 } },
        { "all sound off", { 0xb0, 120, 0 } },
        { "a stop", { 0xfc } },
    };
    for (const auto& [name, end] : ends)
        for (const bool releaseCs4 : { false, true })
        {
            Case c { name, end[0] == 0xfc, {}, ! releaseCs4 };
            c.plan.add (0, 0, { 0x90, Cs5, 100 });
            c.plan.add (1, 0, end);
            c.plan.add (2, 0, { 0x90, Cs4, 100 });
            c.plan.add (3, 0, { 0x80, Cs5, 0 });
            if (releaseCs4)
                c.plan.add (4, 0, { 0x80, Cs4, 0 });
            c.plan.add (6, 0, { 0xa0, 1, 1 });
            cases.push_back (c);
        }
    {
        // C#5 last of a 6,000-note chord (dropped past the room), an
        // all-notes-off of its channel, C#4, C#5's note-off.
        Case c { "a dropped note-on's note-off after an all-notes-off of its channel", false, {}, true };
        for (int i = 0; i < 5999; ++i)
            c.plan.add (0, i / 12, { (juce::uint8) (0x90 | (i / 12 % 16)), (juce::uint8) (i % 12 == 1 ? 0 : i % 12), 100 });
        c.plan.add (0, 511, { 0x90, Cs5, 100 });
        c.plan.add (1, 0, { 0xb0, 123, 0 });
        c.plan.add (2, 0, { 0x90, Cs4, 100 });
        c.plan.add (3, 0, { 0x80, Cs5, 0 });
        c.plan.add (6, 0, { 0xa0, 1, 1 });
        cases.push_back (c);
    }

    TempFolder temp;
    for (const auto& module : modules())
        for (const auto& c : cases)
        {
            if (c.vst2Only && module.vst3)
                continue;
            SCOPED_TRACE (juce::String (module.label) + ": " + c.name + (c.csHeld ? "" : ", then C#4 let go of"));
            const auto r = runPlan (temp, module, c.plan);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            expectNoAllocation (r);
            EXPECT_EQ (targetsOf (r.json["mapPoints"]), c.csHeld ? allToCs : ownDegrees);
            // C#5's note-off is passed on to the host either way.
            EXPECT_EQ (countOut (midiOutOf (r.json), 3, { 0x80, Cs5 }), 1);
        }
}

TEST (MidiBurstRealtime, ShortSystemExclusiveComesBackWhole)
{
    // A block of note-ons, then one of system exclusive of 2, 3 and 4 bytes
    // between note-ons (the events of the block before are reused for
    // them): a VST2 host gets each back as system exclusive, byte for byte;
    // a VST3 host gets the data between F0 and F7 (none, one byte, two),
    // whether it framed the message itself or not. A VST2 host also gets a
    // short message's unused bytes as zero, not the note-on's. The VST2
    // client passed up to 4 bytes on as a short event: F0 F7 came back as
    // f0 f7 64 00.
    const MidiBytes shortest { 0xf0, 0xf7 }, three { 0xf0, 0x01, 0xf7 }, four { 0xf0, 0x01, 0x02, 0xf7 };
    const MidiBytes noteOn { 0x90, 64, 100 };
    TempFolder temp;
    for (const auto& module : modules())
        for (const bool raw : { false, true })
        {
            if (raw && ! module.vst3)
                continue;
            SCOPED_TRACE (juce::String (module.label) + (raw ? ", framed by the host" : ""));
            MidiPlan plan;
            for (int i = 0; i < 10; ++i)
                plan.add (0, i, noteOn);
            int frame = 0;
            for (const auto& m : { shortest, three, four })
            {
                plan.add (1, frame++, noteOn);
                plan.add (1, frame++, m, raw);
            }
            if (! module.vst3)
            {
                plan.add (1, frame++, noteOn);
                plan.add (1, frame++, { 0xc0, 5 });
                plan.add (1, frame++, noteOn);
                plan.add (1, frame++, { 0xf8 });
            }
            const auto r = runPlan (temp, module, plan);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            expectNoAllocation (r);
            std::vector<juce::String> wanted;
            for (const auto& m : { shortest, three, four })
            {
                wanted.push_back (hexOf (noteOn));
                wanted.push_back (hexOf (module.vst3 ? MidiBytes (m.begin() + 1, m.end() - 1) : m));
            }
            if (! module.vst3)
                for (const auto& m : { MidiBytes { 0xc0, 5, 0 }, MidiBytes { 0xf8, 0, 0 } })
                {
                    wanted.push_back (hexOf (noteOn));
                    wanted.push_back (hexOf (m));
                }
            std::vector<juce::String> got;
            for (const auto& e : midiOutOf (r.json))
                if (e.block == 1)
                    got.push_back (e.hex);
            EXPECT_EQ (got, wanted);
            // The sizes of the system-exclusive events passed back.
            EXPECT_EQ (juce::JSON::toString (r.json["sysExOut"], true),
                       juce::String (module.vst3 ? "[0, 1, 2]" : "[2, 3, 4]"));
        }
}

TEST (MidiBurstRealtime, Vst2EditorSaysItNeedsTheKeys)
{
    // effKeysRequired (57, the interface's standard number): 0 says the
    // editor needs the keys (it has fields to type in); the client answered
    // 1, "does not need keys".
    TempFolder temp;
    MidiPlan plan;
    plan.add (0, 0, { 0xa0, 1, 1 });
    for (const auto& module : modules())
    {
        if (module.vst3)
            continue;
        SCOPED_TRACE (module.label);
        const auto r = runPlan (temp, module, plan);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (r.json["keysRequired"], juce::var (0)) << r.output;
    }
}

TEST (MidiBurstRealtime, Vst2TextQueryChangesNoParameter)
{
    // effString2Parameter with no text asks whether a parameter takes text:
    // every parameter says yes and none changes.
    const auto r = runHost ({ "burst", vst2ModulePath(), "--text-query" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto& q = r.json["textQuery"];
    EXPECT_GT ((int) q["parameters"], 10);
    EXPECT_EQ ((int) q["answeredYes"], (int) q["parameters"]);
    EXPECT_EQ (q["changed"].size(), 0) << juce::JSON::toString (q["changed"]);
}
