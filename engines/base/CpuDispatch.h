#pragma once
// Processor-level dispatch of the vector kernel table.
//
// vtlInitCpuDispatch fills the process-wide table VectorKernels (see
// VectorKernels.h) for the best processor level not above a cap. Every engine
// unit that uses the table calls it with -1 during its static
// initialisation, so the table is filled while the module loads; later calls
// with -1 return at once.
//
// The probe is the same on 32-bit and 64-bit x86 (cpuid, and xgetbv only once
// the processor reports OSXSAVE). The 32-bit build does its own arithmetic in
// SSE2 as well, so on either a processor it runs on reaches the SSE2 level at
// least; the generic level is what a cap of 0 selects.
//
// Threads: the dispatch state is a plain flag and level without locking. The
// first call happens during static initialisation (single-threaded); later
// calls with -1 only read the state. Lowering the level while another thread
// runs kernels is not supported. Nothing here allocates.

#include <cstdint>

// Processor levels (the numbers vtlInitCpuDispatch takes as a cap and records).
enum VtlCpuLevel : int32_t
{
    kVtlLevelGeneric = 0,
    kVtlLevelSse2 = 3,
    kVtlLevelSse3 = 4,
    kVtlLevelSse42 = 5,
    kVtlLevelAvx = 6,
};

// What the processor probe reports: CPUID leaf 1 (ECX, EDX) and, when the
// operating system enables XSAVE (ECX bit 27), the XCR0 register read by
// XGETBV(0); xcr0 is 0 otherwise.
struct VtlCpuFeatures
{
    uint32_t cpuid1Ecx = 0;
    uint32_t cpuid1Edx = 0;
    uint64_t xcr0 = 0;
};

using VtlCpuProbe = VtlCpuFeatures (*)();

// Fills VectorKernels for the best level not above cap (negative = no cap).
// Once filled, the table is never raised; a later call with a cap below the
// recorded level refills it from scratch at the lower level.
void vtlInitCpuDispatch(int32_t cap);

// The level the table currently holds (-1 before the first fill).
int32_t vtlCpuDispatchLevel();
bool vtlCpuDispatchDone();

// The best level the features allow, ignoring any cap.
int32_t vtlBestLevelFor(const VtlCpuFeatures& features);

// Reads the running processor (cpuid, xgetbv).
VtlCpuFeatures vtlReadCpuFeatures();

// Replaces the probe that vtlInitCpuDispatch consults; null restores the real
// one. Returns the previous probe. For tests.
VtlCpuProbe vtlSetCpuProbe(VtlCpuProbe probe);

// Forgets the fill (not done, level -1) so that the next call runs the whole
// procedure again. The table keeps its contents. For tests.
void vtlResetCpuDispatch();
