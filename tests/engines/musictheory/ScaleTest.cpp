/*
 * Tests Numeral, Scale and its kinds Mode, DiatonicScale, PentatonicScale and the chromatic scale.
 * The static_asserts fix the declared types of the constants. The runtime tests check the numeral
 * ranges, each built-in scale's degrees and semitones, and the order in which scale constructors
 * validate numerals. They also check the index checks on getNumeral, and that scale equality
 * compares numerals and ignores names. messageOf tags each message with the exception kind so a
 * case can tell an invalid argument from an out-of-range one.
 */
#include "MusicTheoryTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using namespace vantrel::MusicTheory;

// Named constants are const objects of their own kind, Scale::chromatic is typed as
// ChromaticScale, and every DiatonicScale is a Mode.
static_assert (std::is_same<decltype (Mode::ionian), const Mode>::value);
static_assert (std::is_same<decltype (DiatonicScale::major), const DiatonicScale>::value);
static_assert (std::is_same<decltype (PentatonicScale::minor), const PentatonicScale>::value);
static_assert (std::is_same<decltype (Scale::chromatic), const ChromaticScale>::value);
static_assert (std::is_base_of<Mode, DiatonicScale>::value);

namespace
{
// Labels the message with the exception kind, so a range error and an invalid argument stay apart.
// Other exceptions propagate and fail the test.
template <typename Fn>
std::string messageOf (Fn&& fn)
{
    try
    {
        fn();
    }
    catch (const InvalidArgumentException& e)
    {
        return std::string ("InvalidArgument: ") + e.what();
    }
    catch (const OutOfRangeException& e)
    {
        return std::string ("OutOfRange: ") + e.what();
    }
    return "no exception";
}

// Expected texts for the scale constructors' checks on duplicate and misordered numerals.
const std::string duplicate = "InvalidArgument: Argument 'numerals' was invalid. "
                              "'numerals' contains multiple instances of the same numeral";
const std::string unsorted = "InvalidArgument: Argument 'numerals' was invalid. "
                             "'numerals' must be sorted in ascending order";
// The degree checks throw the no-argument InvalidArgumentException, whose fixed text names no
// argument.
const std::string badDegrees = "InvalidArgument: One or more argument was invalid.";
} // namespace

TEST (Numeral, DegreeAndSemitoneRanges)
{
    // Semitones run from 0 to 11 and degrees from 1 to 7; both ends of each range are accepted.
    EXPECT_EQ (Numeral (Numeral::Degree::first, 0).getNumSemitones(), 0);
    EXPECT_EQ (Numeral (Numeral::Degree::seventh, 11).getNumSemitones(), 11);
    EXPECT_EQ (Numeral::Degree (1).getValue(), 1);
    EXPECT_EQ (Numeral::Degree (7).getValue(), 7);

    // -1 and 12 lie just outside the semitone range.
    for (int semitones : { -1, 12 })
        EXPECT_EQ (messageOf ([=] { Numeral (Numeral::Degree::first, semitones); }),
                   "OutOfRange: Argument 'iNumSemitones' was out of range. ");
    // The name d makes this a construction from degree; without it the statement would declare a
    // new variable called degree.
    for (int degree : { 0, 8 })
        EXPECT_EQ (messageOf ([=] { Numeral::Degree d (degree); }),
                   "OutOfRange: Argument 'iDegree' was out of range. ");
}

TEST (Numeral, ConstantsTable)
{
    const Numeral::Degree* degrees[] = { &Numeral::Degree::first, &Numeral::Degree::second, &Numeral::Degree::third,
                                         &Numeral::Degree::fourth, &Numeral::Degree::fifth, &Numeral::Degree::sixth,
                                         &Numeral::Degree::seventh };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (degrees[i]->getValue(), i + 1);

    struct Row { const Numeral& numeral; int degree, semitones; };
    const Row rows[] = {
        { Numeral::I, 1, 0 },      { Numeral::flatII, 2, 1 }, { Numeral::II, 2, 2 },       { Numeral::flatIII, 3, 3 },
        { Numeral::III, 3, 4 },    { Numeral::IV, 4, 5 },     { Numeral::sharpIV, 4, 6 },  { Numeral::flatV, 5, 6 },
        { Numeral::V, 5, 7 },      { Numeral::flatVI, 6, 8 }, { Numeral::VI, 6, 9 },       { Numeral::flatVII, 7, 10 },
        { Numeral::VII, 7, 11 },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.numeral.getDegree().getValue(), row.degree);
        EXPECT_EQ (row.numeral.getNumSemitones(), row.semitones);
    }
    // Same 6 semitones but a different degree, so the two are not equal.
    EXPECT_FALSE (Numeral::sharpIV == Numeral::flatV);
}

