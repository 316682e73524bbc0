// Derives the pitch mapping from the notes held on the MIDI input.
//
// Tracks which pitch classes are held, remembers the mapping and output
// scale in force before MIDI input took over, pulls every degree to the
// nearest held pitch class while notes are held and restores the remembered
// state when the last note is released.
//
// What is held is counted by channel and key since the last end of every
// note (transport stop, all notes or all sound off of any channel): a
// note-off lets go only of a note-on of its own channel and key struck since
// then, so the note-off of a key an end of every note already let go of
// releases nothing, not even another key of its pitch class struck after.
//
// Threads: constructed and destroyed on the message thread; processMidi,
// step, processBlock, save, restore and apply run on the audio thread once
// per block. They allocate nothing and take no lock: the counts of every
// channel and key and the held list (twelve classes) are fixed storage, and
// an end of every note clears the counts in constant time, however many
// come, by starting a new generation of them. The remembered state (targets
// and output scale from before MIDI input took over) is one lock-free
// atomic word, so the state writer and a restore may read and replace it
// from any thread while the audio thread saves and restores it
// (getRemembered, setRemembered, writeState).
#pragma once

#include "model/plugin/DegreeMapping.h"
#include "model/plugin/ScaleList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace vantrel::melvane
{
class MapPointParameter;
class PluginState;

class MidiScaleInput
{
public:
    // The block's audio-thread copies of InputScale, InputScaleRoot,
    // OutputScale and Transpose; only outputScale is ever written.
    struct BlockValues
    {
        int inputScale = 0;
        int inputScaleRoot = 0;
        int outputScale = 0;
        float transpose = 0.0f;
    };

    MidiScaleInput();

    // Applies the buffer's note, all-notes-off, all-sound-off and stop
    // events to the held notes, read as MidiHoldReading reads them (the
    // clients' MIDI room keeps room for their releases by the same reading):
    // a note-on holds its channel and key, a note-off lets go of one note-on
    // of its channel and key held since the last end of every note, if any.
    // Returns true when the held set of pitch classes after
    // the buffer equals the set before it, false when the buffer changed it.
    bool processMidi (const juce::MidiBuffer& midi) noexcept;

    // One MIDI step of a block (the caller runs it only while MIDI input is
    // active): sets the search range, processes the buffer and, when the
    // held set is unchanged by it, saves, applies or restores the mapping.
    // Returns true when the step ran to completion (the held set was
    // unchanged), false when it ended after processMidi.
    bool step (const juce::MidiBuffer& midi, int quantizationRange,
               DegreeMapping& working, BlockValues& block) noexcept;

    // The processor's MIDI step of one block: does nothing while the binding
    // MidiInputIsActive is false; otherwise runs step with the current
    // MidiQuantizationRange and, when the step completes and
    // SetMapPointParametersOnMidiInput is true, writes every working target
    // into its map-point parameter (index-ordered; null entries are skipped),
    // which tells the host only about targets that really change. Reads the
    // three bindings lock-free; allocates nothing itself.
    void processBlock (const PluginState& state, const juce::MidiBuffer& midi,
                       DegreeMapping& working, BlockValues& block,
                       const juce::Array<MapPointParameter*>& mapPoints);

    // Remembers the working targets and the block's OutputScale.
    void save (const DegreeMapping& working, const BlockValues& block) noexcept;

    // Puts the remembered targets and OutputScale back.
    void restore (DegreeMapping& working, BlockValues& block) const noexcept;

    // Derives targets (mode 0) or the output scale (mode 1) from the held classes.
    void apply (DegreeMapping& working, BlockValues& block) const noexcept;

    // The state remembered from before MIDI input took over.
    struct Remembered
    {
        std::array<int, 12> mapping {};   // target degree 0..11 of each source degree
        int outputScale = 0;              // OutputScale index
    };

    // Any thread: one consistent copy of the remembered state.
    Remembered getRemembered() const noexcept;

    // Any thread: replaces the entries given and keeps the others, as one
    // atomic update. Targets are stored modulo 12; the output scale is
    // limited to -32768..32767 (the scale list is far shorter).
    void setRemembered (const std::array<std::optional<int>, 12>& mapping,
                        std::optional<int> outputScale) noexcept;

    // Adds "MappingBeforeMidiInput" and "OutputScaleIndexBeforeMidiInput" to
    // the element. Any thread.
    void writeState (juce::XmlElement& element) const;

    // Held absolute pitch classes (C = 0), in order of arrival.
    int getNumHeldPitchClasses() const noexcept { return numHeld; }
    int getHeldPitchClass (int i) const noexcept;
    bool isHeld (int pitchClass) const noexcept;
    bool hasHeldNotes() const noexcept { return numHeld > 0; }

    // True when notes were held at the end of the last completed step.
    bool isHolding() const noexcept { return holding; }

    int getMode() const noexcept { return mode; }
    void setMode (int newMode) noexcept { mode = newMode; }
    int getRange() const noexcept { return range; }
    void setRange (int newRange) noexcept { range = newRange; }

    // The note-ons of the pitch class held (of every channel and key).
    int getNoteCount (int pitchClass) const noexcept;
    // The note-ons of one channel (0..15) and key (0..127) held.
    int getKeyCount (int channel, int key) const noexcept;
    int getMappingBefore (int degree) const noexcept;
    int getOutputScaleBefore() const noexcept { return getRemembered().outputScale; }

private:
    using HeldList = std::array<int, 12>;
    static constexpr size_t numKeys = 16 * 128;

    void clearHeld() noexcept;
    std::uint32_t keyCountAt (size_t i) const noexcept;
    void addHeld (int pitchClass) noexcept;
    void removeHeld (int pitchClass) noexcept;
    static int effectiveRoot (const BlockValues& block) noexcept;
    void applyNearestHeld (DegreeMapping& working, int root) const noexcept;
    void applyScaleMatching (BlockValues& block, int root) const noexcept;

    static std::uint64_t pack (const Remembered& r) noexcept;
    static Remembered unpack (std::uint64_t word) noexcept;

    bool holding = false;
    int mode = 0;
    int range = 1;
    // Twelve 4-bit targets in bits 0..47, the output scale as a signed
    // 16-bit number in bits 48..63; all zero after construction.
    std::atomic<std::uint64_t> remembered { 0 };
    std::array<int, 12> noteCounts {};
    // Note-ons held of each channel and key (channel * 128 + key): a count
    // is current only where its generation is the held notes' generation,
    // which every end of every note advances (the others are 0).
    std::array<std::uint32_t, numKeys> keyCounts {};
    std::array<std::uint32_t, numKeys> keyGenerations {};
    std::uint32_t generation = 0;
    HeldList heldPitchClasses {};
    int numHeld = 0;
    ScaleList scales;
};
} // namespace vantrel::melvane
