#include "engines/base/CpuDispatch.h"
#include "engines/base/VectorKernels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
constexpr uint32_t kSse3 = 1u << 0, kSse42 = 1u << 20, kOsxsave = 1u << 27, kAvx = 1u << 28;
constexpr uint32_t kSse2 = 1u << 26;
constexpr uint64_t kAvxState = 0x6;

VtlCpuFeatures fakeFeatures;
int probeCalls = 0;

VtlCpuFeatures fakeProbe()
{
    ++probeCalls;
    return fakeFeatures;
}

const VtlCpuFeatures kAvxMachine { kSse3 | kSse42 | kOsxsave | kAvx, kSse2, kAvxState | 1 };

bool sameTable(const VectorKernelTable& a, const VectorKernelTable& b)
{
    return std::memcmp(&a, &b, sizeof(VectorKernelTable)) == 0;
}

// Each case starts from an unfilled dispatch with a fake processor and
// leaves the real processor's fill behind.
class CpuDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        probeCalls = 0;
        fakeFeatures = kAvxMachine;
        vtlSetCpuProbe(&fakeProbe);
        vtlResetCpuDispatch();
    }
    void TearDown() override
    {
        vtlSetCpuProbe(nullptr);
        vtlResetCpuDispatch();
        vtlInitCpuDispatch(-1);
    }
};
} // namespace

TEST(CpuDispatchAtLoad, TableIsFilledBeforeAnyTestRuns)
{
    EXPECT_TRUE(vtlCpuDispatchDone());
    EXPECT_EQ(vtlCpuDispatchLevel(), vtlBestLevelFor(vtlReadCpuFeatures()));
    VectorKernelTable expected {};
    ASSERT_TRUE(vtlFillKernelsForLevel(vtlCpuDispatchLevel(), expected));
    EXPECT_TRUE(sameTable(VectorKernels, expected));
}

TEST_F(CpuDispatchTest, LevelFollowsFeaturesAndCap)
{
    struct Case
    {
        const char* what;
        VtlCpuFeatures features;
        int32_t cap;
        int32_t level;
    };
    const Case cases[] = {
        { "AVX machine, no cap", kAvxMachine, -1, 6 },
        { "AVX machine, any negative cap", kAvxMachine, -7, 6 },
        { "AVX machine, cap 6", kAvxMachine, 6, 6 },
        { "AVX machine, cap 5", kAvxMachine, 5, 5 },
        { "AVX machine, cap 4", kAvxMachine, 4, 4 },
        { "AVX machine, cap 3", kAvxMachine, 3, 3 },
        { "AVX machine, cap 2", kAvxMachine, 2, 0 },
        { "AVX machine, cap 1", kAvxMachine, 1, 0 },
        { "AVX machine, cap 0", kAvxMachine, 0, 0 },
        { "AVX state not enabled by the OS", { kSse3 | kSse42 | kOsxsave | kAvx, kSse2, 0x2 }, -1, 5 },
        { "AVX without OSXSAVE", { kSse3 | kSse42 | kAvx, kSse2, kAvxState }, -1, 5 },
        { "SSE3 only", { kSse3, kSse2, 0 }, -1, 4 },
        { "SSE2 only", { 0, kSse2, 0 }, -1, 3 },
        { "no SIMD", { 0, 0, 0 }, -1, 0 },
        { "SSE4.2 machine, cap 6", { kSse3 | kSse42, kSse2, 0 }, 6, 5 },
    };
    for (const Case& c : cases)
    {
        vtlResetCpuDispatch();
        fakeFeatures = c.features;
        vtlInitCpuDispatch(c.cap);
        EXPECT_TRUE(vtlCpuDispatchDone()) << c.what;
        EXPECT_EQ(vtlCpuDispatchLevel(), c.level) << c.what;
        VectorKernelTable expected {};
        ASSERT_TRUE(vtlFillKernelsForLevel(c.level, expected));
        EXPECT_TRUE(sameTable(VectorKernels, expected)) << c.what;
    }
}

