/*
 * Tests wrapToRange, which folds an int32 value into the inclusive range [low, high] with a period
 * of high - low + 1. The cases include ranges whose span or offset does not fit in 32 bits. A
 * range whose high is below its low must throw InvalidArgumentException with a fixed message.
 */
#include "engines/musictheory/WrapToRange.h"
#include "engines/musictheory/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace vantrel::MusicTheory;

namespace
{
constexpr auto intMin = std::numeric_limits<std::int32_t>::min();
constexpr auto intMax = std::numeric_limits<std::int32_t>::max();
} // namespace

TEST (WrapToRange, FoldsIntoTheInclusiveRange)
{
    struct Case { std::int32_t value, low, high, expected; };
    // Each row is value, low, high, expected. For 0..11 the period is 12, so 23 → 11 and -13 → 11.
    // intMax lands on 7 because 2^31 - 1 leaves 7 modulo 12, and intMin lands on 4.
    const Case cases[] = {
        { -1, 0, 11, 11 },   { 12, 0, 11, 0 },   { 7, -5, 6, -5 },   { -6, -5, 6, 6 },
        { 23, 0, 11, 11 },   { -13, 0, 11, 11 }, { -12, 0, 11, 0 },  { 24, 0, 11, 0 },
        { 5, 0, 11, 5 },     { 0, 0, 11, 0 },    { 11, 0, 11, 11 },  { 6, -5, 6, 6 },
        { 42, 3, 3, 3 },     { -42, 3, 3, 3 },   // a one-member range
        // Extreme values: the span and the offsets exceed 32 bits.
        { intMax, 0, 11, 7 },         { intMin, 0, 11, 4 },
        { intMin, intMin, intMax, intMin }, { intMax, intMin, intMax, intMax },
        { 5, intMin, intMax, 5 },     { intMax, intMin, -1, -1 },
        { intMin, 0, intMax, 0 },     { -1, 0, intMax, intMax },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "wrapToRange (" << c.value << ", " << c.low << ", " << c.high << ")");
        EXPECT_EQ (wrapToRange (c.value, c.low, c.high), c.expected);
    }
}

TEST (WrapToRange, RefusesAnEmptyRange)
{
    // In every pair high is below low, down to the widest inversion of the whole int32 range.
    for (const auto& [low, high] : { std::pair<std::int32_t, std::int32_t> { 1, 0 }, { 11, 0 }, { intMax, intMin } })
    {
        try
        {
            wrapToRange (0, low, high);
            ADD_FAILURE() << "no exception for low " << low << ", high " << high;
        }
        catch (const InvalidArgumentException& e)
        {
            // The message names the parameters iHigh and iLow, not the test's low and high.
            EXPECT_STREQ (e.what(), "Argument 'iHigh' was invalid. 'iHigh' is smaller than 'iLow'");
        }
    }
}
