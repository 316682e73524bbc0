// A spelled pitch class: a letter with an accidental in semitones
// (negative = flats, positive = sharps), e.g. E flat = (E, -1).
//
// Threads: immutable value; any thread may build and use pitch classes. No
// allocation, no locks (real-time safe) except when an error is thrown.
#pragma once

#include "engines/musictheory/AlphabeticPitchClass.h"
#include "engines/musictheory/Interval.h"

#include <cstdint>

namespace vantrel
{
namespace MusicTheory
{

class PitchClass
{
public:
    /** Any accidental is accepted; transposition yields accidentals in -5 to +6. */
    PitchClass (const AlphabeticPitchClass& iLetter, std::int32_t iAccidental) noexcept
        : letter (iLetter), accidental (iAccidental) {}
    virtual ~PitchClass();

    PitchClass (const PitchClass&) = default;
    PitchClass& operator= (const PitchClass&) = default;

    /** Transposes up: the letter moves by the interval's number, the
        accidental tells how far the sounding pitch lies from that letter's
        natural note. Throws InvalidOperationException when the letter is none. */
    PitchClass operator+ (const Interval& interval) const;

    /** Transposes down by the interval (the letter moves down by its number). */
    PitchClass operator- (const Interval& interval) const;

    /** 0 to 11 with C = 0. */
    std::int32_t getChromaticIndex() const;

    /** True when both sound the same (equal chromatic index). */
    bool isEnharmonicTo (const PitchClass& other) const;

    const AlphabeticPitchClass& getLetter() const noexcept { return letter; }
    std::int32_t getAccidental() const noexcept { return accidental; }

    static const PitchClass none;
    static const PitchClass CDoubleFlat, CFlat, C, CSharp, CDoubleSharp;
    static const PitchClass DDoubleFlat, DFlat, D, DSharp, DDoubleSharp;
    static const PitchClass EDoubleFlat, EFlat, E, ESharp, EDoubleSharp;
    static const PitchClass FDoubleFlat, FFlat, F, FSharp, FDoubleSharp;
    static const PitchClass GDoubleFlat, GFlat, G, GSharp, GDoubleSharp;
    static const PitchClass ADoubleFlat, AFlat, A, ASharp, ADoubleSharp;
    static const PitchClass BDoubleFlat, BFlat, B, BSharp, BDoubleSharp;

private:
    PitchClass transpose (std::int64_t letterSteps, std::int64_t semitones) const;

    AlphabeticPitchClass letter;
    std::int32_t accidental;
};

/** Same spelling: same letter and same accidental (C sharp != D flat). */
inline bool operator== (const PitchClass& a, const PitchClass& b) noexcept
{
    return a.getLetter() == b.getLetter() && a.getAccidental() == b.getAccidental();
}

inline bool operator!= (const PitchClass& a, const PitchClass& b) noexcept
{
    return ! (a == b);
}

} // namespace MusicTheory
} // namespace vantrel