TEST (Scale, ConstantsTable)
{
    // Diatonic and modal rows list degrees 1 to 7, and the pentatonic ones skip 4 and 7. Chromatic
    // has a numeral per semitone, so most degrees appear twice and the tritone is degree 4.
    struct Row { const Scale& scale; const char* name; std::vector<int> degrees, semitones; };
    const Row rows[] = {
        { Mode::ionian, "ionian", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 4, 5, 7, 9, 11 } },
        { Mode::dorian, "dorian", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 3, 5, 7, 9, 10 } },
        { Mode::phrygian, "phrygian", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 1, 3, 5, 7, 8, 10 } },
        { Mode::lydian, "lydian", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 4, 6, 7, 9, 11 } },
        { Mode::mixolydian, "mixolydian", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 4, 5, 7, 9, 10 } },
        { Mode::aeolian, "aeolian", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 3, 5, 7, 8, 10 } },
        { Mode::locrian, "locrian", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 1, 3, 5, 6, 8, 10 } },
        { DiatonicScale::major, "maj", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 4, 5, 7, 9, 11 } },
        { DiatonicScale::minor, "min", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 3, 5, 7, 8, 10 } },
        { DiatonicScale::harmonicMinor, "harmmin", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 3, 5, 7, 8, 11 } },
        { DiatonicScale::melodicMinor, "melomin", { 1, 2, 3, 4, 5, 6, 7 }, { 0, 2, 3, 5, 7, 9, 11 } },
        { PentatonicScale::major, "pentMaj", { 1, 2, 3, 5, 6 }, { 0, 2, 4, 7, 9 } },
        { PentatonicScale::minor, "pentMin", { 1, 2, 3, 5, 6 }, { 0, 2, 3, 7, 8 } },
        { Scale::chromatic, "chromatic", { 1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.scale.getName(), row.name);
        // ASSERT so the inner loop never reads past the row's vectors when a scale has a different
        // count.
        ASSERT_EQ (row.scale.getNumNumerals(), static_cast<int> (row.degrees.size()));
        for (int i = 0; i < row.scale.getNumNumerals(); ++i)
        {
            EXPECT_EQ (row.scale.getNumeral (i).getDegree().getValue(), row.degrees[static_cast<size_t> (i)]);
            EXPECT_EQ (row.scale.getNumeral (i).getNumSemitones(), row.semitones[static_cast<size_t> (i)]);
        }
    }

    // all holds the four diatonic scales by address, in this order.
    ASSERT_EQ (DiatonicScale::all.size(), 4u);
    EXPECT_EQ (DiatonicScale::all[0], &DiatonicScale::major);
    EXPECT_EQ (DiatonicScale::all[1], &DiatonicScale::minor);
    EXPECT_EQ (DiatonicScale::all[2], &DiatonicScale::harmonicMinor);
    EXPECT_EQ (DiatonicScale::all[3], &DiatonicScale::melodicMinor);
}

