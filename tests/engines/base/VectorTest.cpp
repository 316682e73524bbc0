/*
 * Exercises the Vector container through its public calls. allocate either replaces the contents
 * with zeroed, owned storage or empties the vector. Sections view part of another vector's data
 * without owning it. copyFrom and the move constructor carry values across, and a failed
 * allocation throws. A counting release hook makes freed blocks visible, and the earlier hook pair
 * is restored afterwards.
 */
#include "engines/base/Vector.h"

#include <gtest/gtest.h>

#include <new>

namespace
{
int releases = 0;
// Counts each release before passing the pointer to the default release, so a test can check how
// many blocks were freed.
void countingRelease(void* p)
{
    ++releases;
    vtlDefaultRelease(p);
}

// An empty vector has size zero, null data and owns nothing; an out-of-range section must look
// exactly the same.
template <typename T>
void expectEmpty(const Vector<T>& v)
{
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_FALSE(v.owns());
}
} // namespace

TEST(Vector, AllocateZeroesAndNonPositiveSizesEmptyTheVector)
{
    const VtlAllocHooks before = vtlSetAllocHooks({ &vtlDefaultAllocate, &countingRelease });
    releases = 0;
    for (int n : { 0, -5 })
    {
        Vector<float> v(4);
        v[3] = 2.5f;
        v.allocate(n);
        expectEmpty(v);
    }
    EXPECT_EQ(releases, 2) << "the old data is released";

    Vector<int> vi;
    expectEmpty(vi);
    vi.allocate(3);
    EXPECT_EQ(vi.size(), 3);
    EXPECT_TRUE(vi.owns());
    EXPECT_EQ(vi[0] + vi[1] + vi[2], 0);
    vtlSetAllocHooks(before);
}

TEST(Vector, SectionsViewWithoutOwning)
{
    Vector<float> v(8);
    for (int i = 0; i < 8; ++i)
        v[i] = static_cast<float>(i);
    {
        Vector<float>::Section s = v.section(2, 3);
        EXPECT_EQ(s.size(), 3);
        EXPECT_FALSE(s.owns());
        EXPECT_EQ(s.data(), v.data() + 2);
        s[0] = 42.0f;
        // Start 6 with length 10 on an 8-element vector clips to the 2 elements left, indices 6
        // and 7.
        Vector<float>::Section clipped = v.section(6, 10);
        EXPECT_EQ(clipped.size(), 2);
        expectEmpty(v.section(8, 1));
        expectEmpty(v.section(-1, 1));
    }
    // Destroying the sections left the viewed data intact.
    EXPECT_EQ(v[2], 42.0f);
    EXPECT_EQ(v[7], 7.0f);

    float foreign[4] = { 1, 2, 3, 4 };
    Vector<float>::Section w(4, foreign);
    EXPECT_EQ(w[3], 4.0f);
}

TEST(Vector, CopyFromCopiesAtMostTheShorterLength)
{
    Vector<float> src(3), dst(5);
    for (int i = 0; i < 3; ++i)
        src[i] = static_cast<float>(i + 1);
    dst.copyFrom(src);
    EXPECT_EQ(dst[2], 3.0f);
    EXPECT_EQ(dst[3], 0.0f);

    Vector<float> moved(std::move(dst));
    expectEmpty(dst);
    EXPECT_EQ(moved.size(), 5);
}

TEST(Vector, FailedAllocationThrowsAndLeavesItEmpty)
{
    Vector<float> v(4);
    // INT32_MAX elements cannot be allocated, so allocate throws and the earlier 4 elements are
    // gone too.
    EXPECT_THROW(v.allocate(INT32_MAX), std::bad_alloc);
    expectEmpty(v);
}
