// The room the modules' clients fill with a block's MIDI from the host
// (HostMidiRoom), and the framework's MIDI buffer it fills.
//
// Faults these tests catch (each was seen through the modules):
//  - the framework's buffer let in an event whose stored size (data and 6
//    header bytes) wrapped its 16 bits: the next insertion looped for ever
//    or walked past the buffer (a message of 70,000 or 90,000 bytes, within
//    the room, crashed the host);
//  - past the reserved room every later event was dropped in arrival order,
//    the release of a held note too, which then stayed held (and a
//    transport stop, which the processor takes for the end of every note);
//  - a note-on dropped past the room had its note-off passed, which let go
//    of a held note of the same pitch class in the processor;
//  - the room went on keeping room for the notes a stop or an all-notes-off
//    had ended: past about 10,270 notes never released every later note-on
//    was dropped for good;
//  - a note-off with a status byte for its key (80 BD 00) counted as the
//    release of key 61, which the processor ignores: the real release was
//    then dropped in a burst;
//  - events out of time order were each put in place from the buffer's
//    start (quadratic time), and what they hold counted in arrival order;
//  - a system-exclusive message was cut at an F7 inside it, and one that
//    came with its own F0 and F7 from a VST3 host framed a second time.
// And faults put back by hand that no other test saw:
//  - an event only one sample earlier than the one before it left the
//    block unsorted;
//  - the note-off of a note a stop had ended counted as a release: it took
//    the room kept for a note struck since, whose own release was then
//    dropped (and the note stuck);
//  - the sort's index sized for 9-byte events: a room full of one-byte
//    messages out of order lost its last ones.
#include "modules/plugin/HostMidiRoom.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <vector>

using vantrel::melvane::HostMidiRoom;

using Bytes = std::vector<juce::uint8>;

namespace
{
std::vector<juce::uint8> sysEx (int wholeSize)
{
    std::vector<juce::uint8> m ((size_t) wholeSize);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = (juce::uint8) ((i * 7 + 3) % 128);
    m.front() = 0xf0;
    m.back() = 0xf7;
    return m;
}

// The buffer's events as (position, bytes), in its order.
std::vector<std::pair<int, std::vector<juce::uint8>>> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<std::pair<int, std::vector<juce::uint8>>> events;
    for (const auto m : buffer)
        events.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
    return events;
}
} // namespace

TEST (HostMidiRoom, AnEventIsStoredOnlyWhereItsWholeSizeFitsSixteenBits)
{
    // A system-exclusive message around the largest a buffer stores (65,529
    // bytes and its 6 header bytes), then a note-off: the framework's buffer
    // and the room both store the message up to that size and drop a larger
    // one, and the note-off after it is stored whole either way.
    const juce::uint8 noteOff[] = { 0x80, 64, 0 };
    for (int size = 65526; size <= 65536; ++size)
    {
        SCOPED_TRACE (size);
        const bool fits = size <= 65535 - 6;
        const auto message = sysEx (size);

        juce::MidiBuffer framework;
        EXPECT_EQ (framework.addEvent (message.data(), size, 0), fits);
        framework.addEvent (noteOff, 3, 10);

        juce::MidiBuffer clients;
        HostMidiRoom room (clients);
        room.prepare (200000);
        EXPECT_EQ (room.add (message.data(), size, 0), fits);
        EXPECT_TRUE (room.add (noteOff, 3, 10));

        for (const auto* buffer : { &framework, &clients })
        {
            const auto events = eventsOf (*buffer);
            ASSERT_EQ (events.size(), fits ? 2u : 1u);
            if (fits)
                EXPECT_EQ (events.front().second, message);
            EXPECT_EQ (events.back().first, 10);
            EXPECT_EQ (events.back().second, std::vector<juce::uint8> (noteOff, noteOff + 3));
        }
    }
}

