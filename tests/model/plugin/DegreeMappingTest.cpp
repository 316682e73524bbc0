/*
 * Tests a mapping of the twelve degrees 0 to 11, each with a target degree and an active flag. By
 * default every degree maps to itself and is active. Setters touch only the degree named and
 * ignore sources or targets outside 0 to 11, while getters answer -1 and inactive for such
 * degrees. findSource returns the lowest active degree mapped to a target. Equality compares every
 * target, inactive ones included, and the active set.
 */
#include "model/plugin/DegreeMapping.h"

#include <gtest/gtest.h>

using vantrel::melvane::DegreeMapping;

TEST (DegreeMapping, DefaultIsTheIdentityWithEveryDegreeActive)
{
    const DegreeMapping m;
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (m.getTarget (i), i);
        EXPECT_TRUE (m.isActive (i));
    }
    EXPECT_TRUE (m.getActiveSet().all());
}

TEST (DegreeMapping, OutOfRangeDegreesAreNeutralAndNeverStored)
{
    DegreeMapping m;
    EXPECT_EQ (m.getTarget (12), -1);
    EXPECT_EQ (m.getTarget (-1), -1);
    EXPECT_FALSE (m.isActive (-1));
    EXPECT_FALSE (m.isActive (12));

    const DegreeMapping identity;
    // Each pair has a source or a target outside 0 to 11, so none of them changes anything.
    for (auto [source, target] : { std::pair { 3, 12 }, { 3, -1 }, { 12, 3 }, { -1, 3 }, { 16, 0 } })
        m.setTarget (source, target);
    for (int source : { -1, 12, 16, 1000 })
        m.setActive (source, false);
    m.setTargetAndActivate (12, 3);
    m.setTargetAndActivate (-1, 3);
    EXPECT_EQ (m, identity);

    m.setActive (3, false);
    // Degree 3 is back at the identity only because target 12 is never stored.
    m.setTargetAndActivate (3, 12); // activates only
    EXPECT_EQ (m.getTarget (3), 3);
    EXPECT_TRUE (m.isActive (3));
    EXPECT_EQ (m, identity);
}

TEST (DegreeMapping, SettersTouchOnlyTheirOwnDegree)
{
    DegreeMapping m;
    m.setTarget (0, 11);
    m.setTarget (11, 0);
    m.setActive (5, false);
    m.setTargetAndActivate (7, 9);

    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        const int expectedTarget = i == 0 ? 11 : i == 11 ? 0 : i == 7 ? 9 : i;
        EXPECT_EQ (m.getTarget (i), expectedTarget);
        EXPECT_EQ (m.isActive (i), i != 5);
    }
}

TEST (DegreeMapping, FindSourceSkipsInactiveDegreesAndPrefersTheLowest)
{
    DegreeMapping m;
    m.setTarget (4, 2);
    // Degree 2 maps to itself and degree 4 maps to 2; the lower one, 2, wins while it is active.
    EXPECT_EQ (m.findSource (2), 2);

    m.setActive (2, false);
    EXPECT_EQ (m.findSource (2), 4);

    m.setActive (4, false);
    EXPECT_EQ (m.findSource (2), -1);
    EXPECT_EQ (m.findSource (12), -1);
    EXPECT_EQ (m.findSource (-1), -1);
}

TEST (DegreeMapping, EqualityCoversInactiveTargetsAndTheActiveSet)
{
    DegreeMapping a, b;
    a.setActive (6, false);
    b.setActive (6, false);
    EXPECT_EQ (a, b);

    b.setTarget (6, 7); // inactive degree, still a difference
    EXPECT_NE (a, b);

    DegreeMapping c;
    // Bits 4 to 7 are set. The targets stay the identity, so the active set alone makes c differ
    // from the default.
    c.setActiveSet (std::bitset<12> (0x0F0));
    EXPECT_EQ (c.getActiveSet(), std::bitset<12> (0x0F0));
    EXPECT_NE (c, DegreeMapping());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (c.getTarget (i), i);
}
