// How the plug-in reads one MIDI message for what it holds: the one rule
// both the processor's held notes (MidiScaleInput) and the clients' MIDI
// room (modules/plugin/HostMidiRoom.h), which keeps room for their
// releases, go by, so that the room never counts as a release what the
// processor ignores, nor the other way round.
//
//  - transport stop (0xFC), and all sound off (controller 120) or all notes
//    off (controller 123) of any channel: the processor ends every note;
//  - a note-on (0x9n, velocity above 0) or a note-off (0x8n, or 0x9n with
//    velocity 0) of three bytes whose key and velocity are data bytes (top
//    bit clear); a note message with a status byte in its data is no note.
//    A note-off lets go of a note-on of its channel and key struck since
//    the last end of every note, or of nothing;
//  - sustain pedal (controller 64): down from 64 on, up below; reset of all
//    controllers (121) puts it up too;
//  - anything else holds or lets go of nothing.
//
// Threads: any; no allocation.
#pragma once

#include <cstdint>

namespace vantrel::melvane
{
struct MidiHoldReading
{
    enum class Kind
    {
        other,
        noteOn,
        noteOff,
        endsEveryNote,
        pedalDown,
        pedalUp,
    };

    Kind kind = Kind::other;
    int channel = 0;   // 0..15
    int key = 0;       // 0..127, for notes

    static MidiHoldReading of (const std::uint8_t* data, int numBytes) noexcept
    {
        MidiHoldReading r;
        if (data == nullptr || numBytes < 1)
            return r;
        const int status = data[0];
        if (status == 0xfc)
        {
            r.kind = Kind::endsEveryNote;
            return r;
        }
        const int type = status & 0xf0;
        if (status >= 0xf0 || type < 0x80)
            return r;
        r.channel = status & 0x0f;
        if (type == 0xb0 && numBytes >= 2 && (data[1] == 120 || data[1] == 123))
        {
            r.kind = Kind::endsEveryNote;
            return r;
        }
        if (numBytes < 3 || (data[1] & 0x80) != 0 || (data[2] & 0x80) != 0)
            return r;
        if (type == 0x80 || type == 0x90)
        {
            r.key = data[1];
            r.kind = (type == 0x90 && data[2] > 0) ? Kind::noteOn : Kind::noteOff;
        }
        else if (type == 0xb0 && data[1] == 64)
            r.kind = data[2] >= 64 ? Kind::pedalDown : Kind::pedalUp;
        else if (type == 0xb0 && data[1] == 121)
            r.kind = Kind::pedalUp;
        return r;
    }
};
} // namespace vantrel::melvane