TEST (HostMidiRoom, ABurstPastTheRoomNeverDropsTheReleaseOfWhatItPassed)
{
    // A room of four short messages (or as many as a case says); an empty
    // step ends the block as the clients do (finish, then the buffer
    // emptied; what is held stays held). A step at a position of its own
    // (at >= 0) may come out of time order. Expected: which events were
    // stored.
    struct Step
    {
        Bytes message;   // empty: the next block
        bool stored = true;
        int at = -1;     // position; -1: one after the step before
    };
    const Bytes next;
    const Bytes cc { 0xb0, 1, 10 }, pressure { 0xa0, 64, 10 };
    const Bytes on64 { 0x90, 64, 100 }, off64 { 0x80, 64, 0 }, on64Zero { 0x90, 64, 0 };
    // C#4 and C#5: one pitch class for the processor.
    const Bytes on61 { 0x90, 61, 100 }, off61 { 0x80, 61, 0 }, on73 { 0x90, 73, 100 }, off73 { 0x80, 73, 0 };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        size_t shortMessages = 4;   // the room
    };
    // While the processor holds a note passed, one message more is kept for
    // the first event that ends every note there (transport stop, all notes
    // or all sound off of any channel); after it, nothing is kept for the
    // notes it ended.
    const Bytes stop { 0xfc }, allOff1 { 0xb1, 123, 0 };
    const Case cases[] = {
        { "a note held through a burst", { { on64, true }, { cc, true }, { cc, false }, { pressure, false }, { off64, true } } },
        { "a note held before the burst's block", { { on64, true }, { next }, { cc, true }, { cc, true }, { cc, false }, { on64Zero, true } } },
        { "a key struck twice needs both releases", { { on64, true }, { on64, true }, { cc, false }, { off64, true }, { cc, false }, { off64, true } }, 5 },
        { "a held pedal", { { { 0xb0, 64, 127 }, true }, { cc, true }, { cc, true }, { cc, false }, { { 0xb0, 64, 0 }, true } } },
        { "a pedal put down twice is one hold", { { { 0xb0, 64, 127 }, true }, { { 0xb0, 64, 100 }, true }, { cc, true }, { cc, false }, { { 0xb0, 64, 10 }, true } } },
        { "reset of all controllers lets the pedal go", { { { 0xb1, 64, 127 }, true }, { cc, true }, { cc, true }, { cc, false }, { { 0xb1, 121, 0 }, true } } },
        { "all notes off lets the channel's notes go", { { { 0x90, 60, 1 }, true }, { { 0x90, 61, 1 }, true }, { cc, false }, { { 0xb0, 123, 0 }, true }, { cc, true } }, 5 },
        { "all sound off too", { { { 0x92, 60, 1 }, true }, { { 0x92, 61, 1 }, true }, { cc, false }, { { 0xb2, 120, 0 }, true }, { cc, true } }, 5 },
        { "transport stop ends the processor's notes: no room is kept for them after it",
          { { on64, true }, { cc, true }, { cc, false }, { stop, true }, { stop, true }, { off64, false } } },
        { "all notes off of another channel ends them too",
          { { on64, true }, { cc, true }, { cc, false }, { allOff1, true }, { allOff1, true }, { off64, false } } },
        { "a note-on after a stop is kept room for again", { { on64, true }, { stop, true }, { { 0x90, 65, 1 }, true }, { cc, false }, { { 0x80, 65, 0 }, true } }, 5 },
        { "after a stop a new note is taken", { { on64, true }, { next }, { on61, true }, { next }, { on73, false }, { stop, true }, { next }, { on73, true }, { cc, true } } },
        { "after all notes off of another channel too", { { on64, true }, { next }, { on61, true }, { next }, { on73, false }, { allOff1, true }, { next }, { on73, true }, { cc, true } } },
        { "a stop with nothing held may be dropped", { { cc, true }, { cc, true }, { cc, true }, { cc, true }, { stop, false } } },
        { "a release of what was not passed may be dropped", { { cc, true }, { cc, true }, { cc, true }, { cc, true }, { off64, false } } },
        { "a note-on that does not fit leaves no hold", { { cc, true }, { cc, true }, { cc, true }, { on64, false }, { next }, { cc, true }, { cc, true }, { cc, true }, { cc, true } } },
        { "the note-off of a note-on dropped is dropped, once",
          { { on61, true }, { cc, true }, { on73, false }, { next }, { off73, false }, { off73, true }, { cc, true }, { off61, true } } },
        { "a note-off of a key passed comes before that of its note-on dropped",
          { { on64, true }, { cc, true }, { on64, false }, { off64, true }, { off64, false }, { off64, true } }, 5 },
        { "a note-off with a status byte for its key lets go of nothing",
          { { on61, true }, { { 0x80, 0xbd, 0 }, true }, { cc, false }, { off61, true } } },
        { "out of time order, what is held is counted in time order",
          { { off64, true, 10 }, { on64, true, 5 }, { next }, { cc, true }, { cc, true }, { cc, true }, { cc, true } } },
        { "and a stop before a note-on in time leaves it held",
          { { on64, true, 10 }, { stop, true, 5 }, { next }, { cc, true }, { cc, true }, { cc, false }, { off64, true } } },
        { "one sample out of time order is counted in time order too",
          { { off64, true, 6 }, { on64, true, 5 }, { next }, { cc, true }, { cc, true }, { cc, true }, { cc, true } } },
        { "and a stop one sample before a note-on leaves it held",
          { { on64, true, 6 }, { stop, true, 5 }, { next }, { cc, true }, { cc, true }, { cc, false }, { off64, true } } },
        // Notes a stop ended: their note-offs let go of nothing the processor
        // holds, so they take none of the room kept for the note struck
        // after it, whose release still goes.
        { "the note-off of a note a stop ended is no release of the note struck since",
          { { on64, true }, { { 0x90, 66, 1 }, true }, { stop, true }, { { 0x90, 65, 1 }, true }, { cc, true }, { cc, false },
            { off64, false }, { { 0x80, 66, 0 }, false }, { { 0x80, 65, 0 }, true } }, 7 },
        { "nor of an all-notes-off of another channel",
          { { on64, true }, { { 0x90, 66, 1 }, true }, { allOff1, true }, { { 0x90, 65, 1 }, true }, { cc, true }, { cc, false },
            { off64, false }, { { 0x80, 66, 0 }, false }, { { 0x80, 65, 0 }, true } }, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer buffer;
        HostMidiRoom room (buffer);
        room.prepare (c.shortMessages * HostMidiRoom::shortEventBytes);
        int sample = 0;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            if (step.message.empty())
            {
                room.finish();
                buffer.clear();
                continue;
            }
            sample = step.at >= 0 ? step.at : sample + 1;
            EXPECT_EQ (room.add (step.message.data(), (int) step.message.size(), sample), step.stored) << "step " << i;
        }
    }
}