TEST_F(CpuDispatchTest, TableIsLoweredButNeverRaised)
{
    vtlInitCpuDispatch(-1);
    EXPECT_EQ(vtlCpuDispatchLevel(), 6);
    EXPECT_EQ(probeCalls, 1);

    vtlInitCpuDispatch(-1); // returns at once
    EXPECT_EQ(probeCalls, 1);

    vtlInitCpuDispatch(3);
    EXPECT_EQ(vtlCpuDispatchLevel(), 3);

    vtlInitCpuDispatch(6);
    vtlInitCpuDispatch(-1);
    EXPECT_EQ(vtlCpuDispatchLevel(), 3);
    EXPECT_EQ(probeCalls, 2);

    // Only -1 takes the shortcut: another negative cap runs again, uncapped,
    // and refills at the best level.
    vtlInitCpuDispatch(-2);
    EXPECT_EQ(probeCalls, 3);
    EXPECT_EQ(vtlCpuDispatchLevel(), 6);
}

TEST_F(CpuDispatchTest, LevelTablesUseTheirAlignmentAndKeepPortableSlots)
{
    struct Case
    {
        int32_t level;
        uintptr_t alignment;
    };
    const int32_t best = vtlBestLevelFor(vtlReadCpuFeatures());
    for (const Case c : { Case { 0, 8 }, Case { 3, 16 }, Case { 4, 16 }, Case { 5, 16 }, Case { 6, 32 } })
    {
        VectorKernelTable t {};
        ASSERT_TRUE(vtlFillKernelsForLevel(c.level, t));
        EXPECT_EQ(t.realIndex(3), 6);
        EXPECT_EQ(t.imagIndex(3), 7);
        EXPECT_EQ(t.packSplit, kVtlGenericKernels.packSplit);
        EXPECT_EQ(t.conjugate, kVtlGenericKernels.conjugate);
        if (c.level > best)
            continue;
        for (int i = 0; i < 8; ++i)
        {
            float* p = t.allocFloats(13);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.level;
            t.freeFloats(&p);
            EXPECT_EQ(p, nullptr);
        }
    }
    VectorKernelTable t {};
    EXPECT_FALSE(vtlFillKernelsForLevel(1, t));
    EXPECT_FALSE(vtlFillKernelsForLevel(7, t));
}

#if defined(__x86_64__) || defined(__i386__)
TEST(CpuDispatchProbe, RealProbeAgreesWithTheCompilersOwnProcessorCheck)
{
    // The compiler's run-time check reads cpuid and, for AVX, the operating
    // system's saved state on its own: the probe must see the same features
    // in the 32-bit build as in the 64-bit one (the compiler codes cpuid
    // differently there: ebx may hold the global offset table), and the
    // best level must be the best among them.
    __builtin_cpu_init();
    const VtlCpuFeatures f = vtlReadCpuFeatures();
    const bool avxUsable = (f.cpuid1Ecx & kAvx) != 0 && (f.cpuid1Ecx & kOsxsave) != 0 && (f.xcr0 & kAvxState) == kAvxState;
    struct Case
    {
        const char* name;
        bool probed;
        bool compiler;
        int32_t level;
    };
    const Case cases[] = {
        { "avx", avxUsable, __builtin_cpu_supports("avx") != 0, kVtlLevelAvx },
        { "sse4.2", (f.cpuid1Ecx & kSse42) != 0, __builtin_cpu_supports("sse4.2") != 0, kVtlLevelSse42 },
        { "sse3", (f.cpuid1Ecx & kSse3) != 0, __builtin_cpu_supports("sse3") != 0, kVtlLevelSse3 },
        { "sse2", (f.cpuid1Edx & kSse2) != 0, __builtin_cpu_supports("sse2") != 0, kVtlLevelSse2 },
    };
    int32_t expected = kVtlLevelGeneric;
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.probed, c.compiler) << c.name;
        if (c.compiler && expected == kVtlLevelGeneric)
            expected = c.level;
    }
    EXPECT_EQ(vtlBestLevelFor(f), expected);
    // Both builds need SSE2 from the processor (the 64-bit architecture has
    // it, the 32-bit build uses it for its arithmetic).
    EXPECT_GE(expected, kVtlLevelSse2);
}
#endif
