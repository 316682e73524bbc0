/*
 * Tests Interval and Interval::Number. It checks the values of the named numbers, how a number
 * turns into a count of staff steps, and the number and semitone size of each named interval. It
 * also checks comparison, where == needs both number and semitones but < and <= look at semitones
 * alone.
 */
#include "engines/musictheory/Interval.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace vantrel::MusicTheory;

TEST (Interval, NumberConstantsAndStepCounts)
{
    // Listed in value order, so numbers[i] must have value i: none is 0, unison 1, and so on up to
    // thirteenth at 13.
    const Interval::Number* numbers[] = {
        &Interval::Number::none,    &Interval::Number::unison,   &Interval::Number::second, &Interval::Number::third,
        &Interval::Number::fourth,  &Interval::Number::fifth,    &Interval::Number::sixth,  &Interval::Number::seventh,
        &Interval::Number::octave,  &Interval::Number::ninth,    &Interval::Number::tenth,  &Interval::Number::eleventh,
        &Interval::Number::twelfth, &Interval::Number::thirteenth,
    };
    for (std::int32_t i = 0; i <= 13; ++i)
        EXPECT_EQ (numbers[i]->getValue(), i);

    struct Case { std::int32_t number, steps; };
    // Steps are one less than a positive number and one more than a negative one, with 0 and the
    // unisons ±1 all giving 0: an octave, 8, is 7 steps and -3 is -2. The int32 limits give max-1
    // and min+1, so neither end overflows.
    const Case cases[] = {
        { 0, 0 }, { 1, 0 }, { 3, 2 }, { 8, 7 }, { 13, 12 }, { -1, 0 }, { -3, -2 }, { -8, -7 },
        { std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max() - 1 },
        { std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min() + 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Interval::Number (c.number).getNumSteps(), c.steps) << "number " << c.number;
}

TEST (Interval, ConstantsTable)
{
    struct Row { const Interval& interval; std::int32_t number, semitones; };
    // Some sizes repeat across numbers, e.g. majorThird and diminishedFourth are both 4 semitones;
    // only the number tells them apart.
    const Row rows[] = {
        { Interval::unison, 1, 0 },             { Interval::minorSecond, 2, 1 },
        { Interval::majorSecond, 2, 2 },        { Interval::minorThird, 3, 3 },
        { Interval::majorThird, 3, 4 },         { Interval::diminishedFourth, 4, 4 },
        { Interval::perfectFourth, 4, 5 },      { Interval::augmentedFourth, 4, 6 },
        { Interval::diminishedFifth, 5, 6 },    { Interval::perfectFifth, 5, 7 },
        { Interval::augmentedFifth, 5, 8 },     { Interval::minorSixth, 6, 8 },
        { Interval::majorSixth, 6, 9 },         { Interval::diminishedSeventh, 7, 9 },
        { Interval::minorSeventh, 7, 10 },      { Interval::majorSeventh, 7, 11 },
        { Interval::perfectOctave, 8, 12 },     { Interval::minorNinth, 9, 13 },
        { Interval::majorNinth, 9, 14 },        { Interval::perfectEleventh, 11, 17 },
        { Interval::augmentedEleventh, 11, 18 }, { Interval::minorThirteenth, 13, 20 },
        { Interval::majorThirteenth, 13, 21 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.number << "/" << row.semitones);
        EXPECT_EQ (row.interval.getNumber().getValue(), row.number);
        EXPECT_EQ (row.interval.getNumSemitones(), row.semitones);
    }
}

TEST (Interval, EqualityUsesBothFieldsOrderingUsesSemitones)
{
    const auto& aug4 = Interval::augmentedFourth;
    const auto& dim5 = Interval::diminishedFifth;
    // Both are 6 semitones: they are unequal, neither is less, and <= holds both ways. A strict
    // sort therefore treats them as tied while == keeps them distinct.
    EXPECT_FALSE (aug4 == dim5);
    EXPECT_FALSE (aug4 < dim5);
    EXPECT_FALSE (dim5 < aug4);
    EXPECT_TRUE (aug4 <= dim5);
    EXPECT_TRUE (dim5 <= aug4);

    // An interval built from a number and a size equals the constant with those values; changing
    // only the size breaks equality.
    EXPECT_TRUE (Interval (Interval::Number::third, 3) == Interval::minorThird);
    EXPECT_FALSE (Interval (Interval::Number::third, 4) == Interval::minorThird);
    EXPECT_TRUE (Interval::minorThird < Interval::majorThird);
    EXPECT_FALSE (Interval::majorThird <= Interval::minorThird);
}