TEST (HostMidiRoom, WhatThePassedEventsHoldIsWhatTheRoomKeepsItsReleasesFor)
{
    // Random blocks of notes, pedals, stops and all-notes-off on a few keys
    // and channels, in and out of time order, through a small room: after
    // every block the held notes the processor's reading finds in what was
    // passed (in time order, as MidiHoldReading reads it) are exactly the
    // notes whose note-offs the room still takes however full it is.
    using Reading = vantrel::melvane::MidiHoldReading;
    std::mt19937 random (11);
    for (int run = 0; run < 40; ++run)
    {
        SCOPED_TRACE (run);
        juce::MidiBuffer buffer;
        HostMidiRoom room (buffer);
        room.prepare (12 * HostMidiRoom::shortEventBytes);
        std::map<std::pair<int, int>, int> held;   // (channel, key): note-ons passed not yet let go, since the last end
        for (int block = 0; block < 30; ++block)
        {
            const bool ordered = random() % 2 == 0;
            const int events = 1 + (int) (random() % 20);
            for (int i = 0; i < events; ++i)
            {
                const auto channel = (juce::uint8) (random() % 2);
                const auto key = (juce::uint8) (60 + random() % 3);
                const int kind = (int) (random() % 10);
                Bytes m;
                if (kind < 4)
                    m = { (juce::uint8) (0x90 | channel), key, 100 };
                else if (kind < 8)
                    m = { (juce::uint8) (0x80 | channel), key, 0 };
                else if (kind == 8)
                    m = { 0xb0, 1, 1 };
                else
                    m = random() % 2 == 0 ? Bytes { 0xfc } : Bytes { (juce::uint8) (0xb0 | channel), 123, 0 };
                room.add (m.data(), (int) m.size(), ordered ? i : (int) (random() % 64));
            }
            room.finish();
            int last = std::numeric_limits<int>::min();
            for (const auto e : buffer)
            {
                ASSERT_GE (e.samplePosition, last);
                last = e.samplePosition;
                const auto r = Reading::of (e.data, e.numBytes);
                if (r.kind == Reading::Kind::endsEveryNote)
                    held.clear();
                else if (r.kind == Reading::Kind::noteOn)
                    ++held[{ r.channel, r.key }];
                else if (r.kind == Reading::Kind::noteOff && held[{ r.channel, r.key }] > 0)
                    --held[{ r.channel, r.key }];
            }
            buffer.clear();
        }
        // Fill the room with controllers: the releases of what is held must
        // still go, and nothing more than they need is kept.
        int notes = 0;
        for (const auto& h : held)
            notes += h.second;
        int controllers = 0;
        const Bytes cc { 0xb0, 1, 1 };
        while (room.add (cc.data(), 3, 0))
            ++controllers;
        EXPECT_EQ (controllers, 12 - notes - (notes > 0 ? 1 : 0));
        for (const auto& h : held)
            for (int i = 0; i < h.second; ++i)
            {
                const Bytes off { (juce::uint8) (0x80 | h.first.first), (juce::uint8) h.first.second, 0 };
                EXPECT_TRUE (room.add (off.data(), 3, 1)) << h.first.first << " " << h.first.second;
            }
    }
}

