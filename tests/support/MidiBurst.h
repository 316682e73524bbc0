// A MIDI file that puts a burst of events into the first block the console
// host renders, for the tests that count what the modules do inside their
// audio callback.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace testsupport
{
// The system-exclusive message of a burst: `size` bytes of data.
inline juce::MidiMessage burstSysEx (int size)
{
    std::vector<juce::uint8> data ((size_t) size);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (juce::uint8) ((i * 7 + 3) % 128);
    return juce::MidiMessage::createSysExMessage (data.data(), size);
}

// Writes a MIDI file whose first frame holds a note on, a system-exclusive
// message of sysExSize bytes of data (if not 0) and then `controllers`
// controller messages; the note ends a second later. The controllers run
// through numbers 0 to 119 (not the channel-mode messages, which end held
// notes) on channel after channel, so that up to 1,920 of them are
// different controllers: a VST3 host turns each into a change of its own
// hidden parameter of the client.
inline bool writeMidiBurst (const juce::File& file, int controllers, int sysExSize = 0)
{
    constexpr int ticksPerQuarter = 960;   // at the file's default 120 bpm, 1,920 ticks a second
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0.0);
    if (sysExSize > 0)
        track.addEvent (burstSysEx (sysExSize), 0.0);
    for (int i = 0; i < controllers; ++i)
        track.addEvent (juce::MidiMessage::controllerEvent (1 + (i / 120) % 16, i % 120, i % 128), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 64), 2.0 * ticksPerQuarter);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! midi.writeTo (out))
        return false;
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace testsupport
