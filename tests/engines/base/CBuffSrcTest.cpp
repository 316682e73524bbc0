/*
 * Tests a multichannel sample FIFO whose lifecycle is init, then write, then peeks, reads or
 * advances, then commit. write registers the caller's block of channel pointers so that reads can
 * take frames straight from it. commit copies only the frames not yet consumed into the internal
 * rings, after which the writer's block is free to change. A read takes ring frames first and then
 * registered frames, so sample order holds across blocks. peek never consumes, advance only drops
 * frames, and each call that gets a bad count leaves the counts unchanged.
 */
#include "engines/base/CBuffSrc.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A multichannel block whose samples count up from a start value (channel c
// adds 1000·c), with the pointer array the FIFO takes.
struct Block
{
    // Sample i of channel c is start + i + 1000·c, so any frame's value shows which channel and
    // which position it came from.
    Block(int channels, int frames, float start = 0.0f)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)))
    {
        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < frames; ++i)
                data[static_cast<size_t>(c)][static_cast<size_t>(i)] = start + static_cast<float>(i) + 1000.0f * static_cast<float>(c);
            // Each pointer refers into this object's own data, so these tests keep every Block in
            // place and never copy one to hand to the FIFO.
            pointers.push_back(data[static_cast<size_t>(c)].data());
        }
    }
    float at(int c, int i) const { return data[static_cast<size_t>(c)][static_cast<size_t>(i)]; }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Expects dst to hold count consecutive samples of the counting signal.
void expectRun(const Block& dst, int frames, float first)
{
    // Each channel must continue the counting signal from first; for example channel 1 at frame 3
    // with first 256 must hold 1259.
    for (size_t c = 0; c < dst.data.size(); ++c)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(dst.at(static_cast<int>(c), i), first + static_cast<float>(i) + 1000.0f * static_cast<float>(c))
                << "channel " << c << " frame " << i;
}
} // namespace

// The ring is rounded up from 1000 to 1024, but commits are bounded by the requested 1000, so 1001
// held frames fail even though the ring has room for them.
TEST(CBuffSrc, CapacityRoundsUpToAPowerOfTwoAndBoundsCommits)
{
    CBuffSrc f;
    EXPECT_EQ(f.available(), 0);
    ASSERT_TRUE(f.init(2, 1000, 0, true));
    EXPECT_EQ(f.getRingSize(), 1024);

    Block full(2, 1000), one(2, 1, 1000.0f);
    ASSERT_TRUE(f.write(full.pointers.data(), 1000));
    EXPECT_TRUE(f.commit());
    EXPECT_EQ(f.available(), 1000);
    ASSERT_TRUE(f.write(one.pointers.data(), 1));
    EXPECT_FALSE(f.commit()) << "1001 frames exceed the capacity";
    EXPECT_EQ(f.available(), 1001) << "the registration stays";
    // After the failed commit the 1001 frames stay counted, and a further write is refused while
    // that registration is still pending.
    EXPECT_FALSE(f.write(one.pointers.data(), 1)) << "the rest of the old block cannot be dropped";

    // A power-of-two capacity can be filled exactly without looking empty.
    CBuffSrc p;
    // Capacity 8 is already a power of two, so holding all 8 frames fills the ring completely, and
    // available must still report 8 rather than 0.
    ASSERT_TRUE(p.init(1, 8, 0, true));
    Block eight(1, 8);
    ASSERT_TRUE(p.write(eight.pointers.data(), 8));
    EXPECT_TRUE(p.commit());
    EXPECT_EQ(p.available(), 8);
    Block out(1, 8);
    EXPECT_TRUE(p.readIfAvailable(out.pointers.data(), 8));
    expectRun(out, 8, 0.0f);
}

TEST(CBuffSrc, LagStartsWithZeros)
{
    CBuffSrc f;
    // A lag of 2048 starts the FIFO with that many frames already available, all of them zero.
    ASSERT_TRUE(f.init(1, 4096, 2048, true));
    EXPECT_EQ(f.available(), 2048);
    // The output block starts at 5.0, so zeros in it prove that the read wrote them.
    Block out(1, 2048, 5.0f);
    ASSERT_TRUE(f.readIfAvailable(out.pointers.data(), 2048));
    for (float x : out.data[0])
        ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(f.available(), 0);
}

TEST(CBuffSrc, RegisteredBlockIsReadDirectlyAndOnlyTheRestIsCommitted)
{
    CBuffSrc f;
    ASSERT_TRUE(f.init(2, 1024, 0, true));
    Block in(2, 300);
    ASSERT_TRUE(f.write(in.pointers.data(), 300));
    Block out(2, 256);
    // peek copies 256 frames but leaves all 300 counted; only the read after it consumes, leaving
    // 44.
    ASSERT_TRUE(f.peek(out.pointers.data(), 256));
    expectRun(out, 256, 0.0f);
    EXPECT_EQ(f.available(), 300);
    ASSERT_TRUE(f.readIfAvailable(out.pointers.data(), 256));
    expectRun(out, 256, 0.0f);
    EXPECT_EQ(f.available(), 44);
    ASSERT_TRUE(f.commit());

    // The writer's block may now change: the 44 frames live in the rings.
    for (auto& ch : in.data)
        std::fill(ch.begin(), ch.end(), -1.0f);
    Block tail(2, 44);
    ASSERT_TRUE(f.readIfAvailable(tail.pointers.data(), 44));
    // The tail continues from 256 with the original values, not the -1 that was written over the
    // source block after commit.
    expectRun(tail, 44, 256.0f);
}