TEST (HostMidiRoom, EventsGoWhereTheFrameworksBufferPutsThem)
{
    // In time order (as hosts hand them over), out of it, and after the
    // buffer was emptied between blocks, with events of every length: the
    // bytes are the framework's addEvent's.
    std::mt19937 random (7);
    for (int run = 0; run < 60; ++run)
    {
        SCOPED_TRACE (run);
        juce::MidiBuffer framework, clients;
        framework.ensureSize (100000);
        HostMidiRoom room (clients);
        room.prepare (100000);
        const int events = 1 + (int) (random() % 200);
        const bool ordered = run % 3 != 0;
        int sample = 0;
        for (int i = 0; i < events; ++i)
        {
            if (i == events / 2 && run % 5 == 0)
            {
                framework.clear();
                clients.clear();
            }
            sample = ordered ? sample + (int) (random() % 3) : (int) (random() % 64);
            const int kind = (int) (random() % 4);
            std::vector<juce::uint8> m;
            if (kind == 0)
                m = { 0xa0, (juce::uint8) (random() % 128), 1 };
            else if (kind == 1)
                m = { 0xc0, (juce::uint8) (random() % 128) };
            else if (kind == 2)
                m = { 0xf8 };
            else
                m = sysEx (3 + (int) (random() % 20));
            framework.addEvent (m.data(), (int) m.size(), sample);
            room.add (m.data(), (int) m.size(), sample);
        }
        room.finish();
        ASSERT_EQ (clients.data.size(), framework.data.size());
        EXPECT_EQ (eventsOf (clients), eventsOf (framework));
        EXPECT_EQ (room.getSortedBlocks(), ordered ? 0 : 1);
    }
}

