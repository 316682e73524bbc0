// A clef: a reference pitch and the staff line it sits on (0 = bottom line)
// of a five-line staff.
//
// Threads: immutable value; no allocation, no locks (real-time safe).
#pragma once

#include "engines/musictheory/Pitch.h"

#include <cstdint>

namespace vantrel
{
namespace MusicTheory
{

struct Clef
{
    Clef (const Pitch& iReferencePitch, std::int32_t iLine) noexcept
        : referencePitch (iReferencePitch), line (iLine), numLines (5) {}

    Pitch referencePitch;
    std::int32_t line;
    std::int32_t numLines;

    static const Clef frenchViolin, treble, soprano, mezzoSoprano, alto, tenor,
        baritoneC, baritoneF, bass, subbass;
};

} // namespace MusicTheory
} // namespace vantrel
