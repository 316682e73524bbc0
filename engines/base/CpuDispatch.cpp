/*
 * Fills the shared VectorKernels table from the features the processor and operating system
 * report, optionally capped at a level. When vtlInitCpuDispatch runs, it installs the generic set
 * and then overwrites it with the best usable level. A replaceable probe supplies the features.
 */
#include "engines/base/CpuDispatch.h"

#include "engines/base/VectorKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VTL_HAVE_CPUID 1
#endif

namespace
{
// Constant-initialised: valid before any unit's static initialisation.
bool dispatchDone = false;
int32_t dispatchLevel = -1;
VtlCpuProbe cpuProbe = &vtlReadCpuFeatures;

constexpr uint32_t kEcxSse3 = 1u << 0;
constexpr uint32_t kEcxSse42 = 1u << 20;
constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint64_t kXcr0SseAndAvxState = (1u << 1) | (1u << 2);

struct UsableLevels
{
    bool avx, sse42, sse3, sse2;
};

UsableLevels usableLevels(const VtlCpuFeatures& f)
{
    // AVX needs the instructions, OSXSAVE and the OS saving SSE and AVX state.
    const bool avx = (f.cpuid1Ecx & kEcxAvx) != 0 && (f.cpuid1Ecx & kEcxOsxsave) != 0
                     && (f.xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;
    return { avx, (f.cpuid1Ecx & kEcxSse42) != 0, (f.cpuid1Ecx & kEcxSse3) != 0,
             (f.cpuid1Edx & kEdxSse2) != 0 };
}

// The best level the usable features allow at or below cap.
int32_t levelFor(const UsableLevels& u, int32_t cap)
{
    // Checks run from the highest level down, so the first usable level not above cap wins.
    if (u.avx && cap >= kVtlLevelAvx)
        return kVtlLevelAvx;
    if (u.sse42 && cap >= kVtlLevelSse42)
        return kVtlLevelSse42;
    if (u.sse3 && cap >= kVtlLevelSse3)
        return kVtlLevelSse3;
    if (u.sse2 && cap >= kVtlLevelSse2)
        return kVtlLevelSse2;
    return kVtlLevelGeneric;
}
} // namespace

VtlCpuFeatures vtlReadCpuFeatures()
{
    VtlCpuFeatures f;
#if VTL_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    // When leaf 1 is unavailable, the features keep whatever VtlCpuFeatures starts with.
    if (__get_cpuid(1, &a, &b, &c, &d))
    {
        f.cpuid1Ecx = c;
        f.cpuid1Edx = d;
        // XGETBV faults unless the operating system has enabled XSAVE.
        if ((c & kEcxOsxsave) != 0)
        {
            unsigned lo = 0, hi = 0;
            __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
            f.xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
        }
    }
#endif
    return f;
}

int32_t vtlBestLevelFor(const VtlCpuFeatures& f)
{
    return levelFor(usableLevels(f), kVtlLevelAvx);
}

void vtlInitCpuDispatch(int32_t cap)
{
    // A repeat call with no cap, or with a cap at or above the installed level, keeps the table. A
    // lower cap refills it: an AVX table asked for cap SSE3 falls to the best level at or below
    // SSE3.
    if (dispatchDone && (cap == -1 || dispatchLevel <= cap))
        return;

    // Generic fill first (this includes the index helpers).
    dispatchDone = true;
    vtlFillKernelsForLevel(kVtlLevelGeneric, VectorKernels);
    dispatchLevel = kVtlLevelGeneric;

    // A negative cap means no limit, so AVX is the ceiling.
    const int32_t level = levelFor(usableLevels(cpuProbe()), cap < 0 ? kVtlLevelAvx : cap);
    if (level != kVtlLevelGeneric)
    {
        vtlFillKernelsForLevel(level, VectorKernels);
        dispatchLevel = level;
    }
}

int32_t vtlCpuDispatchLevel()
{
    return dispatchLevel;
}

bool vtlCpuDispatchDone()
{
    return dispatchDone;
}

VtlCpuProbe vtlSetCpuProbe(VtlCpuProbe probe)
{
    const VtlCpuProbe previous = cpuProbe;
    // Null restores the built-in reader; the previous probe is returned so a caller can put it
    // back.
    cpuProbe = probe != nullptr ? probe : &vtlReadCpuFeatures;
    return previous;
}

void vtlResetCpuDispatch()
{
    // Only the flags are reset; the kernel table keeps its entries until the next
    // vtlInitCpuDispatch refills it.
    dispatchDone = false;
    dispatchLevel = -1;
}
