/*
 * Tests a delay ring that create makes and destroy frees, held here in a RingPtr. Its length is
 * the requested size rounded up to a power of two, at least 1, with mask one less. setDelay sets
 * how far read trails write; write stores a block, and read returns one sample at a time, zero
 * until the delay is filled.
 */
#include "model/plugin/DryDelayRing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using vantrel::melvane::DryDelayRing;

namespace
{
// Frees through destroy, matching create, rather than through delete.
struct RingDeleter
{
    void operator() (DryDelayRing* r) const { DryDelayRing::destroy (r); }
};
using RingPtr = std::unique_ptr<DryDelayRing, RingDeleter>;
} // namespace

TEST (DryDelayRing, LengthIsTheNextPowerOfTwo)
{
    struct Case { int requested, length; };
    // 0 rounds up to 1, 4097 to 8192, and 6656 + 4096 = 10752 to 16384.
    for (auto c : { Case { 1, 1 }, Case { 0, 1 }, Case { 4096, 4096 }, Case { 4097, 8192 }, Case { 6656 + 4096, 16384 } })
    {
        RingPtr ring (DryDelayRing::create (c.requested));
        EXPECT_EQ (ring->length, c.length) << c.requested;
        EXPECT_EQ (ring->mask, c.length - 1);
        EXPECT_EQ (ring->readPosition, 0);
        EXPECT_EQ (ring->writePosition, 0);
    }
    // A request that rounds above 1 << 30 makes create throw std::bad_alloc instead of returning a
    // ring.
    EXPECT_THROW (DryDelayRing::create (1 << 30 | 1), std::bad_alloc);
}

TEST (DryDelayRing, DelaysByExactlyTheGivenCountAcrossTheWrap)
{
    const int delay = 37;
    RingPtr ring (DryDelayRing::create (64));
    ring->setDelay (delay);

    // Chunks of 24 straddle the 64-sample end of the array many times.
    std::vector<float> out;
    float next = 1.0f;
    for (int chunk = 0; chunk < 20; ++chunk)
    {
        std::vector<float> in (24);
        for (auto& v : in)
            v = next++;
        ring->write (in.data(), (int) in.size());
        for (int i = 0; i < 24; ++i)
            out.push_back (ring->read());
    }
    for (int i = 0; i < (int) out.size(); ++i)
        ASSERT_EQ (out[(size_t) i], i < delay ? 0.0f : (float) (i - delay + 1)) << i;
}

TEST (DryDelayRing, AWriteLongerThanTheRingKeepsItsLastSamples)
{
    RingPtr ring (DryDelayRing::create (8));
    std::vector<float> in (21);
    for (int i = 0; i < 21; ++i)
        in[(size_t) i] = (float) i;
    ring->setDelay (0);
    ring->write (in.data(), 21);
    // 21 writes advance the position 21 places, wrapping to 21 % 8 = 5.
    EXPECT_EQ (ring->writePosition, 21 % 8);
    // Reading from the write position yields the last eight, oldest first.
    ring->readPosition = ring->writePosition;
    // The last eight inputs are 13 to 20; the earlier ones were overwritten.
    for (int i = 13; i < 21; ++i)
        EXPECT_EQ (ring->read(), (float) i);
}
