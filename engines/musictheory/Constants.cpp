// Every named constant of the music-theory library, in one unit so that
// their initialisation order is the order of definition below: each
// constant is built only from constants defined above it. They are
// destroyed in reverse order when the module unloads.
#include "engines/musictheory/MusicTheory.h"

namespace vantrel
{
namespace MusicTheory
{

// Addresses only: needs none of the letters to be built yet.
const std::array<const AlphabeticPitchClass*, 8> AlphabeticPitchClass::all {
    &AlphabeticPitchClass::none, &AlphabeticPitchClass::C, &AlphabeticPitchClass::D, &AlphabeticPitchClass::E,
    &AlphabeticPitchClass::F,    &AlphabeticPitchClass::G, &AlphabeticPitchClass::A, &AlphabeticPitchClass::B
};

//==============================================================================
// Interval numbers
const Interval::Number Interval::Number::none (0);
// Number's constructor checks nothing, so these values are taken as given. getNumSteps turns each
// into a letter distance: unison 1 gives 0 steps and fifth 5 gives 4.
const Interval::Number Interval::Number::unison (1);
const Interval::Number Interval::Number::second (2);
const Interval::Number Interval::Number::third (3);
const Interval::Number Interval::Number::fourth (4);
const Interval::Number Interval::Number::fifth (5);
const Interval::Number Interval::Number::sixth (6);
const Interval::Number Interval::Number::seventh (7);
// An octave is 8, so it spans 7 letter steps, a whole cycle of the seven letters under
// AlphabeticPitchClass::operator+.
const Interval::Number Interval::Number::octave (8);
const Interval::Number Interval::Number::ninth (9);
const Interval::Number Interval::Number::tenth (10);
const Interval::Number Interval::Number::eleventh (11);
const Interval::Number Interval::Number::twelfth (12);
// Numbers past the octave keep counting, so thirteenth 13 is 12 letter steps.
const Interval::Number Interval::Number::thirteenth (13);

//==============================================================================
// Intervals
const Interval Interval::unison (Interval::Number::unison, 0);
// Each interval copies one of the numbers above, which is why the numbers are defined first. Its
// semitone count is stored as given, with no check against the number.
const Interval Interval::minorSecond (Interval::Number::second, 1);
const Interval Interval::majorSecond (Interval::Number::second, 2);
const Interval Interval::minorThird (Interval::Number::third, 3);
const Interval Interval::majorThird (Interval::Number::third, 4);
// diminishedFourth has the same 4 semitones as majorThird. operator== tells them apart by number,
// but operator< and operator<= treat them as the same size, so a ChordType listing both is
// rejected as not strictly ascending.
const Interval Interval::diminishedFourth (Interval::Number::fourth, 4);
const Interval Interval::perfectFourth (Interval::Number::fourth, 5);
const Interval Interval::augmentedFourth (Interval::Number::fourth, 6);
// In the same way, augmentedFourth and diminishedFifth share 6 semitones, augmentedFifth and
// minorSixth share 8, and majorSixth and diminishedSeventh share 9.
const Interval Interval::diminishedFifth (Interval::Number::fifth, 6);
const Interval Interval::perfectFifth (Interval::Number::fifth, 7);
const Interval Interval::augmentedFifth (Interval::Number::fifth, 8);
const Interval Interval::minorSixth (Interval::Number::sixth, 8);
const Interval Interval::majorSixth (Interval::Number::sixth, 9);
const Interval Interval::diminishedSeventh (Interval::Number::seventh, 9);
const Interval Interval::minorSeventh (Interval::Number::seventh, 10);
const Interval Interval::majorSeventh (Interval::Number::seventh, 11);
// perfectOctave is 12 semitones. The intervals below go past it: majorNinth is 14 = 12 + 2, an
// octave over majorSecond.
const Interval Interval::perfectOctave (Interval::Number::octave, 12);
const Interval Interval::minorNinth (Interval::Number::ninth, 13);
const Interval Interval::majorNinth (Interval::Number::ninth, 14);
// perfectEleventh is 17 = 12 + 5 and majorThirteenth is 21 = 12 + 9, each an octave above a simple
// interval.
const Interval Interval::perfectEleventh (Interval::Number::eleventh, 17);
const Interval Interval::augmentedEleventh (Interval::Number::eleventh, 18);
const Interval Interval::minorThirteenth (Interval::Number::thirteenth, 20);
const Interval Interval::majorThirteenth (Interval::Number::thirteenth, 21);

//==============================================================================
// Letters
const AlphabeticPitchClass AlphabeticPitchClass::none (-1);
// Staff positions 0 to 6 run from C to B, and none above is -1. The constructor throws for any
// other value, and the letters must exist before the pitch classes below copy them.
const AlphabeticPitchClass AlphabeticPitchClass::C (0);
const AlphabeticPitchClass AlphabeticPitchClass::D (1);
const AlphabeticPitchClass AlphabeticPitchClass::E (2);
const AlphabeticPitchClass AlphabeticPitchClass::F (3);
const AlphabeticPitchClass AlphabeticPitchClass::G (4);
const AlphabeticPitchClass AlphabeticPitchClass::A (5);
// B at 6 is the last letter, so B + 1 under the cyclic operator+ comes back to C at 0.
const AlphabeticPitchClass AlphabeticPitchClass::B (6);

//==============================================================================
// Pitch classes
const PitchClass PitchClass::none (AlphabeticPitchClass::none, 0);

// Each letter gets five spellings, with the second argument stepping from -2 for double flat,
// through 0 for natural, to 2 for double sharp. PitchClass::none above pairs the letter none with
// 0.
const PitchClass PitchClass::CDoubleFlat (AlphabeticPitchClass::C, -2);
const PitchClass PitchClass::CFlat (AlphabeticPitchClass::C, -1);
const PitchClass PitchClass::C (AlphabeticPitchClass::C, 0);
const PitchClass PitchClass::CSharp (AlphabeticPitchClass::C, 1);
const PitchClass PitchClass::CDoubleSharp (AlphabeticPitchClass::C, 2);

const PitchClass PitchClass::DDoubleFlat (AlphabeticPitchClass::D, -2);
const PitchClass PitchClass::DFlat (AlphabeticPitchClass::D, -1);
const PitchClass PitchClass::D (AlphabeticPitchClass::D, 0);
const PitchClass PitchClass::DSharp (AlphabeticPitchClass::D, 1);
const PitchClass PitchClass::DDoubleSharp (AlphabeticPitchClass::D, 2);

const PitchClass PitchClass::EDoubleFlat (AlphabeticPitchClass::E, -2);
const PitchClass PitchClass::EFlat (AlphabeticPitchClass::E, -1);
const PitchClass PitchClass::E (AlphabeticPitchClass::E, 0);
const PitchClass PitchClass::ESharp (AlphabeticPitchClass::E, 1);
const PitchClass PitchClass::EDoubleSharp (AlphabeticPitchClass::E, 2);

const PitchClass PitchClass::FDoubleFlat (AlphabeticPitchClass::F, -2);
const PitchClass PitchClass::FFlat (AlphabeticPitchClass::F, -1);
const PitchClass PitchClass::F (AlphabeticPitchClass::F, 0);
const PitchClass PitchClass::FSharp (AlphabeticPitchClass::F, 1);
const PitchClass PitchClass::FDoubleSharp (AlphabeticPitchClass::F, 2);

const PitchClass PitchClass::GDoubleFlat (AlphabeticPitchClass::G, -2);
const PitchClass PitchClass::GFlat (AlphabeticPitchClass::G, -1);
const PitchClass PitchClass::G (AlphabeticPitchClass::G, 0);
const PitchClass PitchClass::GSharp (AlphabeticPitchClass::G, 1);
const PitchClass PitchClass::GDoubleSharp (AlphabeticPitchClass::G, 2);

const PitchClass PitchClass::ADoubleFlat (AlphabeticPitchClass::A, -2);
const PitchClass PitchClass::AFlat (AlphabeticPitchClass::A, -1);
const PitchClass PitchClass::A (AlphabeticPitchClass::A, 0);
const PitchClass PitchClass::ASharp (AlphabeticPitchClass::A, 1);
const PitchClass PitchClass::ADoubleSharp (AlphabeticPitchClass::A, 2);

const PitchClass PitchClass::BDoubleFlat (AlphabeticPitchClass::B, -2);
const PitchClass PitchClass::BFlat (AlphabeticPitchClass::B, -1);
const PitchClass PitchClass::B (AlphabeticPitchClass::B, 0);
const PitchClass PitchClass::BSharp (AlphabeticPitchClass::B, 1);
const PitchClass PitchClass::BDoubleSharp (AlphabeticPitchClass::B, 2);

//==============================================================================
// Chord types
const ChordType ChordType::noChord ("N");
// From here on, chord types go through the validating constructor. noChord above uses the
// name-only one and keeps zero intervals, so a Chord of it has size 0 and every getPitchClass call
// throws OutOfRangeException. A list here that failed validation would throw during static
// initialisation, which ends the program through std::terminate.
const ChordType ChordType::power ("5", { Interval::unison, Interval::perfectFifth });
// major is 0, 4, 7 semitones: at least two intervals, all distinct, none below unison's 0, and
// strictly ascending, so validation passes.
const ChordType ChordType::major ("maj", { Interval::unison, Interval::majorThird, Interval::perfectFifth });
const ChordType ChordType::minor ("min", { Interval::unison, Interval::minorThird, Interval::perfectFifth });
// diminished swaps in diminishedFifth (6), giving 0, 3, 6. augmented below uses augmentedFifth
// (8), giving 0, 4, 8.
const ChordType ChordType::diminished ("dim", { Interval::unison, Interval::minorThird, Interval::diminishedFifth });
const ChordType ChordType::augmented ("aug", { Interval::unison, Interval::majorThird, Interval::augmentedFifth });
// sus2 and sus4 replace the third with majorSecond (2) or perfectFourth (5), giving 0, 2, 7 and 0,
// 5, 7.
const ChordType ChordType::suspendedSecond ("sus2", { Interval::unison, Interval::majorSecond, Interval::perfectFifth });
const ChordType ChordType::suspendedFourth ("sus4", { Interval::unison, Interval::perfectFourth, Interval::perfectFifth });
// Four-tone types add a seventh: maj7 is 0, 4, 7, 11, min7 is 0, 3, 7, 10, and 7 is 0, 4, 7, 10.
// So 7 and min7 differ only in the third.
const ChordType ChordType::majorSeventh ("maj7", { Interval::unison, Interval::majorThird, Interval::perfectFifth,
                                                   Interval::majorSeventh });
const ChordType ChordType::minorSeventh ("min7", { Interval::unison, Interval::minorThird, Interval::perfectFifth,
                                                   Interval::minorSeventh });
const ChordType ChordType::dominantSeventh ("7", { Interval::unison, Interval::majorThird, Interval::perfectFifth,
                                                   Interval::minorSeventh });
// dim7 ends on diminishedSeventh, giving 0, 3, 6, 9. hdim7 below ends on minorSeventh instead,
// giving 0, 3, 6, 10.
const ChordType ChordType::diminishedSeventh ("dim7", { Interval::unison, Interval::minorThird, Interval::diminishedFifth,
                                                        Interval::diminishedSeventh });
const ChordType ChordType::halfDiminishedSeventh ("hdim7", { Interval::unison, Interval::minorThird,
                                                             Interval::diminishedFifth, Interval::minorSeventh });
const ChordType ChordType::majorSixth ("maj6", { Interval::unison, Interval::majorThird, Interval::perfectFifth,
                                                 Interval::majorSixth });
// min6 is the minor triad plus majorSixth, not minorSixth, giving 0, 3, 7, 9.
const ChordType ChordType::minorSixth ("min6", { Interval::unison, Interval::minorThird, Interval::perfectFifth,
                                                 Interval::majorSixth });
// Ninth chords reach past the octave: 9 is 0, 4, 7, 10, 14. The list is still ascending, so it
// validates, and Chord::getPitchClass adds majorNinth to the root like any other interval.
const ChordType ChordType::dominantNinth ("9", { Interval::unison, Interval::majorThird, Interval::perfectFifth,
                                                 Interval::minorSeventh, Interval::majorNinth });
const ChordType ChordType::majorNinth ("maj9", { Interval::unison, Interval::majorThird, Interval::perfectFifth,
                                                 Interval::majorSeventh, Interval::majorNinth });
const ChordType ChordType::minorNinth ("min9", { Interval::unison, Interval::minorThird, Interval::perfectFifth,
                                                 Interval::minorSeventh, Interval::majorNinth });

//==============================================================================
// Numeral degrees
const Numeral::Degree Numeral::Degree::first (1);
// Degree's constructor throws OutOfRangeException outside 1 to 7, so these seven are the only
// values it accepts.
const Numeral::Degree Numeral::Degree::second (2);
const Numeral::Degree Numeral::Degree::third (3);
const Numeral::Degree Numeral::Degree::fourth (4);
const Numeral::Degree Numeral::Degree::fifth (5);
const Numeral::Degree Numeral::Degree::sixth (6);
const Numeral::Degree Numeral::Degree::seventh (7);

//==============================================================================
// Numerals
const Numeral Numeral::I (Numeral::Degree::first, 0);
// The second argument is the distance above the tonic in semitones and must lie in 0 to 11. flatII
// is degree 2 at 1 semitone.
const Numeral Numeral::flatII (Numeral::Degree::second, 1);
const Numeral Numeral::II (Numeral::Degree::second, 2);
const Numeral Numeral::flatIII (Numeral::Degree::third, 3);
const Numeral Numeral::III (Numeral::Degree::third, 4);
const Numeral Numeral::IV (Numeral::Degree::fourth, 5);
// sharpIV and flatV both sit 6 semitones up but on degrees 4 and 5, so Numeral::operator== treats
// them as different.
const Numeral Numeral::sharpIV (Numeral::Degree::fourth, 6);
const Numeral Numeral::flatV (Numeral::Degree::fifth, 6);
const Numeral Numeral::V (Numeral::Degree::fifth, 7);
const Numeral Numeral::flatVI (Numeral::Degree::sixth, 8);
const Numeral Numeral::VI (Numeral::Degree::sixth, 9);
const Numeral Numeral::flatVII (Numeral::Degree::seventh, 10);
const Numeral Numeral::VII (Numeral::Degree::seventh, 11);

//==============================================================================
// Modes and scales
const Mode Mode::ionian ("ionian", Numeral::I, Numeral::II, Numeral::III, Numeral::IV, Numeral::V,
                         Numeral::VI, Numeral::VII);
// Each mode lists seven numerals, one per degree from first to seventh. dorian differs from ionian
// above only in flatIII and flatVII.
const Mode Mode::dorian ("dorian", Numeral::I, Numeral::II, Numeral::flatIII, Numeral::IV, Numeral::V,
                         Numeral::VI, Numeral::flatVII);
const Mode Mode::phrygian ("phrygian", Numeral::I, Numeral::flatII, Numeral::flatIII, Numeral::IV, Numeral::V,
                           Numeral::flatVI, Numeral::flatVII);
const Mode Mode::lydian ("lydian", Numeral::I, Numeral::II, Numeral::III, Numeral::sharpIV, Numeral::V,
                         Numeral::VI, Numeral::VII);
const Mode Mode::mixolydian ("mixolydian", Numeral::I, Numeral::II, Numeral::III, Numeral::IV, Numeral::V,
                             Numeral::VI, Numeral::flatVII);
const Mode Mode::aeolian ("aeolian", Numeral::I, Numeral::II, Numeral::flatIII, Numeral::IV, Numeral::V,
                          Numeral::flatVI, Numeral::flatVII);
// locrian is the only mode here that uses flatV.
const Mode Mode::locrian ("locrian", Numeral::I, Numeral::flatII, Numeral::flatIII, Numeral::IV, Numeral::flatV,
                          Numeral::flatVI, Numeral::flatVII);

// DiatonicScale::major lists the same seven numerals as Mode::ionian, and minor below matches
// Mode::aeolian.
const DiatonicScale DiatonicScale::major ("maj", Numeral::I, Numeral::II, Numeral::III, Numeral::IV, Numeral::V,
                                          Numeral::VI, Numeral::VII);
const DiatonicScale DiatonicScale::minor ("min", Numeral::I, Numeral::II, Numeral::flatIII, Numeral::IV, Numeral::V,
                                          Numeral::flatVI, Numeral::flatVII);
// harmmin is min with VII in place of flatVII. melomin also uses VI in place of flatVI.
const DiatonicScale DiatonicScale::harmonicMinor ("harmmin", Numeral::I, Numeral::II, Numeral::flatIII, Numeral::IV,
                                                  Numeral::V, Numeral::flatVI, Numeral::VII);
const DiatonicScale DiatonicScale::melodicMinor ("melomin", Numeral::I, Numeral::II, Numeral::flatIII, Numeral::IV,
                                                 Numeral::V, Numeral::VI, Numeral::VII);

// Pentatonic scales take five numerals. pentMaj drops IV and VII from the major scale's numerals,
// and pentMin drops IV and flatVII from the minor scale's.
const PentatonicScale PentatonicScale::major ("pentMaj", Numeral::I, Numeral::II, Numeral::III, Numeral::V,
                                              Numeral::VI);
const PentatonicScale PentatonicScale::minor ("pentMin", Numeral::I, Numeral::II, Numeral::flatIII, Numeral::V,
                                              Numeral::flatVI);

//==============================================================================
// The chromatic scale
const ChromaticScale Scale::chromatic;

//==============================================================================
// Key types
const KeyType KeyType::major ("maj", DiatonicScale::major);
// KeyType stores its DiatonicScale by value, so each key type copies a scale constant, which is
// why the scales come first. Key::getRelativeKey compares key types against KeyType::major by name
// and by scale.
const KeyType KeyType::minor ("min", DiatonicScale::minor);

//==============================================================================
// Pitches
const Pitch Pitch::G4 (PitchClass::G, 4);
// Each Pitch pairs a pitch class from above with the number after it. The clefs below copy one of
// these three, because Clef holds its reference pitch by value.
const Pitch Pitch::C4 (PitchClass::C, 4);
const Pitch Pitch::F3 (PitchClass::F, 3);

//==============================================================================
// Clefs
const Clef Clef::frenchViolin (Pitch::G4, 0);
const Clef Clef::treble (Pitch::G4, 1);
const Clef Clef::soprano (Pitch::C4, 0);
const Clef Clef::mezzoSoprano (Pitch::C4, 1);
const Clef Clef::alto (Pitch::C4, 2);
const Clef Clef::tenor (Pitch::C4, 3);
const Clef Clef::baritoneC (Pitch::C4, 4);
const Clef Clef::baritoneF (Pitch::F3, 2);
const Clef Clef::bass (Pitch::F3, 3);
const Clef Clef::subbass (Pitch::F3, 4);

//==============================================================================
// Lists
const std::array<const ChordType*, 18> ChordType::all {
    &ChordType::noChord,           &ChordType::power,           &ChordType::major,
    &ChordType::minor,             &ChordType::diminished,      &ChordType::augmented,
    &ChordType::suspendedSecond,   &ChordType::suspendedFourth, &ChordType::majorSeventh,
    &ChordType::minorSeventh,      &ChordType::dominantSeventh, &ChordType::diminishedSeventh,
    &ChordType::halfDiminishedSeventh, &ChordType::majorSixth,  &ChordType::minorSixth,
    &ChordType::dominantNinth,     &ChordType::majorNinth,      &ChordType::minorNinth
};

// Like the other lists, this array holds only addresses, so it depends on nothing being built
// first. It gives the four scales in definition order.
const std::array<const DiatonicScale*, 4> DiatonicScale::all {
    &DiatonicScale::major, &DiatonicScale::minor, &DiatonicScale::harmonicMinor, &DiatonicScale::melodicMinor
};

} // namespace MusicTheory
} // namespace vantrel
