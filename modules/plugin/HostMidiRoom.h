// The room a module's framework client fills with a block's MIDI from the
// host, and the rule that decides what a burst larger than that room loses.
//
// Both clients (VST3 and VST2) reserve a MIDI buffer before processing and
// fill it inside the audio callback from whatever the host hands over, of
// any size and number, in any order. HostMidiRoom adds one host event at a
// time:
//  - an event is stored only where its whole stored size (the data and the
//    buffer's 6 bytes of position and size, kept in 16 bits) fits:
//    maxEventBytes at most;
//  - the buffer never grows past the room reserved: what does not fit is
//    dropped, never allocated for;
//  - what is held is read as the processor reads it (MidiHoldReading): a
//    release is never dropped: the room keeps, besides what is stored, one
//    short message for every note the processor holds from the events
//    passed and for every sustain pedal held down, and one more for the
//    first transport stop, all-notes-off or all-sound-off (of any channel)
//    while it holds a note; those end every note the processor holds, and
//    the room keeps nothing for them from then on. The note-ons and
//    controllers of a burst are dropped first;
//  - the note-off of a note-on dropped is dropped too (one for each note-on
//    of that channel and key dropped and not yet let go of), so that it
//    never lets go of a note of its channel and key that was passed; a
//    note-off of a note passed always comes first. An all-notes-off or
//    all-sound-off of the channel forgets the drops: a note-off after it
//    passes and lets go of nothing, as the processor counts what is held
//    by channel and key since the last end of every note;
//  - events are appended in the order they come; when one comes earlier
//    than one before it, finish() puts the block in time order (events of
//    one position in the order they came) in O(n log n), within storage
//    reserved beforehand, and counts what is held again in that order.
//
// Threads: prepare() on the host's thread before processing (it may
// allocate); add(), finish() and everything else on the audio thread, which
// never allocates (everything stays within the reserved storage) and takes
// no lock.
#pragma once