TEST (Scale, ValidationOrderAndMessages)
{
    // Degree six at 10 semitones is above VI's 9, so a list ending with it is still sorted, but
    // its last degree is not the seventh.
    const Numeral degreeSixAtTen (Numeral::Degree::sixth, 10);
    struct Case { const char* label; std::function<void()> build; std::string expected; };
    // An empty list passes. At each index a duplicate anywhere in the list is found before an
    // order fault, and order needs strictly rising semitones, so sharpIV then flatV, both 6, is
    // unsorted. Mode reports an order fault before a degree fault. PentatonicScale accepts degrees
    // 1, 2, 3, 5, 6 and rejects a numeral on degree 4.
    const Case cases[] = {
        { "empty list is valid", [] { Scale ("empty", {}); }, "no exception" },
        { "I, II, II", [] { Scale ("s", { Numeral::I, Numeral::II, Numeral::II }); }, duplicate },
        { "I, III, II", [] { Scale ("s", { Numeral::I, Numeral::III, Numeral::II }); }, unsorted },
        { "I, sharpIV, flatV", [] { Scale ("s", { Numeral::I, Numeral::sharpIV, Numeral::flatV }); }, unsorted },
        // V occurs twice: found at index 0, before the order fault at index 1.
        { "V, I, V", [] { Scale ("s", { Numeral::V, Numeral::I, Numeral::V }); }, duplicate },
        { "I, V, II, V", [] { Scale ("s", { Numeral::I, Numeral::V, Numeral::II, Numeral::V }); }, duplicate },
        { "II, I", [] { Scale ("s", { Numeral::II, Numeral::I }); }, unsorted },
        { "mode, unsorted before degrees",
          [] { Mode ("m", Numeral::I, Numeral::II, Numeral::III, Numeral::IV, Numeral::V, Numeral::VI, Numeral::flatVI); },
          unsorted },
        { "mode, degrees",
          [=] { Mode ("m", Numeral::I, Numeral::II, Numeral::III, Numeral::IV, Numeral::V, Numeral::VI, degreeSixAtTen); },
          badDegrees },
        { "diatonic, degrees",
          [=] { DiatonicScale ("d", Numeral::I, Numeral::II, Numeral::III, Numeral::IV, Numeral::V, Numeral::VI, degreeSixAtTen); },
          badDegrees },
        { "pentatonic, degree 4",
          [] { PentatonicScale ("p", Numeral::I, Numeral::II, Numeral::III, Numeral::IV, Numeral::V); }, badDegrees },
        { "pentatonic, valid", [] { PentatonicScale ("p", Numeral::I, Numeral::flatII, Numeral::flatIII, Numeral::flatV, Numeral::flatVI); },
          "no exception" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (messageOf (c.build), c.expected) << c.label;
}

TEST (Scale, NumeralIndexOutOfRange)
{
    // The major scale has seven numerals, so -1 and 7 are just outside.
    for (int index : { -1, 7 })
        EXPECT_EQ (messageOf ([=] { DiatonicScale::major.getNumeral (index); }),
                   "OutOfRange: Argument 'iIndex' was out of range. ");
    // An empty scale has no valid index, so even 0 throws.
    EXPECT_EQ (messageOf ([] { Scale ("empty", {}).getNumeral (0); }), "OutOfRange: Argument 'iIndex' was out of range. ");
}

TEST (Scale, EqualityIgnoresNamesAndOrder)
{
    // Different names and types but the same numerals, so they are equal.
    EXPECT_TRUE (DiatonicScale::major == Mode::ionian);
    // Equality also holds between the ChromaticScale constant and a plain Scale with another name.
    EXPECT_TRUE (Scale::chromatic == Scale ("anything", Scale::chromatic.getNumerals()));
    EXPECT_FALSE (DiatonicScale::major == DiatonicScale::minor);
    EXPECT_FALSE (DiatonicScale::major == PentatonicScale::major); // subset, different count
    // The reverse comparison also fails, so equality is not a subset test from either side.
    EXPECT_FALSE (PentatonicScale::major == DiatonicScale::major);

    // The chromatic scale spells the tritone as sharpIV.
    EXPECT_FALSE (Scale::chromatic == Scale ("flat five", { Numeral::I, Numeral::flatII, Numeral::II, Numeral::flatIII,
                                                            Numeral::III, Numeral::IV, Numeral::flatV, Numeral::V,
                                                            Numeral::flatVI, Numeral::VI, Numeral::flatVII, Numeral::VII }));

    // Copying a Mode into a plain Scale keeps its name and numerals.
    const Scale copy (Mode::lydian);
    EXPECT_EQ (copy.getName(), "lydian");
    EXPECT_TRUE (copy == Mode::lydian);
}
