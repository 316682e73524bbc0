/*
 * Tests the fixed list of eleven scales, each a name and a 12-bit mask of the semitones above the
 * root, with bit 0 as the root itself. It covers lookups by index, by exact mask and by name, the
 * empty results for indices outside the list, -1 for lookups that find nothing, and parsing a text
 * pattern of 0s and 1s into a mask.
 */
#include "model/plugin/ScaleList.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using vantrel::melvane::ScaleList;

namespace
{
// Sets one bit per listed semitone; for example, { 0, 4, 7 } sets bits 0, 4 and 7.
std::bitset<12> steps (std::initializer_list<int> members)
{
    std::bitset<12> s;
    for (int m : members)
        s.set ((size_t) m);
    return s;
}
} // namespace

TEST (ScaleList, HoldsTheElevenScalesInOrderWithTheRootAsBitZero)
{
    const struct { const char* name; std::bitset<12> steps; } expected[] = {
        { "major", steps ({ 0, 2, 4, 5, 7, 9, 11 }) },
        { "dorian", steps ({ 0, 2, 3, 5, 7, 9, 10 }) },
        { "phrygian", steps ({ 0, 1, 3, 5, 7, 8, 10 }) },
        { "lydian", steps ({ 0, 2, 4, 6, 7, 9, 11 }) },
        { "mixolydian", steps ({ 0, 2, 4, 5, 7, 9, 10 }) },
        { "minor", steps ({ 0, 2, 3, 5, 7, 8, 10 }) },
        { "locrian", steps ({ 0, 1, 3, 5, 6, 8, 10 }) },
        { "harmonic", steps ({ 0, 2, 3, 5, 7, 8, 11 }) },
        { "gypsy I", steps ({ 0, 2, 3, 6, 7, 8, 11 }) },
        { "gypsy II", steps ({ 0, 1, 4, 5, 7, 8, 11 }) },
        { "chromatic", steps ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }) },
    };

    const ScaleList list;
    ASSERT_EQ (list.size(), 11);
    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (list.getName (i), juce::String (expected[i].name));
        EXPECT_EQ (list.getMask (i), expected[i].steps);
        // Looking up each mask and name must give back its own index, so no two scales share a
        // mask or a name.
        EXPECT_EQ (list.indexOfMask (expected[i].steps), i);
        EXPECT_EQ (list.indexOfName (expected[i].name), i);
    }
}

TEST (ScaleList, OutOfRangeIndicesGiveNeutralValues)
{
    const ScaleList list;
    // Indices past either end, including the most negative int, give an empty name and an empty
    // mask.
    for (int index : { -1, 11, 1000, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (index);
        EXPECT_TRUE (list.getName (index).isEmpty());
        EXPECT_TRUE (list.getMask (index).none());
    }
}

TEST (ScaleList, LookUpsThatFindNothingGiveMinusOne)
{
    const ScaleList list;
    EXPECT_EQ (list.indexOfMask (steps ({ 0, 2, 4 })), -1);          // partial
    // Mask lookup is exact, so a rotated scale is not matched to the scale it came from.
    EXPECT_EQ (list.indexOfMask (steps ({ 0, 1, 3, 4, 6, 8, 9 })), -1);  // harmonic shifted up
    EXPECT_EQ (list.indexOfMask ({}), -1);

    // Name lookup ignores letter case but not spacing: a doubled space or a trailing space finds
    // nothing.
    EXPECT_EQ (list.indexOfName ("Minor"), 5);
    EXPECT_EQ (list.indexOfName ("GYPSY ii"), 9);
    EXPECT_EQ (list.indexOfName ("gypsy  I"), -1);
    EXPECT_EQ (list.indexOfName ("major "), -1);
    EXPECT_EQ (list.indexOfName (""), -1);
}

TEST (ScaleList, PatternParsing)
{
    // Character i of the pattern sets bit i, so "1" gives bit 0 and a twelve-character pattern
    // ending in 1 gives bit 11. A character other than 0 or 1, or a pattern longer than twelve
    // characters, throws.
    EXPECT_EQ (ScaleList::parsePattern ("1"), steps ({ 0 }));
    EXPECT_EQ (ScaleList::parsePattern ("000000000001"), steps ({ 11 }));
    EXPECT_TRUE (ScaleList::parsePattern ("").none());
    EXPECT_THROW (ScaleList::parsePattern ("10201"), std::invalid_argument);
    EXPECT_THROW (ScaleList::parsePattern ("1111111111111"), std::invalid_argument);
}
