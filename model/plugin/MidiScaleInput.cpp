/*
 * Reads each MIDI event through MidiHoldReading, counts note-ons per channel and key, and keeps
 * the set of held pitch classes; an end of every note clears the counts in constant time by
 * advancing a generation number instead of wiping the arrays. step compares the held set before
 * and after the buffer, and only when the set is unchanged does it save, apply or restore,
 * according to whether notes were held before and are held now. apply either pulls every degree to
 * the nearest held class or picks an output scale matching the held classes. The mapping and
 * output scale from before MIDI took over live in one packed atomic word that other threads may
 * read and update.
 */
#include "model/plugin/MidiScaleInput.h"

#include "model/plugin/MapPointParameter.h"
#include "model/plugin/MidiHoldReading.h"
#include "model/plugin/PluginState.h"
#include "model/plugin/StateChunk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vantrel::melvane
{
namespace
{
// The second modulo lifts negative remainders into 0..11: -1 % 12 is -1, plus 12 is 11, and 11 %
// 12 is 11.
constexpr int mod12 (long long v) noexcept
{
    return (int) (((v % 12) + 12) % 12);
}

// Beyond six semitones every pitch class is within reach, so a larger search
// range finds the same classes; capping it bounds the work per block.
constexpr int maxUsefulRange = 6;

// Only the first count entries are sorted; the rest keep their values and are never compared.
std::array<int, 12> sortedCopy (const std::array<int, 12>& list, int count) noexcept
{
    auto copy = list;
    std::sort (copy.begin(), copy.begin() + count);
    return copy;
}
} // namespace

MidiScaleInput::MidiScaleInput() = default;

int MidiScaleInput::getHeldPitchClass (int i) const noexcept
{
    return juce::isPositiveAndBelow (i, numHeld) ? heldPitchClasses[(size_t) i] : -1;
}

bool MidiScaleInput::isHeld (int pitchClass) const noexcept
{
    for (int i = 0; i < numHeld; ++i)
        if (heldPitchClasses[(size_t) i] == pitchClass)
            return true;
    return false;
}

int MidiScaleInput::getNoteCount (int pitchClass) const noexcept
{
    return juce::isPositiveAndBelow (pitchClass, 12) ? noteCounts[(size_t) pitchClass] : 0;
}

int MidiScaleInput::getKeyCount (int channel, int key) const noexcept
{
    if (! juce::isPositiveAndBelow (channel, 16) || ! juce::isPositiveAndBelow (key, 128))
        return 0;
    // Counts are 32-bit unsigned, so they are capped at the int maximum before the cast.
    return (int) std::min (keyCountAt ((size_t) (channel * 128 + key)), (std::uint32_t) std::numeric_limits<int>::max());
}

std::uint32_t MidiScaleInput::keyCountAt (size_t i) const noexcept
{
    // A count left from an older generation reads as 0; that is how clearHeld empties every key
    // without touching the arrays.
    return keyGenerations[i] == generation ? keyCounts[i] : 0;
}

int MidiScaleInput::getMappingBefore (int degree) const noexcept
{
    return juce::isPositiveAndBelow (degree, 12) ? getRemembered().mapping[(size_t) degree] : -1;
}

// Each target, reduced mod 12, fits in four bits; a target of 13 is stored as 1 in bits 4..7. The
// output scale is clamped to 16 bits and stored as its two's-complement pattern, so -1 becomes
// 0xFFFF.
std::uint64_t MidiScaleInput::pack (const Remembered& r) noexcept
{
    std::uint64_t word = 0;
    for (int i = 0; i < 12; ++i)
        word |= (std::uint64_t) mod12 (r.mapping[(size_t) i]) << (i * 4);
    const auto scale = (std::int16_t) juce::jlimit (-32768, 32767, r.outputScale);
    word |= (std::uint64_t) (std::uint16_t) scale << 48;
    return word;
}

MidiScaleInput::Remembered MidiScaleInput::unpack (std::uint64_t word) noexcept
{
    Remembered r;
    for (int i = 0; i < 12; ++i)
        r.mapping[(size_t) i] = (int) ((word >> (i * 4)) & 0xFu);
    // Casting through int16_t sign-extends the top 16 bits, turning 0xFFFF back into -1.
    r.outputScale = (std::int16_t) (std::uint16_t) (word >> 48);
    return r;
}

MidiScaleInput::Remembered MidiScaleInput::getRemembered() const noexcept
{
    return unpack (remembered.load (std::memory_order_acquire));
}

void MidiScaleInput::setRemembered (const std::array<std::optional<int>, 12>& mapping,
                                    std::optional<int> outputScale) noexcept
{
    auto current = remembered.load (std::memory_order_acquire);
    // On failure, compare_exchange_weak reloads current, so the merge is redone on the latest
    // word; spurious failures just go round again.
    for (;;)
    {
        auto r = unpack (current);
        for (int i = 0; i < 12; ++i)
            if (const auto& t = mapping[(size_t) i])
                r.mapping[(size_t) i] = *t;
        if (outputScale)
            r.outputScale = *outputScale;
        if (remembered.compare_exchange_weak (current, pack (r), std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

void MidiScaleInput::clearHeld() noexcept
{
    noteCounts.fill (0);
    numHeld = 0;
    // Every key's count is out of date from now on. Once in 2^32 ends the
    // generations wrap and the counts are cleared for real.
    if (++generation == 0)
    {
        keyCounts.fill (0);
        keyGenerations.fill (0);
    }
}

void MidiScaleInput::addHeld (int pitchClass) noexcept
{
    if (! isHeld (pitchClass) && numHeld < (int) heldPitchClasses.size())
        heldPitchClasses[(size_t) numHeld++] = pitchClass;
}

void MidiScaleInput::removeHeld (int pitchClass) noexcept
{
    int kept = 0;
    for (int i = 0; i < numHeld; ++i)
        if (heldPitchClasses[(size_t) i] != pitchClass)
            heldPitchClasses[(size_t) kept++] = heldPitchClasses[(size_t) i];
    numHeld = kept;
}

bool MidiScaleInput::processMidi (const juce::MidiBuffer& midi) noexcept
{
    // The list is copied before the buffer changes it, so the held set can be compared afterwards.
    const auto before = heldPitchClasses;
    const int numBefore = numHeld;

    for (const auto event : midi)
    {
        // The one reading the clients' MIDI room keeps its room for
        // releases by (MidiHoldReading): what it takes as a release is what
        // is released here. All notes off, all sound off and transport stop
        // end every held note, so a derived mapping does not outlive a
        // panic; a note event with a status byte in its data is ignored.
        using Kind = MidiHoldReading::Kind;
        const auto reading = MidiHoldReading::of (event.data, event.numBytes);
        if (reading.kind == Kind::endsEveryNote)
        {
            clearHeld();
            continue;
        }

        if (reading.kind != Kind::noteOn && reading.kind != Kind::noteOff)
            continue;

        // A note-off lets go of a note-on of its own channel and key held
        // since the last end of every note, or of nothing.
        const auto i = (size_t) (reading.channel * 128 + reading.key);
        // Key 61 gives pitch class 1, whatever its channel or octave.
        const int pitchClass = reading.key % 12;
        auto& count = noteCounts[(size_t) pitchClass];
        if (reading.kind == Kind::noteOn)
        {
            // The first note-on of a key in a new generation starts that key's count from 0.
            if (keyGenerations[i] != generation)
            {
                keyGenerations[i] = generation;
                keyCounts[i] = 0;
            }
            // A note-on that would overflow either count is dropped whole, so the key counts and
            // class counts stay in step.
            if (keyCounts[i] == std::numeric_limits<std::uint32_t>::max() || count == std::numeric_limits<int>::max())
                continue;
            ++keyCounts[i];
            // Only the rise from 0 adds the class, so two keys of one class list it once.
            if (count++ == 0)
                addHeld (pitchClass);
        }
        else
        {
            // A note-off with no current note-on of its channel and key, including one already
            // ended by an end of every note, changes nothing.
            if (keyCountAt (i) == 0)
                continue;
            --keyCounts[i];
            if (--count == 0)
                removeHeld (pitchClass);
        }
    }

    if (numBefore != numHeld)
        return false;

    // The lists are in order of arrival, so they are sorted first: {4, 0} before and {0, 4} after
    // count as equal.
    const auto a = sortedCopy (before, numBefore);
    const auto b = sortedCopy (heldPitchClasses, numHeld);
    return std::equal (a.begin(), a.begin() + numHeld, b.begin());
}

bool MidiScaleInput::step (const juce::MidiBuffer& midi, int quantizationRange,
                           DegreeMapping& working, BlockValues& block) noexcept
{
    range = quantizationRange;
    if (! processMidi (midi))
        return false;

    const bool was = holding;
    holding = hasHeldNotes();

    // Releasing the last note restores the remembered state. A hold that continues is applied
    // again. A first hold saves before applying, so what is remembered is the state from before
    // MIDI took over.
    if (was && ! holding)
        restore (working, block);
    else if (was && holding)
        apply (working, block);
    else if (! was && holding)
    {
        save (working, block);
        apply (working, block);
    }
    return true;
}

void MidiScaleInput::processBlock (const PluginState& state, const juce::MidiBuffer& midi,
                                   DegreeMapping& working, BlockValues& block,
                                   const juce::Array<MapPointParameter*>& mapPoints)
{
    if (! state.midiInputIsActive.getValueWithoutLock())
        return;

    if (! step (midi, state.midiQuantizationRange.getValueWithoutLock(), working, block))
        return;

    if (! state.setMapPointParametersOnMidiInput.getValueWithoutLock())
        return;

    // Stops at twelve or at the end of mapPoints, whichever comes first.
    for (int i = 0; i < 12 && i < mapPoints.size(); ++i)
        if (auto* parameter = mapPoints.getUnchecked (i))
            parameter->setTargetNotifyingHostFromAudioThread (working.getTarget (i));
}

void MidiScaleInput::save (const DegreeMapping& working, const BlockValues& block) noexcept
{
    Remembered r;
    // Targets are reduced mod 12 so that they fit the four bits pack gives each one.
    for (int i = 0; i < 12; ++i)
        r.mapping[(size_t) i] = mod12 (working.getTarget (i));
    r.outputScale = block.outputScale;
    remembered.store (pack (r), std::memory_order_release);
}

void MidiScaleInput::restore (DegreeMapping& working, BlockValues& block) const noexcept
{
    const auto r = getRemembered();
    for (int i = 0; i < 12; ++i)
        working.setTarget (i, mod12 (r.mapping[(size_t) i]));
    block.outputScale = r.outputScale;
}

int MidiScaleInput::effectiveRoot (const BlockValues& block) noexcept
{
    // Transposition rounded with halves away from zero; a non-finite copy
    // counts as no transposition.
    int transpose = 0;
    // fmod keeps the sign: a transpose of -13.6 rounds to -14, fmod gives -2, and with root 3 the
    // result is mod12(-2 + 3) = 1.
    if (std::isfinite (block.transpose))
        transpose = (int) std::fmod (std::round (block.transpose), 12.0f);
    return mod12 ((long long) transpose + mod12 (block.inputScaleRoot));
}

void MidiScaleInput::apply (DegreeMapping& working, BlockValues& block) const noexcept
{
    const int root = effectiveRoot (block);
    // Any other mode changes nothing.
    if (mode == 0)
        applyNearestHeld (working, root);
    else if (mode == 1)
        applyScaleMatching (block, root);
}

void MidiScaleInput::applyNearestHeld (DegreeMapping& working, int root) const noexcept
{
    const int searchRange = std::min (range, maxUsefulRange);

    // At each distance the upward class is checked before the downward one, so ties go up. With
    // {0, 4} held, p = 2 and range 2, distance 2 finds 4 first. A class with nothing held in range
    // maps to itself.
    for (int p = 0; p < 12; ++p)
    {
        int destination = p;
        for (int d = 0; d <= searchRange; ++d)
        {
            const int up = mod12 (p + d);
            const int down = mod12 (p - d);
            if (isHeld (up))
            {
                destination = up;
                break;
            }
            if (isHeld (down))
            {
                destination = down;
                break;
            }
        }
        // Held classes are absolute, so both ends are made relative to the root. With root 2, p =
        // 2 and destination 4, degree 0 targets 2.
        working.setTarget (mod12 (p - root), mod12 (destination - root));
    }
}

void MidiScaleInput::applyScaleMatching (BlockValues& block, int root) const noexcept
{
    std::bitset<12> relative;
    for (int i = 0; i < numHeld; ++i)
        relative.set ((size_t) mod12 (heldPitchClasses[(size_t) i] - root));

    const auto inputSteps = scales.getMask (block.inputScale);
    int bestIndex = -1;
    int bestScore = 12;

    for (int s = 0; s < scales.size(); ++s)
    {
        const auto candidate = scales.getMask (s);
        // A candidate must have exactly seven steps equal to the held classes relative to the
        // root, so seven distinct held classes are needed. Every candidate that passes has the
        // same mask and therefore the same score.
        if (candidate.count() != 7 || candidate != relative)
            continue;

        // The score sums, over the input scale's steps, the distance to the nearest candidate step
        // without wrapping round the octave.
        int score = 0;
        for (int pos = 0; pos < 12; ++pos)
        {
            if (! inputSteps.test ((size_t) pos))
                continue;
            int nearest = 12;
            for (int c = 0; c < 12; ++c)
                if (candidate.test ((size_t) c))
                    nearest = std::min (nearest, std::abs (c - pos));
            score += nearest;
        }

        // Strict less-than with a start of 12 keeps the first passing scale, and only if its score
        // is below 12.
        if (score < bestScore)
        {
            bestScore = score;
            bestIndex = s;
        }
    }

    // With no match the output scale is left as it was.
    if (bestIndex >= 0)
        block.outputScale = bestIndex;
}

void MidiScaleInput::writeState (juce::XmlElement& element) const
{
    // Writes the remembered pre-MIDI state, not the current working values.
    const auto r = getRemembered();
    StateChunk::writeMidiInput (element, r.mapping, r.outputScale);
}
} // namespace vantrel::melvane
