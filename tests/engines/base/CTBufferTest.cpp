/*
 * Tests a per-channel buffer template for zeroed allocation, reallocation and release, using
 * counting allocation hooks that each fixture installs around its test. The hooks count live
 * blocks and can be made to fail after a given number of successful allocations, so a test can
 * check that a failed allocate releases everything it had taken.
 */
#include "engines/base/CTBuffer.h"

#include <gtest/gtest.h>

#include <new>

namespace
{
int liveBlocks = 0;
int failAfter = -1;

// failAfter -1 never fails and 0 always fails. A positive value lets that many allocations succeed
// first: with 3, the fourth call returns null.
void* countingAllocate(int32_t size, int32_t alignment)
{
    if (failAfter == 0)
        return nullptr;
    if (failAfter > 0)
        --failAfter;
    ++liveBlocks;
    return vtlDefaultAllocate(size, alignment);
}

void countingRelease(void* p)
{
    --liveBlocks;
    vtlDefaultRelease(p);
}

// Mixes an int and a float to show that allocation zeroes non-float element types too.
struct Record
{
    int a;
    float b;
};

class CTBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        liveBlocks = 0;
        failAfter = -1;
        // The counters are reset before the hooks go in, and the previous hooks are kept so
        // TearDown can put them back.
        previous = vtlSetAllocHooks({ &countingAllocate, &countingRelease });
    }
    void TearDown() override { vtlSetAllocHooks(previous); }
    VtlAllocHooks previous;
};
} // namespace

TEST_F(CTBufferTest, AllocateZeroesFloatAndRecordChannels)
{
    CTBuffer<float> f;
    f.allocate(2, 5);
    EXPECT_EQ(f.channelCount, 2);
    EXPECT_EQ(f.frameCount, 5);
    EXPECT_NE(f.auxChannels, nullptr);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(f.channels[c][i], 0.0f);

    CTBuffer<Record> r;
    r.allocate(1, 3);
    EXPECT_EQ(r.channels[0][2].a, 0);
    EXPECT_EQ(r.channels[0][2].b, 0.0f);

    CTBuffer<bool> flags;
    flags.allocate(1, 12);
    EXPECT_NE(flags.channels[0], nullptr);
}

TEST_F(CTBufferTest, ReallocationAndDeallocationReleaseEverything)
{
    {
        CTBuffer<float> b;
        b.deallocate(); // never allocated: nothing happens
        EXPECT_EQ(liveBlocks, 0);
        b.allocate(2, 16);
        EXPECT_EQ(liveBlocks, 4); // two pointer arrays and two channels
        b.allocate(3, 8);
        // Three channels plus the two arrays make 5, which shows that all four earlier blocks were
        // released.
        EXPECT_EQ(liveBlocks, 5);
        b.deallocate();
        EXPECT_EQ(liveBlocks, 0);
        EXPECT_EQ(b.channels, nullptr);
        EXPECT_EQ(b.channelCount, 0);
        EXPECT_EQ(b.frameCount, 0);
        b.allocate(1, 4);
    }
    EXPECT_EQ(liveBlocks, 0) << "the destructor releases";
}

TEST_F(CTBufferTest, BadCountsAndFailuresLeaveItEmpty)
{
    CTBuffer<float> b;
    b.allocate(0, 16);
    EXPECT_EQ(b.channelCount, 0);
    b.allocate(2, -1);
    EXPECT_EQ(b.channelCount, 0);
    EXPECT_EQ(liveBlocks, 0);

    // The two arrays and the first channel succeed. allocate then throws bad_alloc, releases what
    // it took and leaves the buffer empty.
    failAfter = 3; // the second channel fails
    EXPECT_THROW(b.allocate(2, 16), std::bad_alloc);
    EXPECT_EQ(b.channels, nullptr);
    EXPECT_EQ(b.channelCount, 0);
    EXPECT_EQ(liveBlocks, 0);
}
