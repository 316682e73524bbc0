// Readable failure output for the music-theory value types.
#pragma once

#include "engines/musictheory/MusicTheory.h"

#include <ostream>

namespace vantrel
{
namespace MusicTheory
{

inline void PrintTo (const PitchClass& pc, std::ostream* os)
{
    static const char* const letters[] = { "none", "C", "D", "E", "F", "G", "A", "B" };
    const auto position = pc.getLetter().getStaffPosition();
    *os << ((position >= -1 && position <= 6) ? letters[position + 1] : "?");
    const auto accidental = pc.getAccidental();
    if (accidental != 0)
        *os << (accidental > 0 ? "+" : "") << accidental;
}

} // namespace MusicTheory
} // namespace vantrel
