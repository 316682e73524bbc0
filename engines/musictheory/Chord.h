// Chord types (a name with intervals above the root) and chords (a root
// with a chord type).
//
// Threads: immutable values; any thread may build and use them. A chord
// holds its own copy of the chord type's name and intervals, so building,
// copying and destroying chords allocates and frees: keep them off the
// audio thread.
#pragma once

#include "engines/musictheory/Interval.h"
#include "engines/musictheory/PitchClass.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel
{
namespace MusicTheory
{

class ChordType
{
public:
    /** Copies both, then validates: at least two intervals, none twice, none
        below the unison, strictly ascending in semitones. Throws
        InvalidArgumentException for argument "intervals" otherwise. */
    ChordType (const std::string& iName, const std::vector<Interval>& iIntervals);

    /** A chord type with no intervals (not validated). */
    explicit ChordType (const std::string& iName);

    std::int32_t getNumIntervals() const noexcept { return static_cast<std::int32_t> (intervals.size()); }
    const std::string& getName() const noexcept { return name; }
    const std::vector<Interval>& getIntervals() const noexcept { return intervals; }

    static const ChordType noChord, power, major, minor, diminished, augmented,
        suspendedSecond, suspendedFourth, majorSeventh, minorSeventh, dominantSeventh,
        diminishedSeventh, halfDiminishedSeventh, majorSixth, minorSixth, dominantNinth,
        majorNinth, minorNinth;

    /** The eighteen constants above, in that order. */
    static const std::array<const ChordType*, 18> all;

private:
    std::string name;
    std::vector<Interval> intervals;
};

class Chord
{
public:
    Chord (const PitchClass& iRoot, const ChordType& iChordType)
        : root (iRoot), chordType (iChordType) {}
    virtual ~Chord();

    Chord (const Chord&) = default;
    Chord& operator= (const Chord&) = default;

    /** Number of tones: the number of intervals of the chord type. */
    std::int32_t size() const noexcept { return chordType.getNumIntervals(); }

    /** The root transposed up by the chord type's interval at iAtIndex
        (tone 0 is the root). An index outside 0 to size() - 1 throws
        OutOfRangeException for argument "iAtIndex"; a root whose letter is
        none throws InvalidOperationException. */
    PitchClass getPitchClass (std::int32_t iAtIndex) const;

    const PitchClass& getRoot() const noexcept { return root; }
    const ChordType& getChordType() const noexcept { return chordType; }

private:
    PitchClass root;
    ChordType chordType;
};

} // namespace MusicTheory
} // namespace vantrel
