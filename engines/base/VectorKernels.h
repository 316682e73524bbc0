#pragma once
// VectorKernels: the process-wide table of 38 vector primitives through which
// the engines do their float-array and packed-spectrum arithmetic, allocate
// their float arrays and create their FFT objects.
//
// vtlInitCpuDispatch (CpuDispatch.h) fills the table for the generic, SSE2,
// SSE3, SSE4.2 or AVX level. The generic level defines the behaviour; the
// optimised levels compute the same results within float rounding, except
// that maxIndex reports the true maximum with the first index among equal
// maxima. Callers always go through the table.
//
// Counts are int32; callers pass n >= 1 unless a zero count is documented to
// do nothing. At the optimised levels a count of 0 or less does nothing.
//
// Threads: the table is written only by vtlInitCpuDispatch during static
// initialisation and read without synchronisation afterwards. The kernels
// keep no state, take no lock and allocate nothing (except allocFloats and
// createFft), so they are safe on the audio thread.
//
// Packed spectrum: the N floats of a real FFT of size N: [0] = DC, [1] =
// Nyquist, then (Re, Im) of bins 1 .. N/2 - 1; seen as N/2 complex elements,
// element 0 holds two independent reals.
//
// Every unit that includes this header fills the table (once per process)
// during its static initialisation.

#include "engines/base/CpuDispatch.h"
#include "engines/base/FftSlots.h"

#include <cstdint>

// One complex value: real and imaginary parts, interleaved.
struct VtlComplex
{
    float re;
    float im;
};

struct VectorKernelTable
{
    float* (*allocFloats)(int32_t n);                                                    // 0
    void (*freeFloats)(float** p);                                                       // 1
    void (*zeroFloats)(float* p, int32_t n);                                             // 2
    void (*maxIndex)(const float* src, float* maxValue, int* maxIndex, int32_t n);       // 3
    void (*minIndex)(const float* src, float* minValue, int* minIndex, int32_t n);       // 4
    void (*mean)(const float* src, float* out, int32_t n);                               // 5
    void (*stdDev)(const float* src, float* out, int32_t n);                             // 6
    void (*rms)(const float* src, float* out, int32_t n);                                // 7
    void (*maxEvery)(float* dst, const float* src, int32_t n);                           // 8
    void (*add)(float* dst, const float* src, int32_t n);                                // 9
    void (*addScalar)(float* dst, float x, int32_t n);                                   // 10
    void (*sub)(float* dst, const float* src, int32_t n);                                // 11
    void (*mul)(float* dst, const float* src, int32_t n);                                // 12
    void (*mulScalar)(float* dst, float x, int32_t n);                                   // 13
    void (*div)(float* dst, const float* src, int32_t n);                                // 14
    void (*addProduct)(float* dst, const float* a, const float* b, int32_t n);           // 15
    void (*abs)(float* p, int32_t n);                                                    // 16
    void (*exp)(float* p, int32_t n);                                                    // 17
    void (*sqrt)(float* p, int32_t n);                                                   // 18
    void (*lnFloor)(float* p, float level, float value, int32_t n);                      // 19
    void (*dot)(const float* a, const float* b, float* out, int32_t n);                  // 20
    void (*thresholdLT)(float* p, float level, float value, int32_t n);                  // 21
    void (*thresholdGT)(float* p, float level, float value, int32_t n);                  // 22
    void (*packSplit)(VtlComplex* dst, const float* re, const float* im, int32_t N);     // 23
    void (*unpackSplit)(float* re, float* im, const VtlComplex* src, int32_t N);         // 24
    void (*complexAdd)(VtlComplex* dst, const VtlComplex* src, int32_t n);               // 25
    void (*complexMul)(VtlComplex* dst, const VtlComplex* src, int32_t n);               // 26
    void (*reserved)();                                                                  // 27
    void (*phase)(float* dst, const VtlComplex* src, int32_t n);                         // 28
    void (*complexAddProduct)(VtlComplex* dst, const VtlComplex* a, const VtlComplex* b,
                              int32_t n);                                                // 29
    void (*magnitude)(float* dst, const VtlComplex* src, int32_t n);                     // 30
    void (*conjugate)(float* p, int32_t nFloats);                                        // 31
    void (*wrapPhase)(float* dst, const float* src, int32_t n);                          // 32
    void (*sinCos)(float* sinDst, float* cosDst, const float* src, int32_t n);           // 33
    int (*realIndex)(int i);                                                             // 34
    int (*imagIndex)(int i);                                                             // 35
    VtlCreateFftFn createFft;                                                            // 36
    VtlDestroyFftFn destroyFft;                                                          // 37
};

static_assert(sizeof(VectorKernelTable) == 38 * sizeof(void*), "the table holds 38 slots");

// The table itself. Constant-initialised with the generic level, so it is
// usable even before any unit's static initialisation has run.
extern VectorKernelTable VectorKernels;

// The generic level's table (the reference behaviour).
extern const VectorKernelTable kVtlGenericKernels;

// Builds the complete table of one level (0, 3, 4, 5 or 6) into out without
// touching VectorKernels. Returns false for a level number that does not
// exist. Does not check that the processor supports the level.
bool vtlFillKernelsForLevel(int32_t level, VectorKernelTable& out);

// Per-level fills, each writing every SIMD slot of its level (generic slots
// must already be in place). Defined in the per-level units.
void vtlFillSse2Kernels(VectorKernelTable& t);
void vtlFillSse3Kernels(VectorKernelTable& t);
void vtlFillSse42Kernels(VectorKernelTable& t);
void vtlFillAvxKernels(VectorKernelTable& t);

#ifndef VTL_NO_KERNEL_AUTOFILL
namespace vtl_detail
{
// Fills the table while this unit initialises (see the header comment).
[[maybe_unused]] static const bool kernelTableFilled = (vtlInitCpuDispatch(-1), true);
} // namespace vtl_detail
#endif
