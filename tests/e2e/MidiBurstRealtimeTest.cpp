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
//    its own to pass it on.
#include "support/HostRunner.h"
#include "support/MidiBurst.h"

#include <gtest/gtest.h>

#include <cmath>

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
        int vst2Out;   // events passed on through the VST2 module (-1: at least the reserved room)
        int vst3Out;   // and through the VST3 module
    };
    const Case cases[] = {
        { "299 controllers", 299, 0, 301, 301 },
        { "1,000 controllers", 1000, 0, 1002, 1002 },
        { "1,000 controllers and 300 bytes of system exclusive", 1000, 300, 1003, 1003 },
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
                EXPECT_GE (out, reservedEvents);
                EXPECT_LT (out, c.controllers + 2);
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
                EXPECT_EQ (found, 1);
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
