#include "model/plugin/MidiScaleInput.h"

#include "model/plugin/MapPointParameter.h"
#include "model/plugin/PluginState.h"
#include "modules/plugin/HostMidiRoom.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

using vantrel::melvane::DegreeMapping;
using vantrel::melvane::MidiScaleInput;

namespace
{
juce::MidiBuffer buffer (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    int position = 0;
    for (const auto& m : messages)
        b.addEvent (m, position++);
    return b;
}

juce::MidiMessage on (int note, int velocity = 100, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage off (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note);
}

std::array<int, 12> targetsOf (const DegreeMapping& m)
{
    std::array<int, 12> t {};
    for (int i = 0; i < 12; ++i)
        t[(size_t) i] = m.getTarget (i);
    return t;
}

std::array<int, 12> all (int target)
{
    std::array<int, 12> t {};
    t.fill (target);
    return t;
}

const juce::MidiBuffer noMidi;

constexpr int C4 = 60, D4 = 62, E4 = 64, Fs4 = 66;
} // namespace

TEST (MidiScaleInput, NoteEventsTrackTheHeldPitchClasses)
{
    struct Case
    {
        const char* what;
        std::vector<juce::MidiMessage> events;
        std::vector<int> held;
        bool unchanged;
    };
    const Case cases[] = {
        { "note-on holds its class", { on (E4) }, { 4 }, false },
        { "classes in order of arrival, any channel", { on (Fs4, 90, 3), on (D4, 5, 16) }, { 6, 2 }, false },
        { "velocity 0 counts as a note-off", { on (E4), on (E4, 0) }, {}, true },
        { "two octaves of one class need two releases",
          { on (48), on (60), off (60) }, { 0 }, false },
        { "note-off without note-on changes nothing", { off (E4) }, {}, true },
        { "other events are ignored",
          { juce::MidiMessage::controllerEvent (1, 64, 127), juce::MidiMessage::pitchWheel (1, 0) }, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiScaleInput input;
        juce::MidiBuffer b;
        for (const auto& m : c.events)
            b.addEvent (m, 0);
        EXPECT_EQ (input.processMidi (b), c.unchanged);
        ASSERT_EQ (input.getNumHeldPitchClasses(), (int) c.held.size());
        for (size_t i = 0; i < c.held.size(); ++i)
            EXPECT_EQ (input.getHeldPitchClass ((int) i), c.held[i]);
    }
}

TEST (MidiScaleInput, HeldSetComparisonIgnoresOrder)
{
    MidiScaleInput input;
    input.processMidi (buffer ({ on (E4), on (D4) }));
    // E released and pressed again: same set, other order of arrival.
    EXPECT_TRUE (input.processMidi (buffer ({ off (E4), on (E4) })));
    EXPECT_FALSE (input.processMidi (buffer ({ off (E4), on (C4) })));
    EXPECT_EQ (input.getNoteCount (0), 1);
    EXPECT_EQ (input.getNoteCount (4), 0);
}

TEST (MidiScaleInput, HeldClassesPullEveryDegreeToTheNearestHeldClass)
{
    struct Case
    {
        const char* what;
        std::vector<int> notes;
        int range, root;
        float transpose;
        std::array<int, 12> expected;
    };
    const Case cases[] = {
        { "one class attracts everything within range 6", { E4 }, 6, 0, 0.0f, all (4) },
        { "range 1 reaches only the neighbours", { E4 }, 1, 0, 0.0f, { 0, 1, 2, 4, 4, 4, 6, 7, 8, 9, 10, 11 } },
        { "ties go upward", { D4, Fs4 }, 6, 0, 0.0f, { 2, 2, 2, 2, 6, 6, 6, 6, 6, 6, 2, 2 } },
        { "rounded transposition moves the root", { C4 }, 6, 0, 2.5f, all (9) },
        { "negative transposition rounds away from zero", { C4 }, 6, 0, -1.5f, all (2) },
        { "input root counts", { C4 }, 6, 5, 0.0f, all (7) },
        { "negative range searches nothing", { E4 }, -1, 0, 0.0f, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "huge range equals range 6", { D4, Fs4 }, 1000000, 0, 0.0f, { 2, 2, 2, 2, 6, 6, 6, 6, 6, 6, 2, 2 } },
        { "out-of-range root and non-finite transposition stay defined",
          { C4 }, 6, -7, std::numeric_limits<float>::quiet_NaN(), all (7) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiScaleInput input;
        DegreeMapping working;
        for (int i = 0; i < 12; ++i)
            working.setTarget (i, 0); // rewritten whatever it was
        working.setActive (3, false);
        const auto activeBefore = working.getActiveSet();

        MidiScaleInput::BlockValues block { 0, c.root, 0, c.transpose };
        juce::MidiBuffer notes;
        for (int n : c.notes)
            notes.addEvent (on (n), 0);

        EXPECT_FALSE (input.step (notes, c.range, working, block));
        EXPECT_TRUE (input.step (noMidi, c.range, working, block));
        EXPECT_EQ (targetsOf (working), c.expected);
        EXPECT_EQ (working.getActiveSet(), activeBefore);
    }
}

TEST (MidiScaleInput, SavesOnFirstHoldAndRestoresOneBlockAfterTheLastRelease)
{
    MidiScaleInput input;
    DegreeMapping working;
    working.setTarget (1, 0);
    working.setTarget (6, 7);
    const auto original = working;
    MidiScaleInput::BlockValues block { 0, 0, 3, 0.0f };

    // The block that brings the note leaves the mapping alone.
    EXPECT_FALSE (input.step (buffer ({ on (E4) }), 6, working, block));
    EXPECT_EQ (working, original);
    EXPECT_FALSE (input.isHolding());

    // The next block saves and applies.
    EXPECT_TRUE (input.step (noMidi, 6, working, block));
    EXPECT_TRUE (input.isHolding());
    EXPECT_EQ (targetsOf (working), all (4));
    EXPECT_EQ (input.getMappingBefore (1), 0);
    EXPECT_EQ (input.getMappingBefore (6), 7);
    EXPECT_EQ (input.getOutputScaleBefore(), 3);

    // While held, apply follows root changes at once.
    block.inputScaleRoot = 2;
    block.outputScale = 8;
    EXPECT_TRUE (input.step (noMidi, 6, working, block));
    EXPECT_EQ (targetsOf (working), all (2));

    // Release: unchanged in its own block, restored in the next.
    EXPECT_FALSE (input.step (buffer ({ off (E4) }), 6, working, block));
    EXPECT_EQ (targetsOf (working), all (2));
    EXPECT_TRUE (input.step (noMidi, 6, working, block));
    EXPECT_FALSE (input.isHolding());
    EXPECT_EQ (working, original);
    EXPECT_EQ (block.outputScale, 3);

    // Nothing held and nothing happening: nothing changes.
    block.outputScale = 9;
    EXPECT_TRUE (input.step (noMidi, 6, working, block));
    EXPECT_EQ (block.outputScale, 9);
}

TEST (MidiScaleInput, PanicEventsReleaseEveryHeldNote)
{
    const juce::MidiMessage panics[] = {
        juce::MidiMessage::allNotesOff (5),
        juce::MidiMessage::allSoundOff (1),
        juce::MidiMessage::midiStop(),
    };
    for (const auto& panic : panics)
    {
        SCOPED_TRACE (panic.getDescription().toStdString());
        MidiScaleInput input;
        DegreeMapping working;
        MidiScaleInput::BlockValues block;
        input.step (buffer ({ on (E4), on (64 + 12) }), 6, working, block);
        input.step (noMidi, 6, working, block);
        ASSERT_EQ (targetsOf (working), all (4));

        EXPECT_FALSE (input.step (buffer ({ panic }), 6, working, block));
        EXPECT_FALSE (input.hasHeldNotes());
        EXPECT_EQ (input.getNoteCount (4), 0);
        EXPECT_TRUE (input.step (noMidi, 6, working, block));
        EXPECT_EQ (working, DegreeMapping());

        // A stray note-off after the panic does not underflow the count.
        input.step (buffer ({ off (E4), on (E4) }), 6, working, block);
        EXPECT_EQ (input.getNoteCount (4), 1);
    }
}

TEST (MidiScaleInput, AKeyLetGoOfAfterAnEndOfEveryNoteReleasesNoKeyStruckSince)
{
    // What is held is counted by channel and key since the last end of
    // every note (a stop, all notes or all sound off of any channel): the
    // note-off of a key that end let go of lets go of nothing, not even a
    // key of its pitch class struck after it. Hosts send such ends on stop
    // and start while keys are still down. Expected: the pitch classes held
    // after the buffers (each inner list one buffer).
    constexpr int Cs4 = 61, Cs5 = 73;
    const auto allNotesOff = juce::MidiMessage::allNotesOff (1);
    const auto allSoundOff = juce::MidiMessage::allSoundOff (1);
    const auto otherChannel = juce::MidiMessage::allNotesOff (16);
    const auto stop = juce::MidiMessage::midiStop();
    struct Case
    {
        const char* what;
        std::vector<std::vector<juce::MidiMessage>> buffers;
        std::vector<int> held;
    };
    const Case cases[] = {
        { "C#5, all notes off, C#4, C#5 let go of", { { on (Cs5) }, { allNotesOff }, { on (Cs4) }, { off (Cs5) } }, { 1 } },
        { "all sound off", { { on (Cs5) }, { allSoundOff }, { on (Cs4) }, { off (Cs5) } }, { 1 } },
        { "all notes off of another channel", { { on (Cs5) }, { otherChannel }, { on (Cs4) }, { off (Cs5) } }, { 1 } },
        { "a stop", { { on (Cs5) }, { stop }, { on (Cs4) }, { off (Cs5) } }, { 1 } },
        { "all in one buffer", { { on (Cs5), stop, on (Cs4), off (Cs5) } }, { 1 } },
        { "two ends between", { { on (Cs5), stop }, { allNotesOff, on (Cs4) }, { off (Cs5) } }, { 1 } },
        { "and C#4's own note-off then lets go of it", { { on (Cs5) }, { stop }, { on (Cs4) }, { off (Cs5) }, { off (Cs4) } }, {} },
        { "the same key struck again is let go of by its note-off",
          { { on (Cs5) }, { stop }, { on (Cs5) }, { off (Cs5) } }, {} },
        { "a key struck twice before the end: its later note-offs let go of nothing struck after",
          { { on (Cs5), on (Cs5) }, { stop }, { on (Cs5) }, { off (Cs5) }, { off (Cs5) }, { on (Cs4) }, { off (Cs5) } }, { 1 } },
        { "a note-off of another channel lets go of nothing", { { on (Cs4, 100, 1) }, { off (Cs4, 2) } }, { 1 } },
        { "nor one of another key of the class", { { on (Cs4) }, { off (Cs5) } }, { 1 } },
        { "keys of one class on two channels need both releases",
          { { on (Cs4, 100, 1), on (Cs5, 100, 2) }, { off (Cs5, 2) } }, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiScaleInput input;
        for (const auto& messages : c.buffers)
        {
            juce::MidiBuffer b;
            for (const auto& m : messages)
                b.addEvent (m, 0);
            input.processMidi (b);
        }
        std::vector<int> held;
        for (int i = 0; i < input.getNumHeldPitchClasses(); ++i)
            held.push_back (input.getHeldPitchClass (i));
        EXPECT_EQ (held, c.held);
        EXPECT_EQ (input.getNoteCount (1), (int) c.held.size());
    }
}

TEST (MidiScaleInput, EveryChannelAndKeyIsCountedAndEndedAtOnce)
{
    // Every key of every channel struck (odd keys twice), then a thousand
    // stops, one key struck, and the note-offs of every other key of every
    // channel: only that key is held, and counted once.
    MidiScaleInput input;
    juce::MidiBuffer b;
    for (int channel = 1; channel <= 16; ++channel)
        for (int key = 0; key < 128; ++key)
            for (int times = 0; times < 1 + (key % 2); ++times)
                b.addEvent (on (key, 100, channel), 0);
    input.processMidi (b);
    EXPECT_EQ (input.getNumHeldPitchClasses(), 12);
    EXPECT_EQ (input.getKeyCount (15, 127), 2);
    EXPECT_EQ (input.getKeyCount (0, 0), 1);
    EXPECT_EQ (input.getNoteCount (1), 16 * (11 * 2));

    juce::MidiBuffer ends;
    for (int i = 0; i < 1000; ++i)
        ends.addEvent (juce::MidiMessage::midiStop(), 0);
    ends.addEvent (on (66, 100, 7), 1);
    for (int channel = 1; channel <= 16; ++channel)
        for (int key = 0; key < 128; ++key)
            if (channel != 7 || key != 66)
                ends.addEvent (off (key, channel), 2);
    input.processMidi (ends);
    ASSERT_EQ (input.getNumHeldPitchClasses(), 1);
    EXPECT_EQ (input.getHeldPitchClass (0), 6);
    EXPECT_EQ (input.getKeyCount (6, 66), 1);
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_EQ (input.getNoteCount (pc), pc == 6 ? 1 : 0) << pc;
}

TEST (MidiScaleInput, MalformedEventsAreIgnored)
{
    MidiScaleInput input;
    juce::MidiBuffer b;
    const juce::uint8 shortNoteOn[] = { 0x90, 64 };
    const juce::uint8 badNote[] = { 0x90, 0xC0, 100 };
    const juce::uint8 shortController[] = { 0xB0 };
    b.addEvent (shortNoteOn, 2, 0);
    b.addEvent (badNote, 3, 0);
    b.addEvent (shortController, 1, 0);
    EXPECT_TRUE (input.processMidi (b));
    EXPECT_FALSE (input.hasHeldNotes());
}

TEST (MidiScaleInput, WhatTheClientsRoomPassesReleasesNoOtherHeldNote)
{
    // The held notes fed, block by block, with what the modules' clients
    // pass on from a host through their MIDI room (HostMidiRoom, as large as
    // theirs: 10,272 short messages), past that room. Expected: the pitch
    // classes held at the end.
    using vantrel::melvane::HostMidiRoom;
    using Block = std::vector<std::vector<juce::uint8>>;
    constexpr int Cs4 = 61, Cs5 = 73;
    auto chord = [] (int notes, int last, juce::uint8 status)
    {
        // Notes on every channel below C#, the last one given.
        Block b;
        for (int i = 0; i < notes - 1; ++i)
            b.push_back ({ (juce::uint8) (status | (i / 12 % 16)), (juce::uint8) (i % 12 == 1 ? 0 : i % 12), 100 });
        b.push_back ({ status, (juce::uint8) last, 100 });
        return b;
    };
    auto unreleased = [] (int notes)
    {
        // Notes never released on channels 1 to 15, a thousand a block:
        // what they hold fills the room.
        std::vector<Block> blocks ((size_t) notes / 1000);
        for (int i = 0; i < notes; ++i)
            blocks[(size_t) (i / 1000)].push_back ({ (juce::uint8) (0x90 | (i % 15)), (juce::uint8) (i / 15 % 128), 100 });
        return blocks;
    };
    struct Case
    {
        const char* name;
        std::vector<Block> blocks;
        std::vector<int> held;
    };
    std::vector<Case> cases;
    {
        // C#4 held, a 6,000-note chord with C#5 (dropped past the room),
        // then their note-offs: C#4 stays held.
        std::vector<Block> blocks { { { 0x90, Cs4, 100 } }, chord (6000, Cs5, 0x90), chord (6000, Cs5, 0x80) };
        cases.push_back ({ "a dropped note-on's note-off", blocks, { 1 } });
        cases.push_back ({ "and then C#4's own note-off", blocks, {} });
        cases.back().blocks.push_back ({ { 0x80, Cs4, 0 } });
    }
    {
        // C#5 dropped past the room, an all-notes-off of its channel (the
        // room forgets the drop and passes C#5's note-off), C#4 struck,
        // C#5's note-off: C#4 stays held.
        std::vector<Block> blocks { chord (6000, Cs5, 0x90), { { 0xb0, 123, 0 } }, { { 0x90, Cs4, 100 } }, { { 0x80, Cs5, 0 } } };
        cases.push_back ({ "a dropped note-on's note-off after an all-notes-off of its channel", blocks, { 1 } });
    }
    for (const auto& end : std::vector<juce::uint8> { 0xfc, 0xbf })
    {
        // 20,000 notes never released, a stop or an all-notes-off of
        // another channel, then a new note is held and released.
        auto blocks = unreleased (20000);
        blocks.push_back ({ end == 0xfc ? std::vector<juce::uint8> { 0xfc } : std::vector<juce::uint8> { end, 123, 0 } });
        blocks.push_back ({ { 0x90, 66, 100 } });
        cases.push_back ({ end == 0xfc ? "a new note after a stop that ended 20,000" : "after an all-notes-off of another channel",
                           blocks, { 6 } });
        blocks.push_back ({ { 0x80, 66, 0 } });
        cases.push_back ({ "and its release", blocks, {} });
    }
    {
        // C#4 held, a note-off with a status byte for its key (read as key
        // 61 with its top bit cleared), a burst past the room with C#4's
        // real release at its end.
        Block burst;
        for (int i = 0; i < 12000; ++i)
            burst.push_back ({ 0xa0, (juce::uint8) (i % 128), 1 });
        burst.push_back ({ 0x80, Cs4, 0 });
        cases.push_back ({ "a malformed note-off before a burst", { { { 0x90, Cs4, 100 } }, { { 0x80, 0xbd, 0 } }, burst }, {} });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiScaleInput input;
        juce::MidiBuffer passed;
        HostMidiRoom room (passed);
        room.prepare (10272 * HostMidiRoom::shortEventBytes);
        for (const auto& block : c.blocks)
        {
            passed.clear();
            int sample = 0;
            for (const auto& m : block)
                room.add (m.data(), (int) m.size(), sample++ / 32);
            room.finish();
            input.processMidi (passed);
        }
        std::vector<int> held;
        for (int i = 0; i < input.getNumHeldPitchClasses(); ++i)
            held.push_back (input.getHeldPitchClass (i));
        EXPECT_EQ (held, c.held);
    }
}

TEST (MidiScaleInput, ScaleMatchingModeChoosesTheOutputScale)
{
    MidiScaleInput input;
    input.setMode (1);
    DegreeMapping working;
    working.setTarget (2, 9);
    const auto before = working;

    // D E F G A B C held with root D: steps 0 2 3 5 7 9 10, dorian (index 1).
    MidiScaleInput::BlockValues block { 0, 2, 10, 0.0f };
    juce::MidiBuffer notes;
    for (int n : { 62, 64, 65, 67, 69, 71, 72 })
        notes.addEvent (on (n), 0);
    input.step (notes, 6, working, block);
    input.step (noMidi, 6, working, block);
    EXPECT_EQ (block.outputScale, 1);
    EXPECT_EQ (working, before);

    // A set that is no seven-step scale leaves the output scale alone.
    MidiScaleInput other;
    other.setMode (1);
    MidiScaleInput::BlockValues block2 { 0, 0, 10, 0.0f };
    other.step (buffer ({ on (C4), on (E4) }), 6, working, block2);
    other.step (noMidi, 6, working, block2);
    EXPECT_EQ (block2.outputScale, 10);
}

TEST (MidiScaleInput, WritesTheRememberedState)
{
    MidiScaleInput input;
    juce::XmlElement fresh ("MidiInput");
    input.writeState (fresh);
    const auto* mapping = fresh.getChildByName ("MappingBeforeMidiInput");
    ASSERT_NE (mapping, nullptr);
    ASSERT_EQ (mapping->getNumChildElements(), 12);
    for (int i = 0; i < 12; ++i)
    {
        const auto* point = mapping->getChildElement (i);
        EXPECT_EQ (point->getTagName(), "MapPoint" + juce::String (i));
        EXPECT_EQ (point->getStringAttribute ("currentValue"), "0");
    }
    const auto* scale = fresh.getChildByName ("OutputScaleIndexBeforeMidiInput");
    ASSERT_NE (scale, nullptr);
    EXPECT_EQ (scale->getStringAttribute ("currentValue"), "0");
    EXPECT_EQ (fresh.getChildElement (1), scale);

    DegreeMapping working;
    working.setTarget (11, 3);
    input.save (working, { 0, 0, 7, 0.0f });
    juce::XmlElement saved ("MidiInput");
    input.writeState (saved);
    EXPECT_EQ (saved.getChildByName ("MappingBeforeMidiInput")->getChildByName ("MapPoint11")
                   ->getStringAttribute ("currentValue"), "3");
    EXPECT_EQ (saved.getChildByName ("MappingBeforeMidiInput")->getChildByName ("MapPoint4")
                   ->getStringAttribute ("currentValue"), "4");
    EXPECT_EQ (saved.getChildByName ("OutputScaleIndexBeforeMidiInput")
                   ->getStringAttribute ("currentValue"), "7");
}

// The processor's block step: gated by MidiInputIsActive, range from
// MidiQuantizationRange, map-point parameters written only when asked and
// only where a target changes.
TEST (MidiScaleInput, BlockStepFollowsTheStateAndWritesMapPoints)
{
    vantrel::melvane::PluginState state;
    vantrel::melvane::MappingManager manager;
    juce::OwnedArray<vantrel::melvane::MapPointParameter> owned;
    juce::Array<vantrel::melvane::MapPointParameter*> mapPoints;
    for (int i = 0; i < 12; ++i)
        mapPoints.add (owned.add (new vantrel::melvane::MapPointParameter (manager, i, juce::AudioProcessor::wrapperType_VST3)));

    struct CountingHost : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++values; }
        void parameterGestureChanged (int, bool) override {}
        int values = 0;
    } host;
    for (auto* p : mapPoints)
        p->addListener (&host);

    MidiScaleInput input;
    DegreeMapping working;
    MidiScaleInput::BlockValues block;

    // Inactive: the events are not even counted.
    state.midiInputIsActive.setValue (false);
    input.processBlock (state, buffer ({ on (E4) }), working, block, mapPoints);
    EXPECT_FALSE (input.hasHeldNotes());

    state.midiInputIsActive.setValue (true);
    state.midiQuantizationRange.setValue (1);
    input.processBlock (state, buffer ({ on (E4) }), working, block, mapPoints);
    EXPECT_EQ (host.values, 0);
    input.processBlock (state, noMidi, working, block, mapPoints);
    EXPECT_EQ (targetsOf (working), (std::array<int, 12> { 0, 1, 2, 4, 4, 4, 6, 7, 8, 9, 10, 11 }));
    EXPECT_EQ (host.values, 0); // the host hears of it from the message thread
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return host.values >= 2; }));
    testsupport::settleMessageThread();
    EXPECT_EQ (host.values, 2); // only degrees 3 and 5 changed
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (mapPoints[i]->getTarget(), working.getTarget (i));

    // Without propagation the parameters keep their targets.
    state.setMapPointParametersOnMidiInput.setValue (false);
    input.processBlock (state, buffer ({ off (E4) }), working, block, mapPoints);
    input.processBlock (state, noMidi, working, block, mapPoints);
    EXPECT_EQ (working, DegreeMapping());
    EXPECT_EQ (mapPoints[3]->getTarget(), 4);
    testsupport::settleMessageThread();
    EXPECT_EQ (host.values, 2);

    for (auto* p : mapPoints)
        p->removeListener (&host);
}
