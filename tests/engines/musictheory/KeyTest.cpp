/*
 * Tests KeyType and Key. KeyType equality compares the name exactly, case included, and compares
 * the scale by its numerals, not its name. The relative-key cases expect a key whose type equals
 * KeyType::major to move down a minor third to a minor key. Any other key moves up a minor third
 * to a major key, and a tonic of none throws.
 */
#include "MusicTheoryTestHelpers.h"

#include <gtest/gtest.h>

using namespace vantrel::MusicTheory;

TEST (KeyType, ConstantsAndEquality)
{
    EXPECT_EQ (KeyType::major.name, "maj");
    EXPECT_TRUE (KeyType::major.scale == DiatonicScale::major);
    EXPECT_EQ (KeyType::minor.name, "min");
    EXPECT_TRUE (KeyType::minor.scale == DiatonicScale::minor);

    // A scale with the major numerals under another name; equality with KeyType::major still
    // holds, since scale comparison ignores names.
    const DiatonicScale ionianNumerals ("whatever", Numeral::I, Numeral::II, Numeral::III, Numeral::IV, Numeral::V,
                                        Numeral::VI, Numeral::VII);
    EXPECT_TRUE (KeyType::major == KeyType ("maj", ionianNumerals));
    EXPECT_FALSE (KeyType::major == KeyType ("Maj", ionianNumerals));
    EXPECT_FALSE (KeyType::major == KeyType::minor);
    EXPECT_FALSE (KeyType::major == KeyType ("maj", DiatonicScale::minor));
}

TEST (Key, RelativeKeys)
{
    struct Case { PitchClass tonic; const KeyType& type; PitchClass relativeTonic; const KeyType& relativeType; };
    const Case cases[] = {
        { PitchClass::C, KeyType::major, PitchClass::A, KeyType::minor },
        { PitchClass::A, KeyType::minor, PitchClass::C, KeyType::major },
        { PitchClass::EFlat, KeyType::major, PitchClass::C, KeyType::minor },
        { PitchClass::FSharp, KeyType::minor, PitchClass::A, KeyType::major },
        { PitchClass::GFlat, KeyType::major, PitchClass::EFlat, KeyType::minor },
        { PitchClass::BFlat, KeyType::minor, PitchClass::DFlat, KeyType::major },
    };
    // Each case also goes back to the start, so the relative key is checked in both directions.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::PrintToString (c.tonic) + " " + c.type.name);
        const Key key (c.tonic, c.type);
        const Key relative = key.getRelativeKey();
        EXPECT_EQ (relative.getTonic(), c.relativeTonic);
        EXPECT_EQ (relative.getKeyType().name, c.relativeType.name);
        EXPECT_TRUE (relative.getKeyType() == c.relativeType);
        // Going back returns to the start.
        EXPECT_EQ (relative.getRelativeKey().getTonic(), c.tonic);
        EXPECT_TRUE (relative.getRelativeKey().getKeyType() == c.type);
    }
}

TEST (Key, OnlyTheMajorKeyTypeCountsAsMajor)
{
    // Named "maj" but holding the minor numerals: treated as not major.
    const Key oddKey (PitchClass::C, KeyType ("maj", DiatonicScale::minor));
    // The type is compared as a whole, so the name alone does not make it major: C goes up a minor
    // third to E flat and becomes KeyType::major.
    const Key relative = oddKey.getRelativeKey();
    EXPECT_EQ (relative.getTonic(), PitchClass::EFlat);
    EXPECT_TRUE (relative.getKeyType() == KeyType::major);

    const Key harmonic (PitchClass::D, KeyType ("harmmin", DiatonicScale::harmonicMinor));
    // Harmonic minor is not the major type either, so D goes up a minor third to F.
    EXPECT_EQ (harmonic.getRelativeKey().getTonic(), PitchClass::F);
}

TEST (Key, NoneTonicThrowsAndLeavesTheKeyUnchanged)
{
    const Key key (PitchClass::none, KeyType::major);
    // With no tonic to transpose, getRelativeKey throws and the key keeps both of its fields.
    EXPECT_THROW (key.getRelativeKey(), InvalidOperationException);
    EXPECT_EQ (key.getTonic(), PitchClass::none);
    EXPECT_TRUE (key.getKeyType() == KeyType::major);
}
