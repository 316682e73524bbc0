/*
 * Tests FramePool, a fixed set of AnalysisFrames lent out by acquire and returned by release, and
 * MidSideConverter's in-place sum-and-difference conversion and its inverse.
 */
#include "engines/pitch/FramePool.h"
#include "engines/pitch/MidSideConverter.h"

#include <gtest/gtest.h>

TEST(FramePool, AcquiresTheLowestFreeSlotAndReleasesByAddress)
{
    FramePool pool;
    int initialised = 0;
    // init runs the callback once for each frame.
    pool.init(3, [&](AnalysisFrame& f) {
        f.init(64, 16, 1);
        ++initialised;
    });
    EXPECT_EQ(initialised, 3);
    AnalysisFrame* a = pool.acquire();
    AnalysisFrame* b = pool.acquire();
    AnalysisFrame* c = pool.acquire();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->getBins(), 33);
    // All three frames are out, so the pool has none to give.
    EXPECT_EQ(pool.acquire(), nullptr);
    pool.release(b);
    AnalysisFrame stranger;
    // Addresses that are not from the pool, and null, are ignored, so two frames remain in use.
    pool.release(&stranger);
    pool.release(nullptr);
    EXPECT_EQ(pool.getInUse(), 2);
    // acquire takes the lowest free slot, which is b's.
    EXPECT_EQ(pool.acquire(), b);
    pool.release(c);
    pool.release(a);
    EXPECT_EQ(pool.acquire(), a);

    // init without a callback and with the same count frees every slot but keeps the frames as
    // they were, still 33 bins.
    pool.init(3); // same count: every slot free, frames kept
    EXPECT_EQ(pool.getInUse(), 0);
    EXPECT_EQ(pool.acquire(), a);
    EXPECT_EQ(a->getBins(), 33);
}

TEST(MidSideConverter, ConvertsToMidSideAndBack)
{
    MidSideConverter ms;
    ms.prepare(4);
    Vector<float> l(2), r(2);
    l[0] = 1.0f;
    r[0] = 0.5f;
    l[1] = -2.0f;
    r[1] = 3.0f;
    // mid = l + r and side = l - r, so 1 and 0.5 become 1.5 and 0.5. fromMidSide halves the sum
    // and the difference back.
    ms.toMidSide(l, r);
    EXPECT_FLOAT_EQ(l[0], 1.5f);
    EXPECT_FLOAT_EQ(r[0], 0.5f);
    EXPECT_FLOAT_EQ(l[1], 1.0f);
    EXPECT_FLOAT_EQ(r[1], -5.0f);
    ms.fromMidSide(l, r);
    EXPECT_FLOAT_EQ(l[0], 1.0f);
    EXPECT_FLOAT_EQ(r[0], 0.5f);
    EXPECT_FLOAT_EQ(l[1], -2.0f);
    EXPECT_FLOAT_EQ(r[1], 3.0f);
}
