/*
 * Tests that Pitch rejects octaves below -1 and that each built-in clef has the expected reference
 * pitch, line and five lines.
 */
#include "MusicTheoryTestHelpers.h"

#include <gtest/gtest.h>

using namespace vantrel::MusicTheory;

TEST (Pitch, OctaveMustBeAtLeastMinusOne)
{
    // -1 is the lowest octave accepted.
    const Pitch lowest (PitchClass::C, -1);
    EXPECT_EQ (lowest.getOctave(), -1);
    EXPECT_EQ (lowest.getPitchClass(), PitchClass::C);

    try
    {
        Pitch tooLow (PitchClass::C, -2);
        // FAIL returns from the test, so the test passes only if the constructor throws.
        FAIL() << "accepted octave -2";
    }
    catch (const InvalidArgumentException& e)
    {
        EXPECT_STREQ (e.what(), "Argument 'iOctave' was invalid. 'iOctave' is smaller than -1");
    }
}

TEST (Clef, ConstantsTable)
{
    EXPECT_EQ (Pitch::G4.getPitchClass(), PitchClass::G);
    EXPECT_EQ (Pitch::G4.getOctave(), 4);
    EXPECT_EQ (Pitch::C4.getPitchClass(), PitchClass::C);
    EXPECT_EQ (Pitch::C4.getOctave(), 4);
    EXPECT_EQ (Pitch::F3.getPitchClass(), PitchClass::F);
    EXPECT_EQ (Pitch::F3.getOctave(), 3);

    struct Row { const Clef& clef; const Pitch& reference; int line; };
    const Row rows[] = {
        { Clef::frenchViolin, Pitch::G4, 0 }, { Clef::treble, Pitch::G4, 1 },
        { Clef::soprano, Pitch::C4, 0 },      { Clef::mezzoSoprano, Pitch::C4, 1 },
        { Clef::alto, Pitch::C4, 2 },         { Clef::tenor, Pitch::C4, 3 },
        { Clef::baritoneC, Pitch::C4, 4 },    { Clef::baritoneF, Pitch::F3, 2 },
        { Clef::bass, Pitch::F3, 3 },         { Clef::subbass, Pitch::F3, 4 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.line);
        // Pitches are compared field by field, by pitch class and then octave.
        EXPECT_EQ (row.clef.referencePitch.getPitchClass(), row.reference.getPitchClass());
        EXPECT_EQ (row.clef.referencePitch.getOctave(), row.reference.getOctave());
        EXPECT_EQ (row.clef.line, row.line);
        EXPECT_EQ (row.clef.numLines, 5);
    }
}
