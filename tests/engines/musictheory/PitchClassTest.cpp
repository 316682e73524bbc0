/*
 * Tests PitchClass. It checks the 35 spelled constants and none, transposing up and down with
 * letter and accidental kept apart, and the up-then-down round trip for every pair of constant and
 * named interval. It also checks the chromatic index that wraps into 0..11, enharmonic comparison,
 * and that transposing none throws without touching the operands. The int32-limit cases pin the
 * results at the far ends of the arithmetic.
 */
#include "MusicTheoryTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace vantrel::MusicTheory;

namespace
{
// Bounds for the extreme-value cases in the transposition and chromatic-index tables.
constexpr auto intMin = std::numeric_limits<std::int32_t>::min();
constexpr auto intMax = std::numeric_limits<std::int32_t>::max();

// The 23 named intervals, paired with each spelled constant in the round-trip test.
const Interval* const allIntervals[] = {
    &Interval::unison,          &Interval::minorSecond,       &Interval::majorSecond,     &Interval::minorThird,
    &Interval::majorThird,      &Interval::diminishedFourth,  &Interval::perfectFourth,   &Interval::augmentedFourth,
    &Interval::diminishedFifth, &Interval::perfectFifth,      &Interval::augmentedFifth,  &Interval::minorSixth,
    &Interval::majorSixth,      &Interval::diminishedSeventh, &Interval::minorSeventh,    &Interval::majorSeventh,
    &Interval::perfectOctave,   &Interval::minorNinth,        &Interval::majorNinth,      &Interval::perfectEleventh,
    &Interval::augmentedEleventh, &Interval::minorThirteenth, &Interval::majorThirteenth,
};

// The 35 spelled constants, letter by letter, accidentals -2 to +2.
const std::vector<const PitchClass*>& spelledConstants()
{
    // Built once on first call; the letter changes every five entries and the accidental cycles
    // from -2 to +2, which the constants test relies on.
    static const std::vector<const PitchClass*> list {
        &PitchClass::CDoubleFlat, &PitchClass::CFlat, &PitchClass::C, &PitchClass::CSharp, &PitchClass::CDoubleSharp,
        &PitchClass::DDoubleFlat, &PitchClass::DFlat, &PitchClass::D, &PitchClass::DSharp, &PitchClass::DDoubleSharp,
        &PitchClass::EDoubleFlat, &PitchClass::EFlat, &PitchClass::E, &PitchClass::ESharp, &PitchClass::EDoubleSharp,
        &PitchClass::FDoubleFlat, &PitchClass::FFlat, &PitchClass::F, &PitchClass::FSharp, &PitchClass::FDoubleSharp,
        &PitchClass::GDoubleFlat, &PitchClass::GFlat, &PitchClass::G, &PitchClass::GSharp, &PitchClass::GDoubleSharp,
        &PitchClass::ADoubleFlat, &PitchClass::AFlat, &PitchClass::A, &PitchClass::ASharp, &PitchClass::ADoubleSharp,
        &PitchClass::BDoubleFlat, &PitchClass::BFlat, &PitchClass::B, &PitchClass::BSharp, &PitchClass::BDoubleSharp,
    };
    return list;
}
} // namespace

TEST (PitchClass, ConstantsTable)
{
    EXPECT_EQ (PitchClass::none.getLetter(), AlphabeticPitchClass::none);
    EXPECT_EQ (PitchClass::none.getAccidental(), 0);

    const auto& list = spelledConstants();
    ASSERT_EQ (list.size(), 35u);
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (i);
        // all[0] is none, hence the 1 +. For example i = 13 gives all[3] = E and accidental 13 % 5
        // - 2 = +1, which is E sharp.
        EXPECT_EQ (list[i]->getLetter(), *AlphabeticPitchClass::all[1 + i / 5]);
        EXPECT_EQ (list[i]->getAccidental(), static_cast<std::int32_t> (i % 5) - 2);
    }
}

