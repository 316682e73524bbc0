/*
 * Checks the letter-name type. It has eight shared constants, none and then C to B, with staff
 * positions −1 to 6 and natural semitones. Its constructor checks the range and throws
 * OutOfRangeException. Its operator+ steps cyclically through the seven letters and throws
 * InvalidOperationException on none.
 */
#include "engines/musictheory/AlphabeticPitchClass.h"
#include "engines/musictheory/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace vantrel::MusicTheory;

TEST (AlphabeticPitchClass, ConstantsListAndNaturalSemitones)
{
    // Staff position counts letters from C = 0, and the natural semitone is the unaltered pitch
    // above C, so A has position 5 and semitone 9.
    struct Row { const AlphabeticPitchClass* letter; std::int32_t position, naturalSemitone; };
    const Row rows[] = {
        { &AlphabeticPitchClass::none, -1, -1 }, { &AlphabeticPitchClass::C, 0, 0 },
        { &AlphabeticPitchClass::D, 1, 2 },      { &AlphabeticPitchClass::E, 2, 4 },
        { &AlphabeticPitchClass::F, 3, 5 },      { &AlphabeticPitchClass::G, 4, 7 },
        { &AlphabeticPitchClass::A, 5, 9 },      { &AlphabeticPitchClass::B, 6, 11 },
    };
    // all holds the eight constants in staff order with none first, so all[i] has position i − 1.
    ASSERT_EQ (AlphabeticPitchClass::all.size(), 8u);
    EXPECT_EQ (AlphabeticPitchClass::numLetters, 7);
    for (std::size_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (AlphabeticPitchClass::all[i], rows[i].letter);
        EXPECT_EQ (rows[i].letter->getStaffPosition(), rows[i].position);
        EXPECT_EQ (rows[i].letter->getNaturalSemitone(), rows[i].naturalSemitone);
    }
}

TEST (AlphabeticPitchClass, ConstructorAcceptsOnlyMinusOneToSix)
{
    // Constructing from a position yields a value equal to the shared constant for that letter.
    EXPECT_EQ (AlphabeticPitchClass (-1), AlphabeticPitchClass::none);
    EXPECT_EQ (AlphabeticPitchClass (6), AlphabeticPitchClass::B);

    // Both neighbours of the valid range and the int32 extremes are rejected, each with the same
    // message.
    for (const std::int32_t position : { -2, 7, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max() })
    {
        SCOPED_TRACE (position);
        try
        {
            AlphabeticPitchClass letter (position);
            // Reaching this line means the constructor returned instead of throwing.
            ADD_FAILURE() << "accepted";
        }
        catch (const OutOfRangeException& e)
        {
            EXPECT_STREQ (e.what(), "Argument 'iStaffPosition' was out of range. ");
        }
    }
}

TEST (AlphabeticPitchClass, MovesCyclicallyByLetters)
{
    struct Case { const AlphabeticPitchClass& from; std::int32_t steps; const AlphabeticPitchClass& expected; };
    // Steps fold modulo 7 to a non-negative position. D − 15: 1 − 15 = −14 ≡ 0, giving C. B + 12:
    // 18 ≡ 4, giving G. INT_MAX ≡ 1, so C becomes D and B wraps to C. INT_MIN ≡ 5, so C becomes A.
    const Case cases[] = {
        { AlphabeticPitchClass::B, 1, AlphabeticPitchClass::C },
        { AlphabeticPitchClass::C, -1, AlphabeticPitchClass::B },
        { AlphabeticPitchClass::E, 2, AlphabeticPitchClass::G },
        { AlphabeticPitchClass::E, -2, AlphabeticPitchClass::C },
        { AlphabeticPitchClass::D, 0, AlphabeticPitchClass::D },
        { AlphabeticPitchClass::D, 7, AlphabeticPitchClass::D },
        { AlphabeticPitchClass::D, -15, AlphabeticPitchClass::C },
        { AlphabeticPitchClass::B, 12, AlphabeticPitchClass::G },
        // Extreme step counts fold without overflowing.
        { AlphabeticPitchClass::C, std::numeric_limits<std::int32_t>::max(), AlphabeticPitchClass::D },
        { AlphabeticPitchClass::B, std::numeric_limits<std::int32_t>::max(), AlphabeticPitchClass::C },
        { AlphabeticPitchClass::C, std::numeric_limits<std::int32_t>::min(), AlphabeticPitchClass::A },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from.getStaffPosition() << " + " << c.steps);
        EXPECT_EQ ((c.from + c.steps).getStaffPosition(), c.expected.getStaffPosition());
    }
}

TEST (AlphabeticPitchClass, NoneCannotMove)
{
    // Moving none throws InvalidOperationException with a fixed message, and none still reports
    // position −1 afterwards.
    try
    {
        (void) (AlphabeticPitchClass::none + 1);
        FAIL() << "moved";
    }
    catch (const InvalidOperationException& e)
    {
        EXPECT_STREQ (e.what(), "Operation is not defined on AlphabeticPitchClass::none.");
    }
    EXPECT_EQ (AlphabeticPitchClass::none.getStaffPosition(), -1);
}
