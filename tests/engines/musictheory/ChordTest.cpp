/*
 * Checks chord types and chords against fixed expectations. The first test compares the eighteen
 * built-in chord types, in the order of ChordType::all, with a table of names and intervals. The
 * second pins the order in which the ChordType constructor checks its intervals, by comparing
 * exact exception texts. The last two build Chords and check that each tone is the root transposed
 * by the matching interval, and that bad indexes or a root of none throw. messageOf and
 * intervalsMessage let every failure case be written as one expected string.
 */
#include "MusicTheoryTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vantrel::MusicTheory;

namespace
{
// Runs fn and returns the text of the first Exception it throws, or the marker "no exception" when
// it returns normally. An exception outside that hierarchy is not caught here and fails the test
// as an error.
std::string messageOf (const std::function<void()>& fn)
{
    try
    {
        fn();
    }
    catch (const Exception& e)
    {
        return e.what();
    }
    return "no exception";
}

// Adds to a detail the prefix an InvalidArgumentException for the argument 'intervals' carries, so
// a case states only the detail, e.g. "intervals.size() < 2".
std::string intervalsMessage (const std::string& detail)
{
    return "Argument 'intervals' was invalid. " + detail;
}
} // namespace

TEST (ChordType, ConstantsTable)
{
    using I = Interval;
    // type is a reference, so the loop can check that ChordType::all holds the address of each
    // constant and not merely an equal copy.
    struct Row { const ChordType& type; const char* name; std::vector<Interval> intervals; };
    // Rows must stay in the same order as ChordType::all, since row i is checked against entry i.
    const Row rows[] = {
        { ChordType::noChord, "N", {} },
        { ChordType::power, "5", { I::unison, I::perfectFifth } },
        { ChordType::major, "maj", { I::unison, I::majorThird, I::perfectFifth } },
        { ChordType::minor, "min", { I::unison, I::minorThird, I::perfectFifth } },
        { ChordType::diminished, "dim", { I::unison, I::minorThird, I::diminishedFifth } },
        { ChordType::augmented, "aug", { I::unison, I::majorThird, I::augmentedFifth } },
        { ChordType::suspendedSecond, "sus2", { I::unison, I::majorSecond, I::perfectFifth } },
        { ChordType::suspendedFourth, "sus4", { I::unison, I::perfectFourth, I::perfectFifth } },
        { ChordType::majorSeventh, "maj7", { I::unison, I::majorThird, I::perfectFifth, I::majorSeventh } },
        { ChordType::minorSeventh, "min7", { I::unison, I::minorThird, I::perfectFifth, I::minorSeventh } },
        { ChordType::dominantSeventh, "7", { I::unison, I::majorThird, I::perfectFifth, I::minorSeventh } },
        { ChordType::diminishedSeventh, "dim7", { I::unison, I::minorThird, I::diminishedFifth, I::diminishedSeventh } },
        { ChordType::halfDiminishedSeventh, "hdim7", { I::unison, I::minorThird, I::diminishedFifth, I::minorSeventh } },
        { ChordType::majorSixth, "maj6", { I::unison, I::majorThird, I::perfectFifth, I::majorSixth } },
        { ChordType::minorSixth, "min6", { I::unison, I::minorThird, I::perfectFifth, I::majorSixth } },
        { ChordType::dominantNinth, "9", { I::unison, I::majorThird, I::perfectFifth, I::minorSeventh, I::majorNinth } },
        { ChordType::majorNinth, "maj9", { I::unison, I::majorThird, I::perfectFifth, I::majorSeventh, I::majorNinth } },
        { ChordType::minorNinth, "min9", { I::unison, I::minorThird, I::perfectFifth, I::minorSeventh, I::majorNinth } },
    };
    // ASSERT stops the test before all[i] is read past its end if the count changes; the loop
    // bound 18 and the number of rows must change along with it.
    ASSERT_EQ (ChordType::all.size(), 18u);
    for (std::size_t i = 0; i < 18; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (ChordType::all[i], &row.type);
        EXPECT_EQ (row.type.getName(), row.name);
        EXPECT_EQ (row.type.getNumIntervals(), static_cast<int> (row.intervals.size()));
        EXPECT_EQ (row.type.getIntervals(), row.intervals);
    }
}

