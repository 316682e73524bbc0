/*
 * Transposes spelled pitch classes and compares how they sound. Both operators reduce to
 * transpose, which moves the letter by a number of letter steps and the sounding note by a number
 * of semitones, then respells the result. The new accidental is the distance from the target
 * letter's natural note to the target note, folded into -5 to +6. The chromatic index folds the
 * natural semitone plus the accidental into 0 to 11, so spellings that sound the same get the same
 * index.
 */
#include "engines/musictheory/PitchClass.h"

#include "engines/musictheory/WrapToRange.h"

namespace vantrel
{
namespace MusicTheory
{

namespace
{
constexpr std::int64_t semitonesPerOctave = 12;

// Turns an interval number into letter steps by moving it one step toward zero. A unison (1 or -1)
// becomes 0 steps, a third (3) becomes 2, and a descending third (-3) becomes -2.
std::int64_t stepsOf (std::int64_t number) noexcept
{
    if (number > 0)
        return number - 1;
    if (number < 0)
        return number + 1;
    return 0;
}
} // namespace

PitchClass::~PitchClass() = default;

PitchClass PitchClass::operator+ (const Interval& interval) const
{
    return transpose (interval.getNumber().getNumSteps(), interval.getNumSemitones());
}

PitchClass PitchClass::operator- (const Interval& interval) const
{
    // The inverted interval: negated number and negated size. Negating in 64
    // bits keeps the most negative 32-bit values defined.
    const std::int64_t invertedNumber = -static_cast<std::int64_t> (interval.getNumber().getValue());
    const std::int64_t invertedSemitones = -static_cast<std::int64_t> (interval.getNumSemitones());
    return transpose (stepsOf (invertedNumber), invertedSemitones);
}

PitchClass PitchClass::transpose (std::int64_t letterSteps, std::int64_t semitones) const
{
    const auto targetLetter = letter + static_cast<std::int32_t> (letterSteps % AlphabeticPitchClass::numLetters);

    const auto targetIndex = detail::wrapToRange64 (static_cast<std::int64_t> (letter.getNaturalSemitone())
                                                        + accidental + semitones,
                                                    0, semitonesPerOctave - 1);
    // Folding into -5 to +6 picks the nearest spelling. For example, a target index of 11 on a
    // letter whose natural note is 0 gives 11, which folds to -1, so one flat.
    const auto targetAccidental = detail::wrapToRange64 (targetIndex - targetLetter.getNaturalSemitone(), -5, 6);

    return PitchClass (targetLetter, static_cast<std::int32_t> (targetAccidental));
}

std::int32_t PitchClass::getChromaticIndex() const
{
    return static_cast<std::int32_t> (detail::wrapToRange64 (static_cast<std::int64_t> (letter.getNaturalSemitone()) + accidental,
                                                             0, semitonesPerOctave - 1));
}

bool PitchClass::isEnharmonicTo (const PitchClass& other) const
{
    return getChromaticIndex() == other.getChromaticIndex();
}

} // namespace MusicTheory
} // namespace vantrel
