/*
 * Checks degrees (1 to 7) and semitone distances (0 to 11) at construction, so each Degree and
 * Numeral holds an in-range value.
 */
#include "engines/musictheory/Numeral.h"

#include "engines/musictheory/Exceptions.h"

namespace vantrel
{
namespace MusicTheory
{

Numeral::Degree::Degree (std::int32_t iDegree)
    : degree (iDegree)
{
    if (iDegree < 1 || iDegree > 7)
        throw OutOfRangeException ("iDegree", "");
}

Numeral::Numeral (const Degree& iDegree, std::int32_t iNumSemitones)
    : degree (iDegree), numSemitones (iNumSemitones)
{
    if (iNumSemitones < 0 || iNumSemitones > 11)
        throw OutOfRangeException ("iNumSemitones", "");
}

Numeral::~Numeral() = default;

} // namespace MusicTheory
} // namespace vantrel
