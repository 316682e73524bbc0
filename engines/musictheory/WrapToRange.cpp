#include "engines/musictheory/WrapToRange.h"

#include "engines/musictheory/Exceptions.h"

namespace vantrel
{
namespace MusicTheory
{

namespace detail
{
std::int64_t wrapToRange64 (std::int64_t value, std::int64_t low, std::int64_t high) noexcept
{
    const std::int64_t span = high - low + 1;
    std::int64_t offset = (value - low) % span;
    if (offset < 0)
        offset += span;
    return low + offset;
}
} // namespace detail

std::int32_t wrapToRange (std::int32_t iValue, std::int32_t iLow, std::int32_t iHigh)
{
    if (iHigh < iLow)
        throw InvalidArgumentException ("iHigh", "'iHigh' is smaller than 'iLow'");

    // Every 32-bit difference fits in 64 bits, so neither the span nor the
    // offset can overflow, and the result lies in [iLow, iHigh].
    return static_cast<std::int32_t> (detail::wrapToRange64 (iValue, iLow, iHigh));
}

} // namespace MusicTheory
} // namespace vantrel
