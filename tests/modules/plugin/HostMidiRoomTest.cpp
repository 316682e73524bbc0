// The room the modules' clients fill with a block's MIDI from the host
// (HostMidiRoom), and the framework's MIDI buffer it fills.
//
// Faults these tests catch (each was seen through the modules):
//  - the framework's buffer let in an event whose stored size (data and 6
//    header bytes) wrapped its 16 bits: the next insertion looped for ever
//    or walked past the buffer;
//  - past the reserved room every later event was dropped in arrival order,
//    the release of a held note too, which then stayed held (and a
//    transport stop, which the processor takes for the end of every note);
//  - each event's place was looked for from the buffer's start (a burst
//    cost time quadratic in its length; MidiBurstBench prints it): the
//    places found from where the last event went must be the same.
#include "modules/plugin/HostMidiRoom.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using vantrel::melvane::HostMidiRoom;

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
    // step empties the buffer as the clients do between blocks (what is
    // held stays held). Expected: which events were stored.
    struct Step
    {
        std::vector<juce::uint8> message;   // empty: the next block
        bool stored;
    };
    const std::vector<juce::uint8> next;
    const std::vector<juce::uint8> cc { 0xb0, 1, 10 }, pressure { 0xa0, 64, 10 };
    const std::vector<juce::uint8> on64 { 0x90, 64, 100 }, off64 { 0x80, 64, 0 }, on64Zero { 0x90, 64, 0 };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        size_t shortMessages = 4;   // the room
    };
    // While the processor holds a note passed, one message more is kept for
    // the first event that ends every note there (transport stop, all notes
    // or all sound off of any channel).
    const std::vector<juce::uint8> stop { 0xfc }, allOff1 { 0xb1, 123, 0 };
    const Case cases[] = {
        { "a note held through a burst", { { on64, true }, { cc, true }, { cc, false }, { pressure, false }, { off64, true } } },
        { "a note held before the burst's block", { { on64, true }, { next, true }, { cc, true }, { cc, true }, { cc, false }, { on64Zero, true } } },
        { "a key struck twice needs both releases", { { on64, true }, { on64, true }, { cc, false }, { off64, true }, { cc, false }, { off64, true } }, 5 },
        { "a held pedal", { { { 0xb0, 64, 127 }, true }, { cc, true }, { cc, true }, { cc, false }, { { 0xb0, 64, 0 }, true } } },
        { "a pedal put down twice is one hold", { { { 0xb0, 64, 127 }, true }, { { 0xb0, 64, 100 }, true }, { cc, true }, { cc, false }, { { 0xb0, 64, 10 }, true } } },
        { "reset of all controllers lets the pedal go", { { { 0xb1, 64, 127 }, true }, { cc, true }, { cc, true }, { cc, false }, { { 0xb1, 121, 0 }, true } } },
        { "all notes off lets the channel's notes go", { { { 0x90, 60, 1 }, true }, { { 0x90, 61, 1 }, true }, { cc, false }, { { 0xb0, 123, 0 }, true }, { cc, true } }, 5 },
        { "all sound off too", { { { 0x92, 60, 1 }, true }, { { 0x92, 61, 1 }, true }, { cc, false }, { { 0xb2, 120, 0 }, true }, { cc, true } }, 5 },
        { "transport stop ends the processor's notes", { { on64, true }, { cc, true }, { cc, false }, { stop, true }, { stop, false }, { off64, true } } },
        { "all notes off of another channel ends them too", { { on64, true }, { cc, true }, { cc, false }, { allOff1, true }, { allOff1, false }, { off64, true } } },
        { "a note-on after a stop is kept room for again", { { on64, true }, { stop, true }, { { 0x90, 65, 1 }, true }, { cc, false }, { stop, true }, { off64, true } }, 6 },
        { "a stop with nothing held may be dropped", { { cc, true }, { cc, true }, { cc, true }, { cc, true }, { stop, false } } },
        { "a release of what was not passed may be dropped", { { cc, true }, { cc, true }, { cc, true }, { cc, true }, { off64, false } } },
        { "a note-on that does not fit leaves no hold", { { cc, true }, { cc, true }, { cc, true }, { on64, false }, { next, true }, { cc, true }, { cc, true }, { cc, true }, { cc, true } } },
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
                buffer.clear();
                continue;
            }
            EXPECT_EQ (room.add (step.message.data(), (int) step.message.size(), sample++), step.stored) << "step " << i;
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
        ASSERT_EQ (clients.data.size(), framework.data.size());
        EXPECT_EQ (eventsOf (clients), eventsOf (framework));
    }
}