TEST (HostMidiRoom, ABlockOutOfTimeOrderIsSortedOnceWithinTheReservedStorage)
{
    // 8,192 events (and the whole room of 10,272) at random positions of a
    // 512-frame block, some at one position: after finish() they are where
    // the framework's addEvent puts them (in time order, those of one
    // position in the order they came), sorted in one pass at the end, not
    // each put in place as it came; the next block in time order is not
    // sorted again. The time it takes is MidiBurstBench's.
    for (const int events : { 8192, 10272 })
    {
        SCOPED_TRACE (events);
        std::mt19937 random ((unsigned) events);
        juce::MidiBuffer framework, clients;
        framework.ensureSize (10272 * HostMidiRoom::shortEventBytes);
        HostMidiRoom room (clients);
        room.prepare (10272 * HostMidiRoom::shortEventBytes);
        for (int i = 0; i < events; ++i)
        {
            const juce::uint8 m[] = { 0xa0, (juce::uint8) (i % 128), (juce::uint8) (i / 128 % 128) };
            const int sample = (int) (random() % 512);
            framework.addEvent (m, 3, sample);
            EXPECT_TRUE (room.add (m, 3, sample));
        }
        EXPECT_EQ (room.getSortedBlocks(), 0);
        room.finish();
        room.finish();
        EXPECT_EQ (room.getSortedBlocks(), 1);
        EXPECT_EQ (eventsOf (clients), eventsOf (framework));

        clients.clear();
        for (int i = 0; i < events; ++i)
        {
            const juce::uint8 m[] = { 0xa0, 1, 1 };
            room.add (m, 3, i / 16);
        }
        room.finish();
        EXPECT_EQ (room.getSortedBlocks(), 1);
    }
}