TEST (PitchClass, TransposesUpAndDown)
{
    // The letter moves by the interval's step count and the accidental makes up the semitones. B
    // plus a major third lands on the letter D, which is one semitone short, so the result is D
    // sharp.
    struct Case { const PitchClass& from; bool up; Interval interval; PitchClass expected; };
    // Past the fold: C up a third of 10 semitones reaches E, natural at 4, so the accidental is +6
    // and kept. A third of 11 would give +7, folded by 12 to -5. C down 10 reaches A, 3 below C,
    // giving 3 - 10 = -7, folded to +5. The int32 extremes are also expected to land inside
    // -5..+6.
    const Case cases[] = {
        { PitchClass::E, true, Interval::minorThird, PitchClass::G },
        { PitchClass::B, true, Interval::majorThird, PitchClass::DSharp },
        { PitchClass::B, true, Interval::minorSecond, PitchClass::C },
        { PitchClass::FFlat, true, Interval::minorThird, PitchClass::ADoubleFlat },
        { PitchClass::C, true, Interval::perfectFifth, PitchClass::G },
        { PitchClass::EFlat, true, Interval::perfectFifth, PitchClass::BFlat },
        { PitchClass::FSharp, true, Interval::perfectFifth, PitchClass::CSharp },
        { PitchClass::C, true, Interval::augmentedEleventh, PitchClass::FSharp },
        { PitchClass::C, true, Interval::majorThirteenth, PitchClass::A },
        { PitchClass::D, true, Interval::unison, PitchClass::D },
        { PitchClass::EFlat, false, Interval::minorThird, PitchClass::C },
        { PitchClass::C, false, Interval::minorSecond, PitchClass::B },
        { PitchClass::C, false, Interval::perfectFifth, PitchClass::F },
        { PitchClass::GFlat, false, Interval::minorThird, PitchClass::EFlat },
        { PitchClass::A, false, Interval::minorThird, PitchClass::FSharp },
        { PitchClass::C, false, Interval::perfectOctave, PitchClass::C },
        // Accidentals fold into -5..+6.
        { PitchClass::C, true, Interval (Interval::Number::third, 10), PitchClass (AlphabeticPitchClass::E, 6) },
        { PitchClass::C, true, Interval (Interval::Number::third, 11), PitchClass (AlphabeticPitchClass::E, -5) },
        { PitchClass::C, false, Interval (Interval::Number::third, 10), PitchClass (AlphabeticPitchClass::A, -7 + 12) },
        // Extreme numbers and sizes stay defined.
        { PitchClass::C, true, Interval (Interval::Number (intMax), intMax), PitchClass (AlphabeticPitchClass::C, -5) },
        { PitchClass::C, true, Interval (Interval::Number (intMin), intMin), PitchClass (AlphabeticPitchClass::B, 5) },
        { PitchClass::C, false, Interval (Interval::Number (intMin), intMin), PitchClass (AlphabeticPitchClass::D, 6) },
        { PitchClass (AlphabeticPitchClass::C, intMax), true, Interval::minorSecond, PitchClass (AlphabeticPitchClass::D, 6) },
        { PitchClass (AlphabeticPitchClass::C, intMin), false, Interval::minorSecond, PitchClass (AlphabeticPitchClass::B, -8 + 12) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << testing::PrintToString (c.from) << (c.up ? " + " : " - ")
                                         << c.interval.getNumber().getValue() << "/" << c.interval.getNumSemitones());
        // The conditional picks + or - by the case's direction; both operands are PitchClass and
        // Interval values.
        EXPECT_EQ (c.up ? c.from + c.interval : c.from - c.interval, c.expected);
    }
}

TEST (PitchClass, UpThenDownRestoresTheSpelling)
{
    // 35 constants times 23 intervals. Going down by the interval must restore the exact spelling,
    // and going up must move the letter by the interval's step count.
    for (const auto* pc : spelledConstants())
        for (const auto* interval : allIntervals)
        {
            const auto up = *pc + *interval;
            EXPECT_EQ (up - *interval, *pc) << testing::PrintToString (*pc) << " via " << testing::PrintToString (up);
            EXPECT_EQ (up.getLetter(), pc->getLetter() + interval->getNumber().getNumSteps());
        }
}

TEST (PitchClass, ChromaticIndexAndEnharmonics)
{
    struct Case { PitchClass pc; std::int32_t index; };
    // The expected indexes follow the letter's natural position plus the accidental, reduced
    // modulo 12 into 0..11. B sharp wraps 12 to 0 and C flat wraps -1 to 11, while C with +25 or
    // -13 gives 1 and 11.
    const Case cases[] = {
        { PitchClass::C, 0 },      { PitchClass::BSharp, 0 },     { PitchClass::DDoubleFlat, 0 },
        { PitchClass::CFlat, 11 }, { PitchClass::CDoubleFlat, 10 }, { PitchClass::CSharp, 1 },
        { PitchClass::DFlat, 1 },  { PitchClass::EFlat, 3 },      { PitchClass::FFlat, 4 },
        { PitchClass::GFlat, 6 },  { PitchClass::AFlat, 8 },      { PitchClass::BFlat, 10 },
        { PitchClass::BDoubleSharp, 1 }, { PitchClass::none, 11 },
        { PitchClass (AlphabeticPitchClass::C, 25), 1 }, { PitchClass (AlphabeticPitchClass::C, -13), 11 },
        { PitchClass (AlphabeticPitchClass::B, intMax), 6 }, { PitchClass (AlphabeticPitchClass::C, intMin), 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.pc.getChromaticIndex(), c.index) << testing::PrintToString (c.pc);

    // Each true pair shares a chromatic index under different spellings, e.g. E double sharp and G
    // flat both give 6.
    EXPECT_TRUE (PitchClass::CSharp.isEnharmonicTo (PitchClass::DFlat));
    EXPECT_TRUE (PitchClass::BSharp.isEnharmonicTo (PitchClass::C));
    EXPECT_TRUE (PitchClass::CFlat.isEnharmonicTo (PitchClass::B));
    EXPECT_TRUE (PitchClass::EDoubleSharp.isEnharmonicTo (PitchClass::GFlat));
    EXPECT_FALSE (PitchClass::CSharp.isEnharmonicTo (PitchClass::D));
    EXPECT_FALSE (PitchClass::CSharp == PitchClass::DFlat); // same sound, different spelling
}

TEST (PitchClass, TransposingNoneThrowsAndLeavesOperandsUnchanged)
{
    // Local copies, so after the throws the test can check the operands kept their values.
    const PitchClass none = PitchClass::none;
    const Interval interval = Interval::perfectFifth;
    for (bool up : { true, false })
    {
        try
        {
            (void) (up ? none + interval : none - interval);
            ADD_FAILURE() << "transposed none";
        }
        catch (const InvalidOperationException& e)
        {
            EXPECT_STREQ (e.what(), "Operation is not defined on AlphabeticPitchClass::none.");
        }
    }
    EXPECT_EQ (none, PitchClass::none);
    EXPECT_TRUE (interval == Interval::perfectFifth);
}