TEST(CBuffSrc, ReadsTakeRingFramesFirstThenRegisteredFrames)
{
    CBuffSrc f;
    // This runs with the last init flag false, whereas the other tests pass true.
    ASSERT_TRUE(f.init(2, 1024, 0, false));
    Block first(2, 100, 0.0f), second(2, 300, 100.0f);
    ASSERT_TRUE(f.write(first.pointers.data(), 100));
    ASSERT_TRUE(f.commit());
    ASSERT_TRUE(f.write(second.pointers.data(), 300));
    Block out(2, 250);
    // The read spans both sources: 100 ring frames and then 150 registered frames, giving 0..249
    // in one run.
    ASSERT_TRUE(f.readIfAvailable(out.pointers.data(), 250));
    expectRun(out, 250, 0.0f);
    EXPECT_EQ(f.available(), 150);

    Block big(2, 500);
    const std::vector<std::vector<float>> before = big.data;
    // 500 frames exceed the 150 held, so nothing is consumed and the destination is left
    // untouched.
    EXPECT_FALSE(f.readIfAvailable(big.pointers.data(), 500)) << "all or nothing";
    EXPECT_EQ(big.data, before);
    EXPECT_EQ(f.available(), 150);
}

TEST(CBuffSrc, ASecondWriteKeepsSampleOrderAcrossBlocks)
{
    CBuffSrc f;
    ASSERT_TRUE(f.init(1, 64, 0, true));
    // Blocks of 10 read in overlapping windows of 16 with a hop of 4,
    // wrapping the ring several times.
    float next = 0.0f, expectedStart = 0.0f;
    Block window(1, 16);
    // 40 blocks of 10 frames push 400 frames through a 64-frame ring, so the ring wraps about six
    // times. Each window starts 4 frames after the previous one, and fewer than 16 frames are
    // carried into each commit, which stays well under capacity. The last window starts at 384,
    // which leaves expectedStart at 388.
    for (int block = 0; block < 40; ++block)
    {
        Block in(1, 10, next);
        next += 10.0f;
        ASSERT_TRUE(f.write(in.pointers.data(), 10));
        while (f.peek(window.pointers.data(), 16))
        {
            expectRun(window, 16, expectedStart);
            ASSERT_TRUE(f.advance(4));
            expectedStart += 4.0f;
        }
        ASSERT_TRUE(f.commit());
        ASSERT_LT(f.available(), 16);
    }
    EXPECT_GT(expectedStart, 300.0f);
}

TEST(CBuffSrc, BadCountsAreRefusedWithoutMovingAnything)
{
    CBuffSrc f;
    Block in(1, 20);
    // An uninitialised FIFO refuses writes and reports nothing available.
    EXPECT_FALSE(f.write(in.pointers.data(), 20)) << "not initialised";
    EXPECT_EQ(f.available(), 0);

    ASSERT_TRUE(f.init(1, 32, 0, true));
    EXPECT_FALSE(f.write(nullptr, 20));
    EXPECT_FALSE(f.write(in.pointers.data(), -1));
    ASSERT_TRUE(f.write(in.pointers.data(), 20));
    Block out(1, 4);
    EXPECT_FALSE(f.peek(out.pointers.data(), -3));
    EXPECT_FALSE(f.readIfAvailable(out.pointers.data(), -3));
    EXPECT_FALSE(f.advance(-5));
    // Only 20 frames are held, so advancing by 21 is refused just as a negative count is.
    EXPECT_FALSE(f.advance(21));
    EXPECT_EQ(f.available(), 20);
    EXPECT_TRUE(f.peek(out.pointers.data(), 0));
    ASSERT_TRUE(f.readIfAvailable(out.pointers.data(), 4));
    expectRun(out, 4, 0.0f);

    struct InitCase
    {
        int channels, capacity, lag;
    };
    // Zero channels, zero capacity, a negative lag and a lag above the capacity are each refused.
    // The 16 frames still held show that a failed init keeps the previous state.
    for (const InitCase c : { InitCase { 0, 16, 0 }, InitCase { 1, 0, 0 }, InitCase { 1, 16, -1 },
                              InitCase { 1, 16, 17 } })
    {
        EXPECT_FALSE(f.init(c.channels, c.capacity, c.lag, true));
        EXPECT_EQ(f.available(), 16) << "unchanged";
    }
}

TEST(CBuffSrc, ResetEmptiesAndInitWithTheSameGeometryRewinds)
{
    CBuffSrc f;
    ASSERT_TRUE(f.init(2, 100, 30, true));
    Block in(2, 50);
    ASSERT_TRUE(f.write(in.pointers.data(), 50));
    // reset(false) drops both the held frames and the initial lag of 30, while keeping the channel
    // count and capacity.
    ASSERT_TRUE(f.reset(false));
    EXPECT_EQ(f.available(), 0);
    EXPECT_EQ(f.getChannelCount(), 2);
    EXPECT_EQ(f.getCapacity(), 100);

    ASSERT_TRUE(f.write(in.pointers.data(), 50));
    ASSERT_TRUE(f.commit());
    // Matching channels and capacity make init rewind and zero the rings instead of reallocating,
    // so the new lag of 10 yields zero frames where the output block held 7.
    ASSERT_TRUE(f.init(2, 100, 10, true)); // same geometry: rewound, cleared
    EXPECT_EQ(f.available(), 10);
    Block out(2, 10, 7.0f);
    ASSERT_TRUE(f.readIfAvailable(out.pointers.data(), 10));
    EXPECT_EQ(out.at(1, 9), 0.0f);

    // reset(true) also releases the geometry, which leaves a channel count of zero.
    ASSERT_TRUE(f.reset(true));
    EXPECT_EQ(f.getChannelCount(), 0);
    EXPECT_EQ(f.available(), 0);
    f.deallocate(); // twice is harmless
}
