/*
 * Tests the allocation layer that routes vtlMalloc, vtlFree and vtlDelete through a replaceable
 * pair of hooks. The fixture installs counting hooks in SetUp and puts the earlier pair back in
 * TearDown. Each test therefore starts from zero counts and leaves the global hooks as it found
 * them. Setting failNext makes the counting allocator return null to simulate failure.
 */
#include "engines/base/VtlAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace
{
int allocations = 0;
int releases = 0;
bool failNext = false;

void* countingAllocate(int32_t size, int32_t alignment)
{
    // Returning before the increment means a refused request never adds to allocations.
    if (failNext)
        return nullptr;
    ++allocations;
    return vtlDefaultAllocate(size, alignment);
}

void countingRelease(void* p)
{
    ++releases;
    vtlDefaultRelease(p);
}

class VtlAllocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        allocations = releases = 0;
        failNext = false;
        previous = vtlSetAllocHooks({ &countingAllocate, &countingRelease });
    }
    void TearDown() override { vtlSetAllocHooks(previous); }

    VtlAllocHooks previous;
};
} // namespace

TEST_F(VtlAllocTest, AllocationsAndReleasesPassThroughTheHooksWithTheirAlignment)
{
    for (int32_t alignment : { 1, 8, 16, 32, 64 })
    {
        void* p = vtlMalloc(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(alignment), 0u) << alignment;
        vtlFree(p);
    }
    void* p = vtlMalloc(0, 8); // a zero-byte block is still a block
    EXPECT_NE(p, nullptr);
    vtlDelete(p);
    // Five aligned blocks plus the zero-byte one give six allocations, and each was released
    // exactly once.
    EXPECT_EQ(allocations, 6);
    EXPECT_EQ(releases, 6);
}

TEST_F(VtlAllocTest, NullReleaseDoesNothing)
{
    vtlFree(nullptr);
    vtlDelete(nullptr);
    EXPECT_EQ(releases, 0);
}

TEST_F(VtlAllocTest, FailuresThrowBadAllocInsteadOfReturningNull)
{
    // allocations stays 0 below, so the negative size is refused before the hook is ever called.
    EXPECT_THROW(vtlMalloc(-1, 8), std::bad_alloc);
    failNext = true;
    EXPECT_THROW(vtlMalloc(16, 8), std::bad_alloc);
    EXPECT_EQ(allocations, 0);
}

TEST(VtlAllocDefaults, NullHooksRestoreDefaultsWhichRefuseNegativeSizes)
{
    // Null entries make vtlGetAllocHooks report the default pair; the pair returned here is
    // reinstalled at the end.
    const VtlAllocHooks before = vtlSetAllocHooks({ nullptr, nullptr });
    EXPECT_EQ(vtlGetAllocHooks().allocate, &vtlDefaultAllocate);
    EXPECT_EQ(vtlGetAllocHooks().release, &vtlDefaultRelease);
    EXPECT_EQ(vtlDefaultAllocate(-5, 8), nullptr);
    EXPECT_THROW(vtlMalloc(-5, 8), std::bad_alloc);
    vtlSetAllocHooks(before);
}
