// Generic level of the vector kernel table: portable loops that define the
// behaviour every optimised level reproduces.
#include "engines/base/VectorKernels.h"

#include "engines/base/VtlAlloc.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;

float* genAllocFloats(int32_t n)
{
    if (n > INT32_MAX / 4)
        throw std::bad_alloc();
    return static_cast<float*>(vtlMalloc(n < 0 ? -1 : 4 * n, 8));
}

void genFreeFloats(float** p)
{
    if (p == nullptr)
        return;
    if (*p != nullptr)
        vtlFree(*p);
    *p = nullptr;
}

void genZeroFloats(float* p, int32_t n)
{
    if (p != nullptr && n > 0)
        std::memset(p, 0, sizeof(float) * static_cast<size_t>(n));
}

void genMaxIndex(const float* src, float* maxValue, int* maxIndex, int32_t n)
{
    float best = -1e37f;
    int index = 0;
    for (int32_t i = 0; i < n; ++i)
        if (src[i] >= best)
        {
            best = src[i];
            index = i;
        }
    *maxValue = best;
    *maxIndex = index;
}

void genMinIndex(const float* src, float* minValue, int* minIndex, int32_t n)
{
    float best = 1e37f;
    int index = 0;
    for (int32_t i = 0; i < n; ++i)
        if (src[i] < best)
        {
            best = src[i];
            index = i;
        }
    *minValue = best;
    *minIndex = index;
}

float sumOf(const float* src, int32_t n)
{
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        s += src[i];
    return s;
}

void genMean(const float* src, float* out, int32_t n)
{
    if (n <= 0)
        return;
    *out = sumOf(src, n) / static_cast<float>(n);
}

void genStdDev(const float* src, float* out, int32_t n)
{
    if (n <= 0)
        return;
    const float m = sumOf(src, n) / static_cast<float>(n);
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const float d = src[i] - m;
        s += d * d;
    }
    *out = std::sqrt(s / static_cast<float>(n - 1));
}

void genRms(const float* src, float* out, int32_t n)
{
    if (n <= 0)
        return;
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        s += src[i] * src[i];
    *out = std::sqrt(s / static_cast<float>(n));
}

void genMaxEvery(float* dst, const float* src, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = dst[i] > src[i] ? dst[i] : src[i];
}

void genAdd(float* dst, const float* src, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = src[i] + dst[i];
}

void genAddScalar(float* dst, float x, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = dst[i] + x;
}

void genSub(float* dst, const float* src, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = dst[i] - src[i];
}

void genMul(float* dst, const float* src, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = src[i] * dst[i];
}

void genMulScalar(float* dst, float x, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = x * dst[i];
}

void genDiv(float* dst, const float* src, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = dst[i] / src[i];
}

void genAddProduct(float* dst, const float* a, const float* b, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = a[i] * b[i] + dst[i];
}

void genAbs(float* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        p[i] = std::fabs(p[i]);
}

void genExp(float* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        p[i] = std::exp(p[i]);
}

void genSqrt(float* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        p[i] = std::sqrt(p[i]);
}

void genLnFloor(float* p, float level, float value, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        p[i] = std::log(p[i] < level ? value : p[i]);
}

void genDot(const float* a, const float* b, float* out, int32_t n)
{
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        s += a[i] * b[i];
    *out = s;
}

void genThresholdLT(float* p, float level, float value, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (p[i] < level)
            p[i] = value;
}

void genThresholdGT(float* p, float level, float value, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (p[i] > level)
            p[i] = value;
}

void genPackSplit(VtlComplex* dst, const float* re, const float* im, int32_t N)
{
    if (N < 2)
        return;
    const int32_t half = N / 2;
    dst[0].re = re[0];
    dst[0].im = re[half];
    for (int32_t k = 1; k < half; ++k)
    {
        dst[k].re = re[k];
        dst[k].im = im[k - 1];
    }
}

void genUnpackSplit(float* re, float* im, const VtlComplex* src, int32_t N)
{
    if (N < 2)
        return;
    const int32_t half = N / 2;
    for (int32_t k = 1; k < half; ++k)
    {
        re[k] = src[k].re;
        im[k - 1] = src[k].im;
    }
    re[0] = src[0].re;
    re[half] = src[0].im;
}

