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
//    it counted 4 bytes for a 3-byte message).
// The framework's VST3 host hands a block at most 2,048 events and its MIDI
// buffer holds no event of 65,530 bytes: those cases go through the test
// host's bare host (`burst`), which hands either module the whole block.
#include "support/HostRunner.h"
#include "support/MidiBurst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