TEST (ChordType, ValidationOrderAndMessages)
{
    // Number second but -1 semitones, so it orders below Interval::unison, whose size is 0.
    const Interval belowUnison (Interval::Number::second, -1);
    struct Case { const char* label; std::function<void()> build; std::string expected; };
    // Together the cases fix the check order. Size comes first, so one bad interval alone reports
    // only the size. Then, index by index, the constructor checks for a duplicate anywhere in the
    // list, then a size below the unison, then a size not above the previous one. Augmented fourth
    // and diminished fifth share 6 semitones but differ in number, so they are not duplicates yet
    // fail the order check, which therefore needs strictly rising sizes. A list need not begin
    // with the unison.
    const Case cases[] = {
        { "none", [] { ChordType ("x", {}); }, intervalsMessage ("intervals.size() < 2") },
        { "one", [] { ChordType ("x", { Interval::unison }); }, intervalsMessage ("intervals.size() < 2") },
        { "one below unison", [=] { ChordType ("x", { belowUnison }); }, intervalsMessage ("intervals.size() < 2") },
        { "unison twice", [] { ChordType ("x", { Interval::unison, Interval::unison }); },
          intervalsMessage ("'intervals' contains multiple instances of the same interval") },
        { "below unison", [=] { ChordType ("x", { Interval::unison, belowUnison }); },
          intervalsMessage ("'intervals' contains one or more intervals smaller than Interval::unison") },
        { "fifth then unison", [] { ChordType ("x", { Interval::perfectFifth, Interval::unison }); },
          intervalsMessage ("'intervals' should be sorted in ascending order") },
        { "equal semitones", [] { ChordType ("x", { Interval::unison, Interval::augmentedFourth, Interval::diminishedFifth }); },
          intervalsMessage ("'intervals' should be sorted in ascending order") },
        // At index 0 the duplicate test runs before the unison test.
        { "below unison twice", [=] { ChordType ("x", { belowUnison, Interval::unison, belowUnison }); },
          intervalsMessage ("'intervals' contains multiple instances of the same interval") },
        // Below the unison at index 0 is found before the unsorted index 1.
        { "below unison first", [=] { ChordType ("x", { belowUnison, Interval (Interval::Number::unison, -2) }); },
          intervalsMessage ("'intervals' contains one or more intervals smaller than Interval::unison") },
        { "no unison needed", [] { ChordType ("x", { Interval::majorThird, Interval::perfectFifth }); }, "no exception" },
        { "name only", [] { ChordType ("x"); }, "no exception" },
    };
    // EXPECT rather than ASSERT, so every case runs and a failure names its label.
    for (const auto& c : cases)
        EXPECT_EQ (messageOf (c.build), c.expected) << c.label;
}

TEST (Chord, TonesFollowTheIntervals)
{
    // Each expected tone is the root moved up by the type's interval at the same index, spelled by
    // the interval's number: C diminished seventh gives B double flat rather than A, and the ninth
    // above F wraps to G.
    struct Case { PitchClass root; const ChordType& type; std::vector<PitchClass> tones; };
    const Case cases[] = {
        { PitchClass::C, ChordType::major, { PitchClass::C, PitchClass::E, PitchClass::G } },
        { PitchClass::A, ChordType::minor, { PitchClass::A, PitchClass::C, PitchClass::E } },
        { PitchClass::B, ChordType::diminished, { PitchClass::B, PitchClass::D, PitchClass::F } },
        { PitchClass::EFlat, ChordType::augmented, { PitchClass::EFlat, PitchClass::G, PitchClass::B } },
        { PitchClass::F, ChordType::dominantNinth, { PitchClass::F, PitchClass::A, PitchClass::C, PitchClass::EFlat, PitchClass::G } },
        { PitchClass::D, ChordType::halfDiminishedSeventh, { PitchClass::D, PitchClass::F, PitchClass::AFlat, PitchClass::C } },
        { PitchClass::BFlat, ChordType::minorSixth, { PitchClass::BFlat, PitchClass::DFlat, PitchClass::F, PitchClass::G } },
        { PitchClass::C, ChordType::diminishedSeventh, { PitchClass::C, PitchClass::EFlat, PitchClass::GFlat, PitchClass::BDoubleFlat } },
        { PitchClass::FSharp, ChordType::majorSeventh, { PitchClass::FSharp, PitchClass::ASharp, PitchClass::CSharp, PitchClass::ESharp } },
    };
    for (const auto& c : cases)
    {
        // PrintToString uses the PrintTo in MusicTheoryTestHelpers.h, so the trace shows e.g. "E-1
        // maj" for E flat major.
        SCOPED_TRACE (testing::PrintToString (c.root) + " " + c.type.getName());
        const Chord chord (c.root, c.type);
        // ASSERT so the inner loop never indexes c.tones past its end when the sizes differ.
        ASSERT_EQ (chord.size(), static_cast<int> (c.tones.size()));
        for (int i = 0; i < chord.size(); ++i)
            EXPECT_EQ (chord.getPitchClass (i), c.tones[static_cast<size_t> (i)]) << "tone " << i;
    }
    // The counts include the root's unison: three for a triad, five for a ninth chord.
    EXPECT_EQ (ChordType::major.getNumIntervals(), 3);
    EXPECT_EQ (ChordType::minorNinth.getNumIntervals(), 5);
}

TEST (Chord, ToneIndexOutsideTheChordThrows)
{
    const std::string outOfRange = "Argument 'iAtIndex' was out of range. ";
    // noChord has no intervals, so the chord has zero tones and even index 0 is out of range; the
    // empty detail leaves the expected message ending in a space.
    const Chord none (PitchClass::C, ChordType::noChord);
    EXPECT_EQ (none.size(), 0);
    EXPECT_EQ (messageOf ([&] { none.getPitchClass (0); }), outOfRange);

    const Chord triad (PitchClass::C, ChordType::major);
    // -1 and 3 lie just outside the valid indexes 0 to 2 of a triad.
    for (int index : { -1, 3 })
        EXPECT_EQ (messageOf ([&] { triad.getPitchClass (index); }), outOfRange) << index;
    EXPECT_EQ (triad.getPitchClass (2), PitchClass::G); // unchanged by the failed calls

    // Index 0 is in range here, yet the call throws, with the same text PitchClassTest expects
    // when none is transposed.
    const Chord rootless (PitchClass::none, ChordType::major);
    EXPECT_EQ (messageOf ([&] { rootless.getPitchClass (0); }),
               "Operation is not defined on AlphabeticPitchClass::none.");
}
