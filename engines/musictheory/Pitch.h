// A pitch: a spelled pitch class in an octave (C4 is middle C).
//
// Threads: immutable value; no allocation, no locks (real-time safe) except
// when an error is thrown.
#pragma once

#include "engines/musictheory/PitchClass.h"

#include <cstdint>

namespace vantrel
{
namespace MusicTheory
{

class Pitch
{
public:
    /** iOctave must be at least -1; otherwise throws InvalidArgumentException
        for argument "iOctave". */
    Pitch (const PitchClass& iPitchClass, std::int32_t iOctave);
    virtual ~Pitch();

    Pitch (const Pitch&) = default;
    Pitch& operator= (const Pitch&) = default;

    const PitchClass& getPitchClass() const noexcept { return pitchClass; }
    std::int32_t getOctave() const noexcept { return octave; }

    static const Pitch G4, C4, F3;

private:
    PitchClass pitchClass;
    std::int32_t octave;
};

} // namespace MusicTheory
} // namespace vantrel
