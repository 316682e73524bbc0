/*
 * Builds a pitch from a spelled pitch class and an octave, and rejects any octave below -1 with
 * InvalidArgumentException.
 */
#include "engines/musictheory/Pitch.h"

#include "engines/musictheory/Exceptions.h"

namespace vantrel
{
namespace MusicTheory
{

Pitch::Pitch (const PitchClass& iPitchClass, std::int32_t iOctave)
    : pitchClass (iPitchClass), octave (iOctave)
{
    if (iOctave < -1)
        throw InvalidArgumentException ("iOctave", "'iOctave' is smaller than -1");
}

Pitch::~Pitch() = default;

} // namespace MusicTheory
} // namespace vantrel