#include "model/plugin/MidiHoldReading.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vantrel::melvane
{
// What the events passed on so far hold, as the processor reads them
// (MidiHoldReading): the note-ons of every channel and key not yet let go
// (counted: a key struck twice needs two note-offs for a receiver that
// counts, as the processor does), of them the ones the processor still
// holds (those since its last end of every note), and the sustain pedals
// held down; besides, the note-ons dropped whose note-offs are to be
// dropped too. Threads: the one thread that passes the events; no
// allocation.
class HeldMidi
{
public:
    struct Effect
    {
        int adds = 0;                 // holds the event starts (a note-on, a pedal put down)
        int releases = 0;             // holds it lets go of that room is kept for
        bool endsEveryNote = false;   // for the processor: transport stop, all notes or all sound off
        bool followsDrop = false;     // the note-off of a note-on dropped
    };

    // What a message of numBytes bytes would change.
    Effect effectOf (const juce::uint8* data, int numBytes) const noexcept
    {
        using Kind = MidiHoldReading::Kind;
        const auto r = MidiHoldReading::of (data, numBytes);
        Effect e;
        const auto i = index (r.channel, r.key);
        switch (r.kind)
        {
            case Kind::noteOn:
                e.adds = 1;
                break;
            case Kind::noteOff:
                if (holds.notes[i] > 0)
                    e.releases = liveAt (i) > 0 ? 1 : 0;
                else
                    e.followsDrop = dropped[i] > 0;
                break;
            case Kind::endsEveryNote:
                e.endsEveryNote = true;
                e.releases = holds.liveNotes > 0 ? 1 : 0;
                break;
            case Kind::pedalDown:
                e.adds = holds.sustained[(size_t) r.channel] ? 0 : 1;
                break;
            case Kind::pedalUp:
                e.releases = holds.sustained[(size_t) r.channel] ? 1 : 0;
                break;
            case Kind::other:
                break;
        }
        return e;
    }

    // The short messages to keep room for once an event with effect e has
    // passed: one for each note the processor holds and each pedal down,
    // and one for an event that ends every note while it holds a note.
    int slotsAfter (const Effect& e, const juce::uint8* data, int numBytes) const noexcept
    {
        using Kind = MidiHoldReading::Kind;
        const auto kind = MidiHoldReading::of (data, numBytes).kind;
        int notes = holds.liveNotes;
        int pedals = holds.pedals;
        if (e.endsEveryNote)
            notes = 0;
        else if (kind == Kind::noteOn)
            ++notes;
        else if (kind == Kind::noteOff)
            notes -= e.releases;
        else
            pedals += e.adds - e.releases;
        return notes + pedals + (notes > 0 ? 1 : 0);
    }

    // The short messages kept for what is held now.
    int slots() const noexcept
    {
        return holds.liveNotes + holds.pedals + (holds.liveNotes > 0 ? 1 : 0);
    }

    // Records a message that was passed on.
    void apply (const juce::uint8* data, int numBytes) noexcept
    {
        using Kind = MidiHoldReading::Kind;
        const auto r = MidiHoldReading::of (data, numBytes);
        const auto i = index (r.channel, r.key);
        switch (r.kind)
        {
            case Kind::noteOn:
                ++holds.notes[i];
                holds.live[i] = liveAt (i) + 1;
                holds.liveGeneration[i] = holds.generation;
                ++holds.liveNotes;
                break;
            case Kind::noteOff:
                if (holds.notes[i] == 0)
                    break;
                --holds.notes[i];
                if (liveAt (i) > 0)
                {
                    --holds.live[i];
                    --holds.liveNotes;
                }
                break;
            case Kind::endsEveryNote:
                // The processor lets go of every note; a receiver of the
                // channel's own all-notes-off or all-sound-off does too.
                ++holds.generation;
                holds.liveNotes = 0;
                if (data[0] != 0xfc)
                    for (int k = 0; k < 128; ++k)
                    {
                        holds.notes[index (r.channel, k)] = 0;
                        dropped[index (r.channel, k)] = 0;
                    }
                break;
            case Kind::pedalDown:
            case Kind::pedalUp:
            {
                auto& down = holds.sustained[(size_t) r.channel];
                const bool nowDown = r.kind == Kind::pedalDown;
                holds.pedals += (nowDown ? 1 : 0) - (down ? 1 : 0);
                down = nowDown;
                break;
            }
            case Kind::other:
                break;
        }
    }

    // Records a message that was dropped: the note-off of a note-on
    // dropped is to be dropped too.
    void drop (const juce::uint8* data, int numBytes) noexcept
    {
        using Kind = MidiHoldReading::Kind;
        const auto r = MidiHoldReading::of (data, numBytes);
        const auto i = index (r.channel, r.key);
        if (r.kind == Kind::noteOn)
            ++dropped[i];
        else if (r.kind == Kind::noteOff && holds.notes[i] == 0 && dropped[i] > 0)
            --dropped[i];
    }

    int held() const noexcept { return holds.liveNotes + holds.pedals; }

    // What is held, apart from the note-ons dropped: kept at a block's
    // start to count its events again in time order.
    struct Holds
    {
        std::array<std::uint32_t, 16 * 128> notes {};            // passed, not let go of
        std::array<std::uint32_t, 16 * 128> live {};             // of them, held by the processor...
        std::array<std::uint32_t, 16 * 128> liveGeneration {};   // ...when counted in this generation
        std::uint32_t generation = 0;                            // ends of every note so far
        std::array<bool, 16> sustained {};
        int liveNotes = 0;
        int pedals = 0;
    };

    const Holds& getHolds() const noexcept { return holds; }
    void setHolds (const Holds& h) noexcept { holds = h; }

private:
    static size_t index (int channel, int key) noexcept { return (size_t) (channel * 128 + key); }

    std::uint32_t liveAt (size_t i) const noexcept
    {
        return holds.liveGeneration[i] == holds.generation ? holds.live[i] : 0;
    }

    Holds holds;
    std::array<std::uint32_t, 16 * 128> dropped {};
};

class HostMidiRoom
{
public:
    static constexpr size_t headerBytes = sizeof (std::int32_t) + sizeof (std::uint16_t);
    // The buffer keeps an event's whole stored size in 16 bits.
    static constexpr int maxEventBytes = 65535 - (int) headerBytes;
    // A short message stored: what the room keeps for each hold to let go.
    static constexpr size_t shortEventBytes = headerBytes + 3;

    // The framework's MIDI buffer this fills (the client's own member).
    explicit HostMidiRoom (juce::MidiBuffer& b) noexcept : buffer (b) {}

    // Host's thread, before processing: reserves roomBytes (the stored
    // events of one block) and what putting them in time order takes, and
    // empties the buffer. The holds are kept: the notes passed before stay
    // held until their releases come.
    void prepare (size_t roomBytes)
    {
        buffer.ensureSize (roomBytes);
        buffer.clear();
        room = roomBytes;
        const size_t maxEvents = roomBytes / (headerBytes + 1);
        if (order.size() < maxEvents)
            order.resize (maxEvents);
        if (scratch.size() < roomBytes)
            scratch.resize (roomBytes);
        latestSample = 0;
        outOfOrder = false;
    }

    // Length of the message at data (at most maxBytes) as the framework's
    // buffer finds it: a system-exclusive message up to and with its end
    // byte, a short one by its status byte; 0 for a data byte with no
    // status.
    static int messageLength (const juce::uint8* data, int maxBytes) noexcept
    {
        if (data == nullptr || maxBytes <= 0)
            return 0;
        if (data[0] == 0xf0 || data[0] == 0xf7)
        {
            int i = 1;
            while (i < maxBytes)
                if (data[i++] == 0xf7)
                    break;
            return i;
        }
        if (data[0] < 0x80)
            return 0;
        const int length = juce::MidiMessage::getMessageLengthFromFirstByte (data[0]);
        return length <= maxBytes ? length : 0;
    }

    // Audio thread: adds the message at data (its length found as
    // messageLength does) at sample position `sample`, or drops it. Returns
    // true when it was added.
    bool add (const juce::uint8* data, int maxBytes, int sample) noexcept
    {
        return store (data, messageLength (data, maxBytes), nullptr, sample);
    }

    // Audio thread: a system-exclusive message of numBytes bytes as the
    // host hands it over whole (VST2), its every byte kept, an F7 inside it
    // too; a message that starts with no F0 or F7 is added as add() does.
    bool addWhole (const juce::uint8* data, size_t numBytes, int sample) noexcept
    {
        if (data == nullptr || numBytes == 0)
            return false;
        if (data[0] != 0xf0 && data[0] != 0xf7)
            return add (data, (int) std::min (numBytes, (size_t) 4), sample);
        if (numBytes > (size_t) maxEventBytes)
            return false;
        return store (data, (int) numBytes, nullptr, sample);
    }

    // Audio thread: a system-exclusive message from the data a host hands
    // over (VST3): stored as F0, the data, F7. Data that carries its own
    // framing (a first F0, a last F7) is taken without it, so the message
    // is framed once; an F7 inside the data is kept.
    bool addSysExData (const juce::uint8* bytes, size_t size, int sample) noexcept
    {
        if (bytes == nullptr && size > 0)
            return false;
        if (size > 0 && bytes[0] == 0xf0)
        {
            ++bytes;
            --size;
        }
        if (size > 0 && bytes[size - 1] == 0xf7)
            --size;
        if (size > (size_t) maxEventBytes - 2)
            return false;
        return store (bytes, (int) size + 2, framing, sample);
    }

    // Audio thread, after the block's last event and before the processor
    // sees the buffer: puts the events in time order when one came earlier
    // than one before it (events of one position keep the order they came
    // in) and counts what they hold again in that order, as the processor
    // will read them. O(n log n), within the storage prepare() reserved.
    void finish() noexcept
    {
        if (! outOfOrder)
            return;
        outOfOrder = false;

        auto* const start = buffer.data.begin();
        const size_t used = (size_t) buffer.data.size();
        size_t n = 0;
        for (size_t at = 0; at < used && n < order.size(); at += headerBytes + sizeAt (start + at))
            order[n++] = { juce::readUnaligned<std::int32_t> (start + at), (std::int32_t) at };
        std::sort (order.begin(), order.begin() + (std::ptrdiff_t) n);

        size_t to = 0;
        for (size_t k = 0; k < n; ++k)
        {
            const auto* from = start + order[k].second;
            const size_t bytes = headerBytes + sizeAt (from);
            std::memcpy (scratch.data() + to, from, bytes);
            to += bytes;
        }
        std::memcpy (start, scratch.data(), to);
        ++sortedBlocks;

        held.setHolds (holdsAtStart);
        for (size_t at = 0; at < to; at += headerBytes + sizeAt (start + at))
            held.apply (start + at + headerBytes, (int) sizeAt (start + at));
    }

    size_t getRoom() const noexcept { return room; }

    // Blocks finish() put in time order (for tests).
    int getSortedBlocks() const noexcept { return sortedBlocks; }

private:
    static size_t sizeAt (const juce::uint8* event) noexcept
    {
        return juce::readUnaligned<std::uint16_t> (event + sizeof (std::int32_t));
    }

    // Stores numBytes bytes: data as it is, or (framed) F0, numBytes - 2
    // bytes of data and F7; or drops them.
    bool store (const juce::uint8* data, int numBytes, const juce::uint8* frame, int sample) noexcept
    {
        if (numBytes <= 0 || numBytes > maxEventBytes)
            return false;

        const size_t used = (size_t) buffer.data.size();
        if (used == 0)
        {
            // The client emptied the buffer: a new block.
            holdsAtStart = held.getHolds();
            latestSample = sample;
            outOfOrder = false;
        }

        const auto* const reading = frame != nullptr ? frame : data;
        const int readingBytes = frame != nullptr ? 1 : numBytes;
        const auto effect = held.effectOf (reading, readingBytes);
        if (effect.followsDrop)
        {
            held.drop (reading, readingBytes);
            return false;
        }

        // A release only needs its own room, which was kept for it; any
        // other event leaves room for the release of everything held after it.
        const size_t stored = headerBytes + (size_t) numBytes;
        const size_t reserve = effect.releases > 0 ? 0 : (size_t) held.slotsAfter (effect, reading, readingBytes) * shortEventBytes;
        if (used + stored + reserve > room)
        {
            held.drop (reading, readingBytes);
            return false;
        }

        buffer.data.insertMultiple ((int) used, 0, (int) stored);
        auto* d = buffer.data.begin() + used;
        juce::writeUnaligned<std::int32_t> (d, sample);
        juce::writeUnaligned<std::uint16_t> (d + sizeof (std::int32_t), (std::uint16_t) numBytes);
        if (frame != nullptr)
        {
            d[headerBytes] = 0xf0;
            if (numBytes > 2)
                std::memcpy (d + headerBytes + 1, data, (size_t) numBytes - 2);
            d[headerBytes + (size_t) numBytes - 1] = 0xf7;
        }
        else
        {
            std::memcpy (d + headerBytes, data, (size_t) numBytes);
        }

        held.apply (reading, readingBytes);
        if (sample < latestSample)
            outOfOrder = true;
        else
            latestSample = sample;
        return true;
    }

    static constexpr juce::uint8 framing[1] = { 0xf0 };

    juce::MidiBuffer& buffer;
    HeldMidi held;
    HeldMidi::Holds holdsAtStart;                              // what was held when the block began
    size_t room = 0;
    int latestSample = 0;                                      // the latest position in the block so far
    bool outOfOrder = false;                                   // an event came earlier than one before it
    std::vector<std::pair<std::int32_t, std::int32_t>> order;  // (position, offset) of each event
    std::vector<juce::uint8> scratch;                          // the events in their new order
    int sortedBlocks = 0;
};
} // namespace vantrel::melvane