TEST (HostMidiRoom, EveryInversionIsPutInTimeOrder)
{
    // Events that come earlier than one before them, by one sample or more,
    // short and long: after finish() they are where the framework's addEvent
    // puts them, sorted once.
    const Bytes clock { 0xf8 }, pressure { 0xa0, 64, 10 }, program { 0xc0, 5 };
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, Bytes>> events;
    };
    const Case cases[] = {
        { "one sample", { { 1, pressure }, { 0, pressure } } },
        { "one sample after events of one position", { { 5, clock }, { 5, program }, { 4, clock } } },
        { "one sample among later ones", { { 0, pressure }, { 2, clock }, { 1, program }, { 2, pressure } } },
        { "one sample at a time", { { 10, clock }, { 9, clock }, { 8, clock }, { 7, program } } },
        { "at the block's end", { { 511, pressure }, { 510, clock } } },
        { "many samples", { { 300, pressure }, { 2, clock } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer framework, clients;
        HostMidiRoom room (clients);
        room.prepare (1000);
        for (const auto& [sample, m] : c.events)
        {
            framework.addEvent (m.data(), (int) m.size(), sample);
            EXPECT_TRUE (room.add (m.data(), (int) m.size(), sample));
        }
        room.finish();
        EXPECT_EQ (room.getSortedBlocks(), 1);
        EXPECT_EQ (eventsOf (clients), eventsOf (framework));
    }
}

TEST (HostMidiRoom, ARoomFullOfTheShortestEventsIsSortedWhole)
{
    // The clients' room (10,272 short messages) filled out of time order
    // with one-byte messages (clock, active sensing), 7 bytes stored each,
    // as many as fit: every one of them is sorted, none lost or mangled.
    constexpr size_t room = 10272 * HostMidiRoom::shortEventBytes;
    std::mt19937 random (13);
    juce::MidiBuffer framework, clients;
    framework.ensureSize (room);
    HostMidiRoom midiRoom (clients);
    midiRoom.prepare (room);
    int added = 0;
    for (;;)
    {
        const Bytes m { (juce::uint8) (added % 2 == 0 ? 0xf8 : 0xfe) };
        const int sample = (int) (random() % 512);
        if (! midiRoom.add (m.data(), 1, sample))
            break;
        framework.addEvent (m.data(), 1, sample);
        ++added;
    }
    EXPECT_EQ (added, (int) (room / (HostMidiRoom::headerBytes + 1)));
    midiRoom.finish();
    EXPECT_EQ (midiRoom.getSortedBlocks(), 1);
    const auto sorted = eventsOf (clients), wanted = eventsOf (framework);
    ASSERT_EQ (sorted.size(), wanted.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ (sorted[i], wanted[i]) << "event " << i;
}

TEST (HostMidiRoom, SystemExclusiveIsPassedAsItCameOrDroppedWhole)
{
    // VST2 hands a message over whole (addWhole), VST3 the data between F0
    // and F7, or with its own F0 and F7 (addSysExData): each is stored as
    // one message, its every byte kept (an F7 inside it too), framed once,
    // or dropped whole where its stored size does not fit the buffer's 16
    // bits, however large (the room itself is larger than every case), and
    // the note-off after it is stored either way.
    auto data = [] (size_t size)
    {
        Bytes d (size);
        for (size_t i = 0; i < size; ++i)
            d[i] = (juce::uint8) ((i * 5 + 1) % 128);
        return d;
    };
    auto framed = [] (Bytes d)
    {
        d.insert (d.begin(), 0xf0);
        d.push_back (0xf7);
        return d;
    };
    auto withF7Inside = [&] (size_t size)
    {
        auto d = data (size);
        d[size / 2] = 0xf7;
        return d;
    };
    struct Case
    {
        const char* name;
        bool vst3;
        Bytes given;
        Bytes stored;   // empty: dropped
    };
    const std::vector<Case> cases = {
        { "VST2: a whole message", false, framed (data (1000)), framed (data (1000)) },
        { "VST2: an F7 inside", false, framed (withF7Inside (1000)), framed (withF7Inside (1000)) },
        { "VST2: the largest stored", false, framed (data (65527)), framed (data (65527)) },
        { "VST2: one byte more", false, framed (data (65528)), {} },
        { "VST2: 70,000 bytes", false, framed (data (70000 - 2)), {} },
        { "VST2: 90,000 bytes", false, framed (data (90000 - 2)), {} },
        { "VST2: 1,000,000 bytes", false, framed (data (1000000 - 2)), {} },
        { "VST3: the data", true, data (1000), framed (data (1000)) },
        { "VST3: the data with its own framing", true, framed (data (1000)), framed (data (1000)) },
        { "VST3: an F7 inside", true, withF7Inside (1000), framed (withF7Inside (1000)) },
        { "VST3: an F7 inside, framed", true, framed (withF7Inside (1000)), framed (withF7Inside (1000)) },
        { "VST3: no data", true, {}, { 0xf0, 0xf7 } },
        { "VST3: the largest stored", true, data (65527), framed (data (65527)) },
        { "VST3: one byte more", true, data (65528), {} },
        { "VST3: framed, the largest stored", true, framed (data (65527)), framed (data (65527)) },
        { "VST3: 70,000 bytes", true, data (70000), {} },
        { "VST3: 90,000 bytes", true, data (90000), {} },
        { "VST3: 1,000,000 bytes", true, data (1000000), {} },
    };
    const juce::uint8 noteOff[] = { 0x80, 64, 0 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer buffer;
        HostMidiRoom room (buffer);
        room.prepare (2000000);
        const bool added = c.vst3 ? room.addSysExData (c.given.data(), c.given.size(), 3)
                                  : room.addWhole (c.given.data(), c.given.size(), 3);
        EXPECT_EQ (added, ! c.stored.empty());
        EXPECT_TRUE (room.add (noteOff, 3, 10));
        room.finish();
        const auto events = eventsOf (buffer);
        ASSERT_EQ (events.size(), c.stored.empty() ? 1u : 2u);
        if (! c.stored.empty())
        {
            EXPECT_EQ (events.front().first, 3);
            EXPECT_TRUE (events.front().second == c.stored) << events.front().second.size() << " bytes";
        }
        EXPECT_EQ (events.back().second, Bytes (noteOff, noteOff + 3));
    }
}
