/*
 * Checks chord-type interval lists once, when a ChordType is built, and turns a chord's intervals
 * into pitch classes by adding each interval to the root.
 */
#include "engines/musictheory/Chord.h"

#include "engines/musictheory/Exceptions.h"

#include <algorithm>
#include <cstddef>

namespace vantrel
{
namespace MusicTheory
{

namespace
{
void validateIntervals (const std::vector<Interval>& intervals)
{
    if (intervals.size() < 2)
        throw InvalidArgumentException ("intervals", "intervals.size() < 2");

    for (std::size_t i = 0; i < intervals.size(); ++i)
    {
        // Counting uses Interval::operator==, which compares number and size, so each interval
        // must appear exactly once. The check is quadratic in the list length.
        if (std::count (intervals.begin(), intervals.end(), intervals[i]) != 1)
            throw InvalidArgumentException ("intervals", "'intervals' contains multiple instances of the same interval");

        if (intervals[i] < Interval::unison)
            throw InvalidArgumentException ("intervals", "'intervals' contains one or more intervals smaller than Interval::unison");

        // Compares semitones only, so majorThird followed by diminishedFourth (both 4) fails here
        // even though the two are not equal.
        if (i > 0 && intervals[i] <= intervals[i - 1])
            throw InvalidArgumentException ("intervals", "'intervals' should be sorted in ascending order");
    }
}
} // namespace

ChordType::ChordType (const std::string& iName, const std::vector<Interval>& iIntervals)
    : name (iName), intervals (iIntervals)
{
    validateIntervals (intervals);
}

ChordType::ChordType (const std::string& iName)
    : name (iName)
{
}

Chord::~Chord() = default;

PitchClass Chord::getPitchClass (std::int32_t iAtIndex) const
{
    // For a major chord size() is 3, so indices 0 to 2 are valid and 3 throws.
    if (iAtIndex < 0 || iAtIndex >= size())
        throw OutOfRangeException ("iAtIndex", "");
    return root + chordType.getIntervals()[static_cast<std::size_t> (iAtIndex)];
}

} // namespace MusicTheory
} // namespace vantrel
