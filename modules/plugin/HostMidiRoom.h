// The room a module's framework client fills with a block's MIDI from the
// host, and the rule that decides what a burst larger than that room loses.
//
// Both clients (VST3 and VST2) reserve a MIDI buffer before processing and
// fill it inside the audio callback from whatever the host hands over, of
// any size and number. HostMidiRoom adds one host event at a time:
//  - an event is stored only where its whole stored size (the data and the
//    buffer's 6 bytes of position and size, kept in 16 bits) fits:
//    maxEventBytes at most;
//  - the buffer never grows past the room reserved: what does not fit is
//    dropped, never allocated for;
//  - a release is never dropped: the room keeps, besides what is stored,
//    one short message for every note and sustain pedal the events passed
//    so far hold (HeldMidi), so a note-off, all-notes-off, all-sound-off,
//    mode change or pedal release that lets go of something passed always
//    fits; the note-ons and controllers of a burst are dropped first;
//  - the processor ends every held note on transport stop and on
//    all-notes-off or all-sound-off of any channel: while it holds a note
//    passed, one more short message is kept for the first such event, which
//    is never dropped either;
//  - events in time order (as hosts hand them over) are appended: each
//    place is looked for from where the last event went, not from the
//    buffer's start, so a burst costs time linear in its length.
//
// Threads: prepare() on the host's thread before processing (it may
// allocate); add() and everything else on the audio thread, which never
// allocates (inserts stay within the reserved storage) and takes no lock.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantrel::melvane
{
// What the events passed on so far hold: the note-ons of every channel and
// key not yet let go (counted: a key struck twice needs two note-offs for a
// receiver that counts, as the processor does) and the sustain pedals held
// down. Threads: the one thread that passes the events; no allocation.
class HeldMidi
{
public:
    struct Effect
    {
        int adds = 0;       // holds the event starts (a note-on, a pedal put down)
        int releases = 0;   // holds it lets go of
        int noteAdds = 0;              // of the holds started, notes
        int noteReleases = 0;          // of the holds let go of, notes
        bool endsEveryNote = false;    // for the processor: transport stop,
                                       // all notes or all sound off of any channel
    };

    // What a message of numBytes bytes would change.
    Effect effectOf (const juce::uint8* data, int numBytes) const noexcept
    {
        Effect e;
        if (numBytes >= 1 && data[0] == 0xfc)
            e.endsEveryNote = true;
        if (numBytes < 3 || data[0] < 0x80 || data[0] >= 0xf0)
            return e;
        const int channel = data[0] & 0x0f;
        const int kind = data[0] & 0xf0;
        const int key = data[1] & 0x7f;
        const int value = data[2] & 0x7f;
        if (kind == 0x90 && value > 0)
            e.adds = e.noteAdds = 1;
        else if (kind == 0x80 || kind == 0x90)
            e.releases = e.noteReleases = notes[index (channel, key)] > 0 ? 1 : 0;
        else if (kind == 0xb0 && key == 64 && value >= 64)
            e.adds = sustained[(size_t) channel] ? 0 : 1;
        else if (kind == 0xb0 && key == 64)
            e.releases = sustained[(size_t) channel] ? 1 : 0;
        else if (kind == 0xb0 && key == 121)
            e.releases = sustained[(size_t) channel] ? 1 : 0;
        else if (kind == 0xb0 && (key == 120 || key >= 123))
            e.releases = e.noteReleases = notesOn[(size_t) channel];
        e.endsEveryNote = kind == 0xb0 && (key == 120 || key == 123);
        return e;
    }

    // The short messages to keep room for once an event with effect e has
    // passed: one for each hold, and one for the first event that ends
    // every note while the processor holds a note passed.
    int slotsAfter (const Effect& e) const noexcept
    {
        const bool processorHolds = ! e.endsEveryNote
                                    && (e.noteAdds > 0 || (! processorEnded && heldNotes - e.noteReleases > 0));
        return numHeld + e.adds - e.releases + (processorHolds ? 1 : 0);
    }

    // Records a message that was passed on.
    void apply (const juce::uint8* data, int numBytes) noexcept
    {
        const auto e = effectOf (data, numBytes);
        if (e.endsEveryNote)
            processorEnded = true;
        if (e.adds == 0 && e.releases == 0)
            return;
        const int channel = data[0] & 0x0f;
        const int kind = data[0] & 0xf0;
        const int key = data[1] & 0x7f;
        if (kind == 0x90 && e.adds > 0)
        {
            ++notes[index (channel, key)];
            ++notesOn[(size_t) channel];
            ++heldNotes;
            processorEnded = false;
        }
        else if (kind == 0x80 || kind == 0x90)
        {
            --notes[index (channel, key)];
            --notesOn[(size_t) channel];
            --heldNotes;
        }
        else if (key == 64 || key == 121)
            sustained[(size_t) channel] = e.adds > 0;
        else
        {
            for (int k = 0; k < 128; ++k)
                notes[index (channel, k)] = 0;
            heldNotes -= notesOn[(size_t) channel];
            notesOn[(size_t) channel] = 0;
        }
        numHeld += e.adds - e.releases;
    }

    int held() const noexcept { return numHeld; }

private:
    static size_t index (int channel, int key) noexcept { return (size_t) (channel * 128 + key); }

    std::array<std::uint16_t, 16 * 128> notes {};
    std::array<int, 16> notesOn {};
    std::array<bool, 16> sustained {};
    int numHeld = 0;
    int heldNotes = 0;             // notes of every channel held
    bool processorEnded = false;   // an event ending every note passed since the last note-on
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
    // events of one block) and empties the buffer. The holds are kept: the
    // notes passed before stay held until their releases come.
    void prepare (size_t roomBytes)
    {
        buffer.ensureSize (roomBytes);
        buffer.clear();
        room = roomBytes;
        lastEnd = 0;
        lastSample = 0;
        lastSize = 0;
    }

    // Length of the message at data (at most maxBytes): a system-exclusive
    // message up to and with its end byte, a short one by its status byte;
    // 0 for a data byte with no status.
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
        const int numBytes = messageLength (data, maxBytes);
        if (numBytes <= 0 || numBytes > maxEventBytes)
            return false;

        const auto effect = held.effectOf (data, numBytes);
        const size_t stored = headerBytes + (size_t) numBytes;
        const size_t used = (size_t) buffer.data.size();
        const size_t reserve = (size_t) held.slotsAfter (effect) * shortEventBytes;
        if (used + stored + reserve > room)
            return false;

        // Where the last event went is still an event's start while nothing
        // but this has changed the buffer since (the client empties it
        // between blocks): an event not earlier than that one goes after it.
        auto* const start = buffer.data.begin();
        auto* const end = start + used;
        auto* place = (lastSize == used && used > 0 && sample >= lastSample) ? start + lastEnd : start;
        while (place < end && juce::readUnaligned<std::int32_t> (place) <= sample)
            place += headerBytes + juce::readUnaligned<std::uint16_t> (place + sizeof (std::int32_t));

        const auto offset = (int) (place - start);
        buffer.data.insertMultiple (offset, 0, (int) stored);
        auto* d = buffer.data.begin() + offset;
        juce::writeUnaligned<std::int32_t> (d, sample);
        juce::writeUnaligned<std::uint16_t> (d + sizeof (std::int32_t), (std::uint16_t) numBytes);
        std::memcpy (d + headerBytes, data, (size_t) numBytes);

        held.apply (data, numBytes);
        lastEnd = (size_t) offset + stored;
        lastSample = sample;
        lastSize = used + stored;
        return true;
    }

    size_t getRoom() const noexcept { return room; }

private:
    juce::MidiBuffer& buffer;
    HeldMidi held;
    size_t room = 0;
    size_t lastEnd = 0;    // just after the event added last
    int lastSample = 0;    // its position
    size_t lastSize = 0;   // the buffer's size right after it
};
} // namespace vantrel::melvane
