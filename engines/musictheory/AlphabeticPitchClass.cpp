/*
 * Letter names are held as staff positions from −1 (none) to numLetters − 1. The constructor
 * range-checks the position, `operator+` steps through the letters cyclically, and
 * `getNaturalSemitone` gives the natural letter's semitone above C.
 */
#include "engines/musictheory/AlphabeticPitchClass.h"

#include "engines/musictheory/Exceptions.h"
#include "engines/musictheory/WrapToRange.h"

namespace vantrel
{
namespace MusicTheory
{

AlphabeticPitchClass::AlphabeticPitchClass (std::int32_t iStaffPosition)
    : staffPosition (iStaffPosition)
{
    if (iStaffPosition < -1 || iStaffPosition > numLetters - 1)
        throw OutOfRangeException ("iStaffPosition", "");
}

AlphabeticPitchClass::~AlphabeticPitchClass() = default;

AlphabeticPitchClass AlphabeticPitchClass::operator+ (std::int32_t steps) const
{
    if (isNone())
        throw InvalidOperationException ("Operation is not defined on AlphabeticPitchClass::none.");

    // Folding the steps first keeps the sum far from the 32-bit limits.
    return AlphabeticPitchClass (wrapToRange (staffPosition + steps % numLetters, 0, numLetters - 1));
}

std::int32_t AlphabeticPitchClass::getNaturalSemitone() const
{
    switch (staffPosition)
    {
        case -1: return -1;
        case 0:  return 0;
        case 1:  return 2;
        case 2:  return 4;
        case 3:  return 5;
        case 4:  return 7;
        case 5:  return 9;
        case 6:  return 11;
        default: break;
    }
    // Reached for any position outside −1 … 6.
    throw InternalErrorException ("");
}

} // namespace MusicTheory
} // namespace vantrel
