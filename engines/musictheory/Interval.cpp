/*
 * Gives interval numbers their letter distance and compares intervals. Equality uses number and
 * size; ordering uses size alone.
 */
#include "engines/musictheory/Interval.h"

namespace vantrel
{
namespace MusicTheory
{

Interval::Number::~Number() = default;

// Moves one step toward zero: third 3 gives 2, a descending third -3 gives -2, and none 0 gives 0.
std::int32_t Interval::Number::getNumSteps() const noexcept
{
    if (number > 0)
        return number - 1;
    if (number < 0)
        return number + 1;
    return 0;
}

Interval::~Interval() = default;

bool Interval::operator== (const Interval& other) const noexcept
{
    return number.getValue() == other.number.getValue() && numSemitones == other.numSemitones;
}

bool Interval::operator< (const Interval& other) const noexcept
{
    return numSemitones < other.numSemitones;
}

bool Interval::operator<= (const Interval& other) const noexcept
{
    return numSemitones <= other.numSemitones;
}

} // namespace MusicTheory
} // namespace vantrel
