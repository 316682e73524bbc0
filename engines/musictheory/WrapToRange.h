// Cyclic range folding used throughout the music-theory library.
//
// Threads: pure function; no allocation, no locks (real-time safe).
#pragma once

#include <cstdint>

namespace vantrel
{
namespace MusicTheory
{

/** Returns the member of [iLow, iHigh] (both included) that is congruent to
    iValue modulo (iHigh - iLow + 1). Any 32-bit inputs are handled without
    overflow. Throws InvalidArgumentException for argument "iHigh" when
    iHigh < iLow (an empty range has no member). */
std::int32_t wrapToRange (std::int32_t iValue, std::int32_t iLow, std::int32_t iHigh);

namespace detail
{
/** The same folding on 64-bit values, for sums of several 32-bit terms;
    requires low <= high and high - low + 1 to fit. */
std::int64_t wrapToRange64 (std::int64_t value, std::int64_t low, std::int64_t high) noexcept;
} // namespace detail

} // namespace MusicTheory
} // namespace vantrel