void genComplexAdd(VtlComplex* dst, const VtlComplex* src, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
    {
        dst[k].re += src[k].re;
        dst[k].im += src[k].im;
    }
}

void genComplexMul(VtlComplex* dst, const VtlComplex* src, int32_t n)
{
    if (n <= 0)
        return;
    dst[0].re *= src[0].re;
    dst[0].im *= src[0].im;
    for (int32_t k = 1; k < n; ++k)
    {
        const float a = dst[k].re, b = dst[k].im, c = src[k].re, d = src[k].im;
        dst[k].re = a * c - b * d;
        dst[k].im = a * d + b * c;
    }
}

void genReserved() {}

void genPhase(float* dst, const VtlComplex* src, int32_t n)
{
    if (n <= 0)
        return;
    for (int32_t k = 1; k < n; ++k)
        dst[k] = std::atan2(src[k].im, src[k].re);
    dst[0] = kPi;
}

void genComplexAddProduct(VtlComplex* dst, const VtlComplex* a, const VtlComplex* b, int32_t n)
{
    if (n <= 0)
        return;
    dst[0].re += a[0].re * b[0].re;
    dst[0].im += a[0].im * b[0].im;
    for (int32_t k = 1; k < n; ++k)
    {
        dst[k].re += a[k].re * b[k].re - a[k].im * b[k].im;
        dst[k].im += a[k].re * b[k].im + a[k].im * b[k].re;
    }
}

void genMagnitude(float* dst, const VtlComplex* src, int32_t n)
{
    if (n <= 0)
        return;
    const float dc = std::fabs(src[0].re);
    for (int32_t k = 1; k < n; ++k)
        dst[k] = std::sqrt(src[k].re * src[k].re + src[k].im * src[k].im);
    dst[0] = dc;
}

void genConjugate(float* p, int32_t nFloats)
{
    for (int32_t k = 1; k < nFloats / 2; ++k)
        p[2 * k + 1] = -p[2 * k + 1];
}

void genWrapPhase(float* dst, const float* src, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
    {
        const float x = src[i] + kPi;
        dst[i] = x + kPi + kTwoPi * std::floor(-x * kInvTwoPi);
    }
}

void genSinCos(float* sinDst, float* cosDst, const float* src, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
    {
        const float x = src[i];
        sinDst[i] = std::sin(x);
        cosDst[i] = std::cos(x);
    }
}

int genRealIndex(int i) { return 2 * i; }
int genImagIndex(int i) { return 2 * i + 1; }

constexpr VectorKernelTable genericTable {
    &genAllocFloats,  &genFreeFloats,   &genZeroFloats,   &genMaxIndex,
    &genMinIndex,     &genMean,         &genStdDev,       &genRms,
    &genMaxEvery,     &genAdd,          &genAddScalar,    &genSub,
    &genMul,          &genMulScalar,    &genDiv,          &genAddProduct,
    &genAbs,          &genExp,          &genSqrt,         &genLnFloor,
    &genDot,          &genThresholdLT,  &genThresholdGT,  &genPackSplit,
    &genUnpackSplit,  &genComplexAdd,   &genComplexMul,   &genReserved,
    &genPhase,        &genComplexAddProduct, &genMagnitude, &genConjugate,
    &genWrapPhase,    &genSinCos,       &genRealIndex,    &genImagIndex,
    &vtlCreateFftGeneric, &vtlDestroyFftGeneric,
};
} // namespace

const VectorKernelTable kVtlGenericKernels = genericTable;
VectorKernelTable VectorKernels = genericTable;

bool vtlFillKernelsForLevel(int32_t level, VectorKernelTable& out)
{
    switch (level)
    {
        case kVtlLevelGeneric: out = genericTable; return true;
        case kVtlLevelSse2: out = genericTable; vtlFillSse2Kernels(out); return true;
        case kVtlLevelSse3: out = genericTable; vtlFillSse3Kernels(out); return true;
        case kVtlLevelSse42: out = genericTable; vtlFillSse42Kernels(out); return true;
        case kVtlLevelAvx: out = genericTable; vtlFillAvxKernels(out); return true;
        default: return false;
    }
}
