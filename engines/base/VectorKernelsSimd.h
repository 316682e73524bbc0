/*
 * Holds the optimised vector kernels and the single-precision exp, log, atan2 and sin/cos
 * approximations they use, all as templates over the lane type. fillSimdKernels stores a pointer
 * to each instantiation in a VectorKernelTable, and callers reach the kernels through that table.
 * Most kernels first return without writing when a pointer is null or the count is not positive.
 * They then run whole vector blocks with unaligned loads and finish the remainder either in scalar
 * code or through a zero-padded vector-sized buffer, so the tail uses the same formula. Complex
 * kernels treat element 0 as two packed reals and start their vector loops at index 1.
 */
#pragma once
// SIMD bodies of the optimised kernel levels, written once over a lane type V
// and compiled separately by each level's unit (VectorKernels_sse2.cpp,
// _sse3, _sse42, _avx) with that level's instruction set.
//
// Include this header only from a level unit, inside that unit's own
// namespace: everything here has internal linkage so that code compiled for
// one instruction set is never shared with another level.
//
// V provides: width, type T, load/store (unaligned), set1, zero, add, sub,
// mul, div, min, max, sqrt, and/andnot/or/xor, comparisons returning masks,
// select(mask, a, b), floor, movemask, hsum, pow2n (2^n for integral n in
// [-126, 127]), splitExponent, deinterleave/interleave of complex pairs.

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Single-precision π, 2π and 1/(2π), shared by the phase wrapping and phase kernels.
constexpr float kPiF = 3.1415927f;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kInvTwoPiF = 0.15915494f;

// Alignment is the level's array alignment in bytes, passed unchanged to vtlMalloc.
template <int Alignment>
float* simdAllocFloats(int32_t n)
{
    // Guards the 4 * n below against int32 overflow.
    if (n > INT32_MAX / 4)
        throw std::bad_alloc();
    // A negative n becomes a size of -1, which vtlMalloc rejects with std::bad_alloc; n == 0 asks
    // for zero bytes, which the default allocator turns into a one-byte block.
    return static_cast<float*>(vtlMalloc(n < 0 ? -1 : 4 * n, Alignment));
}

// Returns without writing when p is null or n is not positive.
void simdZeroFloats(float* p, int32_t n)
{
    if (p != nullptr && n > 0)
        memset(p, 0, sizeof(float) * static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// Elementary functions (single precision, polynomial approximations with
// errors of a few ulp over the usual range).

template <class V>
typename V::T vExp(typename V::T x)
{
    using T = typename V::T;
    // The original argument is kept because the special-value selects at the end must test it, not
    // the clamped x.
    const T input = x;
    // Clamping keeps n within the range where pow2n and the reduction stay finite; out-of-range
    // inputs are overwritten afterwards anyway.
    x = V::min(x, V::set1(88.7228390f));
    x = V::max(x, V::set1(-87.3365448f));
    // n = round(x / ln 2)
    T n = V::floor(V::add(V::mul(x, V::set1(1.44269504088896341f)), V::set1(0.5f)));
    // Subtracts n·ln 2 in two steps, a short high part and then a small correction, so the reduced
    // x loses little precision. Example: x = 1 gives n = floor(1.4427 + 0.5) = 1 and x ≈ 0.3069.
    x = V::sub(x, V::mul(n, V::set1(0.693359375f)));
    x = V::sub(x, V::mul(n, V::set1(-2.12194440e-4f)));
    T y = V::set1(1.9875691500e-4f);
    y = V::add(V::mul(y, x), V::set1(1.3981999507e-3f));
    y = V::add(V::mul(y, x), V::set1(8.3334519073e-3f));
    y = V::add(V::mul(y, x), V::set1(4.1665795894e-2f));
    y = V::add(V::mul(y, x), V::set1(1.6666665459e-1f));
    y = V::add(V::mul(y, x), V::set1(5.0000001201e-1f));
    // y is now e^x for the reduced x; in the example it is about 1.359, and scaling by 2^1 gives
    // about 2.718.
    y = V::add(V::add(V::mul(V::mul(y, x), x), x), V::set1(1.0f));
    // n may reach 128 at the top of the range: scale by 2^(n-1) and 2.
    const T big = V::cmpgt(n, V::set1(127.0f));
    n = V::select(big, V::set1(127.0f), n);
    y = V::mul(y, V::pow2n(n));
    y = V::select(big, V::add(y, y), y);
    // Overflow, underflow and NaN.
    y = V::select(V::cmpgt(input, V::set1(88.7228394f)), V::set1(INFINITY), y);
    y = V::select(V::cmplt(input, V::set1(-87.3365448f)),
                  V::select(V::cmplt(input, V::set1(-103.972084f)), V::zero(), y), y);
    y = V::select(V::cmpunord(input, input), input, y);
    return y;
}

// Values below the -87.34 clamp are the denormal range of expf; the formula
// above keeps their (tiny) clamped value, which is within an absolute 1.2e-38.

template <class V>
typename V::T vLog(typename V::T x)
{
    using T = typename V::T;
    // The original argument is kept for the special-value selects, which must see zero, negative,
    // infinite and NaN inputs as given.
    const T input = x;
    // Lift denormals into the normal range.
    const T tiny = V::cmplt(x, V::set1(1.17549435e-38f));
    x = V::select(tiny, V::mul(x, V::set1(8388608.0f)), x);
    T e;
    T m;
    V::splitExponent(x, e, m); // x = m * 2^e, m in [0.5, 1)
    e = V::select(tiny, V::sub(e, V::set1(23.0f)), e);
    // Mantissas below √½ are doubled and the exponent is lowered by one, so m − 1 lies roughly in
    // [−0.29, 0.41] where the polynomial is accurate.
    const T small = V::cmplt(m, V::set1(0.707106781186547524f));
    e = V::select(small, V::sub(e, V::set1(1.0f)), e);
    m = V::sub(V::select(small, V::add(m, m), m), V::set1(1.0f));
    const T z = V::mul(m, m);
    T y = V::set1(7.0376836292e-2f);
    y = V::add(V::mul(y, m), V::set1(-1.1514610310e-1f));
    y = V::add(V::mul(y, m), V::set1(1.1676998740e-1f));
    y = V::add(V::mul(y, m), V::set1(-1.2420140846e-1f));
    y = V::add(V::mul(y, m), V::set1(1.4249322787e-1f));
    y = V::add(V::mul(y, m), V::set1(-1.6668057665e-1f));
    y = V::add(V::mul(y, m), V::set1(2.0000714765e-1f));
    y = V::add(V::mul(y, m), V::set1(-2.4999993993e-1f));
    y = V::add(V::mul(y, m), V::set1(3.3333331174e-1f));
    y = V::mul(V::mul(y, m), z);
    // ln 2 is applied in two parts, the small correction first and the larger part last, so the
    // big term e·0.693… is added to an already accurate sum.
    y = V::add(y, V::mul(e, V::set1(-2.12194440e-4f)));
    y = V::sub(y, V::mul(z, V::set1(0.5f)));
    T r = V::add(m, y);
    r = V::add(r, V::mul(e, V::set1(0.693359375f)));
    // Special values: 0 -> -inf, negative -> NaN, +inf and NaN pass through.
    r = V::select(V::cmpeq(input, V::zero()), V::set1(-INFINITY), r);
    r = V::select(V::cmplt(input, V::zero()), V::set1(NAN), r);
    r = V::select(V::cmpeq(input, V::set1(INFINITY)), input, r);
    r = V::select(V::cmpunord(input, input), input, r);
    return r;
}

// atan of a in [0, 1].
template <class V>
typename V::T vAtanUnit(typename V::T a)
{
    using T = typename V::T;
    // Above this threshold the argument is mapped through atan(a) = π/4 + atan((a−1)/(a+1)),
    // keeping the polynomial argument small. Example: a = 1 gives x = 0 and a result of π/4.
    const T reduce = V::cmpgt(a, V::set1(0.4142135623730950f));
    const T xr = V::div(V::sub(a, V::set1(1.0f)), V::add(a, V::set1(1.0f)));
    const T x = V::select(reduce, xr, a);
    const T base = V::select(reduce, V::set1(0.78539816339744830962f), V::zero());
    const T z = V::mul(x, x);
    T p = V::set1(8.05374449538e-2f);
    p = V::add(V::mul(p, z), V::set1(-1.38776856032e-1f));
    p = V::add(V::mul(p, z), V::set1(1.99777106478e-1f));
    p = V::add(V::mul(p, z), V::set1(-3.33329491539e-1f));
    return V::add(base, V::add(V::mul(V::mul(p, z), x), x));
}

// Reduces to atan of a ratio in [0, 1] and then places the result by octant and quadrant. Example:
// y = 1, x = −1 gives q = 1, r = π/4, and negative x then gives π − π/4 ≈ 2.356.
template <class V>
typename V::T vAtan2(typename V::T y, typename V::T x)
{
    using T = typename V::T;
    const T sign = V::set1(-0.0f);
    const T ax = V::andnot(sign, x);
    const T ay = V::andnot(sign, y);
    const T hi = V::max(ax, ay);
    const T lo = V::min(ax, ay);
    // When both magnitudes are zero the divisor is replaced by 1 and q is forced to 0, so no 0/0
    // NaN arises.
    const T zeroHi = V::cmpeq(hi, V::zero());
    const T q = V::select(zeroHi, V::zero(), V::div(lo, V::select(zeroHi, V::set1(1.0f), hi)));
    T r = vAtanUnit<V>(q);
    // When |y| > |x| the ratio was inverted, so the angle is measured from π/2.
    r = V::select(V::cmpgt(ay, ax), V::sub(V::set1(1.57079632679489662f), r), r);
    // Negative x (sign bit, so that -0 counts) mirrors into the left half.
    const T xNeg = V::cmplt(V::orv(V::andv(x, sign), V::set1(1.0f)), V::zero());
    r = V::select(xNeg, V::sub(V::set1(3.14159265358979324f), r), r);
    // The sign of y carries over (atan2(-0, x) = -0 or -pi).
    r = V::orv(r, V::andv(y, sign));
    // NaN lanes return x + y, which carries the NaN through.
    const T nan = V::orv(V::cmpunord(x, x), V::cmpunord(y, y));
    return V::select(nan, V::add(x, y), r);
}

// sin and cos together. Lanes with |x| beyond the reduction's accurate range
// are computed by the caller with the scalar library.
template <class V>
void vSinCos(typename V::T x, typename V::T& s, typename V::T& c)
{
    using T = typename V::T;
    // Works on |x| and restores the sign of sin at the end, since sin is odd and cos is even.
    const T sign = V::set1(-0.0f);
    T sinSign = V::andv(x, sign);
    T ax = V::andnot(sign, x);
    // j = (int)(|x| * 4/pi), rounded up to even.
    T j = V::floor(V::mul(ax, V::set1(1.27323954473516f)));
    // Tests whether j is odd by computing j − 2·floor(j/2).
    const T odd = V::cmpneq(V::sub(j, V::mul(V::floor(V::mul(j, V::set1(0.5f))), V::set1(2.0f))),
                            V::zero());
    j = V::select(odd, V::add(j, V::set1(1.0f)), j);
    // octant = j mod 8 (0, 2, 4 or 6)
    const T oct = V::sub(j, V::mul(V::floor(V::mul(j, V::set1(0.125f))), V::set1(8.0f)));
    // Subtracts j·π/4 in three parts so r stays accurate for larger |x|; these are the lanes below
    // the 8192 limit used by simdSinCos.
    T r = V::sub(ax, V::mul(j, V::set1(0.78515625f)));
    r = V::sub(r, V::mul(j, V::set1(2.4187564849853515625e-4f)));
    r = V::sub(r, V::mul(j, V::set1(3.77489497744594108e-8f)));
    const T z = V::mul(r, r);
    // cos polynomial
    T pc = V::set1(2.443315711809948e-5f);
    pc = V::add(V::mul(pc, z), V::set1(-1.388731625493765e-3f));
    pc = V::add(V::mul(pc, z), V::set1(4.166664568298827e-2f));
    pc = V::mul(V::mul(pc, z), z);
    pc = V::add(V::sub(pc, V::mul(z, V::set1(0.5f))), V::set1(1.0f));
    // sin polynomial
    T ps = V::set1(-1.9515295891e-4f);
    ps = V::add(V::mul(ps, z), V::set1(8.3321608736e-3f));
    ps = V::add(V::mul(ps, z), V::set1(-1.6666654611e-1f));
    ps = V::add(V::mul(V::mul(ps, z), r), r);
    // Octants 2 and 6 swap sin and cos.
    const T swap = V::orv(V::cmpeq(oct, V::set1(2.0f)), V::cmpeq(oct, V::set1(6.0f)));
    T sv = V::select(swap, pc, ps);
    T cv = V::select(swap, ps, pc);
    // Signs: sin negative in octants 4, 6; cos negative in octants 2, 4.
    const T sinNeg = V::cmpge(oct, V::set1(4.0f));
    const T cosNeg = V::orv(V::cmpeq(oct, V::set1(2.0f)), V::cmpeq(oct, V::set1(4.0f)));
    sinSign = V::xorv(sinSign, V::andv(sinNeg, sign));
    s = V::xorv(sv, sinSign);
    c = V::xorv(cv, V::andv(cosNeg, sign));
}

// ---------------------------------------------------------------------------
// Kernels.

// First index of src[0..n) holding value (0 when none does).
template <class V>
int simdFirstIndexOf(const float* src, int32_t n, float value)
{
    // Equal lanes set bits in the movemask, and the count of trailing zeros gives the lowest, so
    // the earliest matching index wins.
    constexpr int W = V::width;
    const typename V::T b = V::set1(value);
    int32_t k = 0;
    for (; k + W <= n; k += W)
    {
        const int bits = V::movemask(V::cmpeq(V::load(src + k), b));
        if (bits != 0)
            return k + __builtin_ctz(static_cast<unsigned>(bits));
    }
    for (; k < n; ++k)
        if (src[k] == value)
            return k;
    // A NaN value never compares equal and so also yields 0.
    return 0;
}

// Works in two passes: the first finds the maximum value, and simdFirstIndexOf then finds the
// first index that holds it. On invalid input neither output is written.
template <class V>
void simdMaxIndex(const float* src, float* maxValue, int* maxIndex, int32_t n)
{
    if (src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    int32_t i = 0;
    // Seeding with src[0] lets inputs shorter than one vector skip the vector block. With n = 10
    // and W = 4, the vectors cover 0..7 and the scalar loop covers 8 and 9.
    float best = src[0];
    if (n >= W)
    {
        typename V::T m = V::load(src);
        for (i = W; i + W <= n; i += W)
            m = V::max(m, V::load(src + i));
        best = V::hmax(m);
    }
    for (; i < n; ++i)
        best = src[i] > best ? src[i] : best;
    const int index = simdFirstIndexOf<V>(src, n, best);
    *maxValue = best;
    *maxIndex = index;
}

// Mirror of simdMaxIndex with min in place of max; it also returns the first index of the smallest
// value.
template <class V>
void simdMinIndex(const float* src, float* minValue, int* minIndex, int32_t n)
{
    if (src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    int32_t i = 0;
    float best = src[0];
    if (n >= W)
    {
        typename V::T m = V::load(src);
        for (i = W; i + W <= n; i += W)
            m = V::min(m, V::load(src + i));
        best = V::hmin(m);
    }
    for (; i < n; ++i)
        best = src[i] < best ? src[i] : best;
    const int index = simdFirstIndexOf<V>(src, n, best);
    *minValue = best;
    *minIndex = index;
}

template <class V>
float simdSum(const float* src, int32_t n)
{
    constexpr int W = V::width;
    // Two independent accumulators over 2W-wide steps. Because the summation order differs from a
    // sequential loop, the low bits can differ from a scalar sum.
    typename V::T a0 = V::zero(), a1 = V::zero();
    int32_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W)
    {
        a0 = V::add(a0, V::load(src + i));
        a1 = V::add(a1, V::load(src + i + W));
    }
    for (; i + W <= n; i += W)
        a0 = V::add(a0, V::load(src + i));
    float s = V::hsum(V::add(a0, a1));
    for (; i < n; ++i)
        s += src[i];
    return s;
}

template <class V>
float simdDotRaw(const float* a, const float* b, int32_t n)
{
    constexpr int W = V::width;
    typename V::T a0 = V::zero(), a1 = V::zero();
    int32_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W)
    {
        a0 = V::add(a0, V::mul(V::load(a + i), V::load(b + i)));
        a1 = V::add(a1, V::mul(V::load(a + i + W), V::load(b + i + W)));
    }
    for (; i + W <= n; i += W)
        a0 = V::add(a0, V::mul(V::load(a + i), V::load(b + i)));
    float s = V::hsum(V::add(a0, a1));
    for (; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

template <class V>
void simdMean(const float* src, float* out, int32_t n)
{
    if (src == nullptr || n <= 0)
        return;
    *out = simdSum<V>(src, n) / static_cast<float>(n);
}

// Two-pass sample standard deviation: the mean comes first, then the squared deviations are summed
// and divided by n − 1.
template <class V>
void simdStdDev(const float* src, float* out, int32_t n)
{
    if (src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    const float m = simdSum<V>(src, n) / static_cast<float>(n);
    const typename V::T mv = V::set1(m);
    typename V::T acc = V::zero();
    int32_t i = 0;
    for (; i + W <= n; i += W)
    {
        const typename V::T d = V::sub(V::load(src + i), mv);
        acc = V::add(acc, V::mul(d, d));
    }
    float s = V::hsum(acc);
    for (; i < n; ++i)
        s += (src[i] - m) * (src[i] - m);
    *out = sqrtf(s / static_cast<float>(n - 1));
}

// Computed as √(Σx²) / √n, using the dot product of src with itself.
template <class V>
void simdRms(const float* src, float* out, int32_t n)
{
    if (src == nullptr || n <= 0)
        return;
    *out = sqrtf(simdDotRaw<V>(src, src, n)) / sqrtf(static_cast<float>(n));
}

template <class V>
void simdDot(const float* a, const float* b, float* out, int32_t n)
{
    if (a == nullptr || b == nullptr || n <= 0)
        return;
    *out = simdDotRaw<V>(a, b, n);
}

// In-place element-wise operation dst[i] = op(dst[i], src[i]).
template <class V, class Op, class ScalarOp>
inline void binaryInPlace(float* dst, const float* src, int32_t n, Op op, ScalarOp sop)
{
    if (dst == nullptr || src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    int32_t i = 0;
    // Unrolled by two vectors per step, then one vector, then scalar elements through sop, so with
    // W = 4 and n = 11 the steps cover 0..7, none and 8..10.
    for (; i + 2 * W <= n; i += 2 * W)
    {
        const typename V::T r0 = op(V::load(dst + i), V::load(src + i));
        const typename V::T r1 = op(V::load(dst + i + W), V::load(src + i + W));
        V::store(dst + i, r0);
        V::store(dst + i + W, r1);
    }
    for (; i + W <= n; i += W)
        V::store(dst + i, op(V::load(dst + i), V::load(src + i)));
    for (; i < n; ++i)
        dst[i] = sop(dst[i], src[i]);
}

// In-place unary operation p[i] = op(p[i]).
template <class V, class Op, class ScalarOp>
inline void unaryInPlace(float* p, int32_t n, Op op, ScalarOp sop)
{
    // The scalar operation is never used: the remainder goes through a zero-padded block. Padding
    // lanes are computed but never stored, so vLog(0) there does no harm.
    if (p == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    int32_t i = 0;
    for (; i + W <= n; i += W)
        V::store(p + i, op(V::load(p + i)));
    if (i < n)
    {
        // Tail through a padded block so the vector formula is used throughout.
        float tmp[V::width] = {};
        // Only the rest real elements are copied in and out, so no element beyond p[n−1] is read
        // or written.
        const int32_t rest = n - i;
        for (int32_t k = 0; k < rest; ++k)
            tmp[k] = p[i + k];
        V::store(tmp, op(V::load(tmp)));
        for (int32_t k = 0; k < rest; ++k)
            p[i + k] = tmp[k];
    }
    (void) sop;
}

template <class V>
void simdMaxEvery(float* dst, const float* src, int32_t n)
{
    // A NaN in dst fails the comparison, so the src value is taken, and the scalar form behaves
    // the same way.
    binaryInPlace<V>(dst, src, n,
                     [](typename V::T d, typename V::T s) { return V::select(V::cmpgt(d, s), d, s); },
                     [](float d, float s) { return d > s ? d : s; });
}

template <class V>
void simdAdd(float* dst, const float* src, int32_t n)
{
    binaryInPlace<V>(dst, src, n, [](typename V::T d, typename V::T s) { return V::add(s, d); },
                     [](float d, float s) { return s + d; });
}

template <class V>
void simdSub(float* dst, const float* src, int32_t n)
{
    binaryInPlace<V>(dst, src, n, [](typename V::T d, typename V::T s) { return V::sub(d, s); },
                     [](float d, float s) { return d - s; });
}

template <class V>
void simdMul(float* dst, const float* src, int32_t n)
{
    binaryInPlace<V>(dst, src, n, [](typename V::T d, typename V::T s) { return V::mul(s, d); },
                     [](float d, float s) { return s * d; });
}

template <class V>
void simdDiv(float* dst, const float* src, int32_t n)
{
    binaryInPlace<V>(dst, src, n, [](typename V::T d, typename V::T s) { return V::div(d, s); },
                     [](float d, float s) { return d / s; });
}

template <class V>
void simdAddScalar(float* dst, float x, int32_t n)
{
    const typename V::T xv = V::set1(x);
    unaryInPlace<V>(dst, n, [xv](typename V::T d) { return V::add(d, xv); }, 0);
}

template <class V>
void simdMulScalar(float* dst, float x, int32_t n)
{
    const typename V::T xv = V::set1(x);
    unaryInPlace<V>(dst, n, [xv](typename V::T d) { return V::mul(xv, d); }, 0);
}

template <class V>
void simdAddProduct(float* dst, const float* a, const float* b, int32_t n)
{
    if (dst == nullptr || a == nullptr || b == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    int32_t i = 0;
    for (; i + 2 * W <= n; i += 2 * W)
    {
        const typename V::T r0 = V::add(V::mul(V::load(a + i), V::load(b + i)), V::load(dst + i));
        const typename V::T r1 =
            V::add(V::mul(V::load(a + i + W), V::load(b + i + W)), V::load(dst + i + W));
        V::store(dst + i, r0);
        V::store(dst + i + W, r1);
    }
    for (; i + W <= n; i += W)
        V::store(dst + i, V::add(V::mul(V::load(a + i), V::load(b + i)), V::load(dst + i)));
    for (; i < n; ++i)
        dst[i] = a[i] * b[i] + dst[i];
}

template <class V>
void simdAbs(float* p, int32_t n)
{
    // Clears the sign bit, which also turns −0 into +0.
    unaryInPlace<V>(p, n, [](typename V::T v) { return V::andnot(V::set1(-0.0f), v); }, 0);
}

template <class V>
void simdExp(float* p, int32_t n)
{
    unaryInPlace<V>(p, n, [](typename V::T v) { return vExp<V>(v); }, 0);
}

template <class V>
void simdSqrt(float* p, int32_t n)
{
    unaryInPlace<V>(p, n, [](typename V::T v) { return V::sqrt(v); }, 0);
}

template <class V>
void simdLnFloor(float* p, float level, float value, int32_t n)
{
    const typename V::T lv = V::set1(level);
    const typename V::T vv = V::set1(value);
    // Values below level become value before the logarithm, which bounds the output from below;
    // for example, level 1e-10 with value 1e-10 gives at least ln(1e-10) ≈ −23.03.
    unaryInPlace<V>(p, n, [lv, vv](typename V::T v) { return vLog<V>(V::select(V::cmplt(v, lv), vv, v)); }, 0);
}

template <class V>
void simdThresholdLT(float* p, float level, float value, int32_t n)
{
    const typename V::T lv = V::set1(level);
    const typename V::T vv = V::set1(value);
    unaryInPlace<V>(p, n, [lv, vv](typename V::T v) { return V::select(V::cmplt(v, lv), vv, v); }, 0);
}

template <class V>
void simdThresholdGT(float* p, float level, float value, int32_t n)
{
    const typename V::T lv = V::set1(level);
    const typename V::T vv = V::set1(value);
    unaryInPlace<V>(p, n, [lv, vv](typename V::T v) { return V::select(V::cmpgt(v, lv), vv, v); }, 0);
}

// Maps each angle into (−π, π] by subtracting whole turns of 2π.
template <class V>
void simdWrapPhase(float* dst, const float* src, int32_t n)
{
    if (dst == nullptr || src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    const typename V::T pi = V::set1(kPiF);
    const typename V::T twoPi = V::set1(kTwoPiF);
    const typename V::T negInv = V::set1(-kInvTwoPiF);
    auto wrap = [&](typename V::T s) {
        const typename V::T x = V::add(s, pi);
        // Computes x + π − 2π·ceil(x/2π) with x = s + π. Example: s = 4 gives x ≈ 7.1416 and
        // floor(−1.1366) = −2, so the result is 10.2832 − 12.5664 ≈ −2.283. s = −π gives x = 0 and
        // returns π.
        return V::add(V::add(x, pi), V::mul(twoPi, V::floor(V::mul(x, negInv))));
    };
    int32_t i = 0;
    for (; i + W <= n; i += W)
        V::store(dst + i, wrap(V::load(src + i)));
    if (i < n)
    {
        float tmp[V::width] = {};
        const int32_t rest = n - i;
        for (int32_t k = 0; k < rest; ++k)
            tmp[k] = src[i + k];
        // The same padded-block tail as unaryInPlace; the padding results are discarded.
        V::store(tmp, wrap(V::load(tmp)));
        for (int32_t k = 0; k < rest; ++k)
            dst[i + k] = tmp[k];
    }
}

template <class V>
void simdSinCos(float* sinDst, float* cosDst, const float* src, int32_t n)
{
    if (sinDst == nullptr || cosDst == nullptr || src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    // Arguments at or above this magnitude fall outside the range where the three-part reduction
    // in vSinCos is accurate.
    const typename V::T limit = V::set1(8192.0f);
    const typename V::T signMask = V::set1(-0.0f);
    for (int32_t i = 0; i < n; i += W)
    {
        // Every block, including the last partial one, goes through this zero-padded copy, so
        // loads never run past src.
        float in[V::width] = {};
        const int32_t count = n - i < W ? n - i : W;
        for (int32_t k = 0; k < count; ++k)
            in[k] = src[i + k];
        const typename V::T x = V::load(in);
        typename V::T s, c;
        vSinCos<V>(x, s, c);
        float so[V::width], co[V::width];
        V::store(so, s);
        V::store(co, c);
        // Large or non-finite arguments go through the scalar library.
        const int far = V::movemask(V::orv(V::cmpge(V::andnot(signMask, x), limit), V::cmpunord(x, x)));
        // Bit k of the movemask belongs to lane k, and only the first count lanes are written to
        // the outputs.
        for (int32_t k = 0; k < count; ++k)
        {
            if ((far >> k) & 1)
            {
                so[k] = sinf(in[k]);
                co[k] = cosf(in[k]);
            }
            sinDst[i + k] = so[k];
            cosDst[i + k] = co[k];
        }
    }
}

// Packed complex kernels: element 0 holds two independent reals.

template <class V>
void simdComplexMul(VtlComplex* dst, const VtlComplex* src, int32_t n)
{
    if (dst == nullptr || src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    // Element 0 holds two separate reals, so each part is multiplied on its own instead of as a
    // complex product.
    dst[0].re *= src[0].re;
    dst[0].im *= src[0].im;
    int32_t k = 1;
    float* d = &dst[0].re;
    const float* s = &src[0].re;
    for (; k + W <= n; k += W)
    {
        typename V::T ar, ai, br, bi;
        // Each deinterleave reads W complex values, that is 2W floats, and splits them into real
        // and imaginary lanes.
        V::deinterleave(d + 2 * k, ar, ai);
        V::deinterleave(s + 2 * k, br, bi);
        V::interleave(V::sub(V::mul(ar, br), V::mul(ai, bi)), V::add(V::mul(ar, bi), V::mul(ai, br)),
                      d + 2 * k);
    }
    for (; k < n; ++k)
    {
        const float a = dst[k].re, b = dst[k].im, c = src[k].re, e = src[k].im;
        dst[k].re = a * c - b * e;
        dst[k].im = a * e + b * c;
    }
}

// dst += a·b per complex element, with the packed element 0 handled as two separate real products.
template <class V>
void simdComplexAddProduct(VtlComplex* dst, const VtlComplex* a, const VtlComplex* b, int32_t n)
{
    if (dst == nullptr || a == nullptr || b == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    dst[0].re += a[0].re * b[0].re;
    dst[0].im += a[0].im * b[0].im;
    int32_t k = 1;
    float* d = &dst[0].re;
    const float* pa = &a[0].re;
    const float* pb = &b[0].re;
    for (; k + W <= n; k += W)
    {
        typename V::T ar, ai, br, bi, dr, di;
        V::deinterleave(pa + 2 * k, ar, ai);
        V::deinterleave(pb + 2 * k, br, bi);
        V::deinterleave(d + 2 * k, dr, di);
        dr = V::add(dr, V::sub(V::mul(ar, br), V::mul(ai, bi)));
        di = V::add(di, V::add(V::mul(ar, bi), V::mul(ai, br)));
        V::interleave(dr, di, d + 2 * k);
    }
    for (; k < n; ++k)
    {
        dst[k].re += a[k].re * b[k].re - a[k].im * b[k].im;
        dst[k].im += a[k].re * b[k].im + a[k].im * b[k].re;
    }
}

template <class V>
void simdMagnitude(float* dst, const VtlComplex* src, int32_t n)
{
    if (dst == nullptr || src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    // Element 0 gets only the magnitude of its real part; the second packed real in src[0].im has
    // no output slot. It is written after the loops.
    const float dc = fabsf(src[0].re);
    const float* s = &src[0].re;
    int32_t k = 1;
    for (; k + W <= n; k += W)
    {
        typename V::T re, im;
        V::deinterleave(s + 2 * k, re, im);
        V::store(dst + k, V::sqrt(V::add(V::mul(re, re), V::mul(im, im))));
    }
    for (; k < n; ++k)
        dst[k] = sqrtf(src[k].re * src[k].re + src[k].im * src[k].im);
    dst[0] = dc;
}

template <class V>
void simdPhase(float* dst, const VtlComplex* src, int32_t n)
{
    if (dst == nullptr || src == nullptr || n <= 0)
        return;
    constexpr int W = V::width;
    const float* s = &src[0].re;
    int32_t k = 1;
    for (; k + W <= n; k += W)
    {
        typename V::T re, im;
        V::deinterleave(s + 2 * k, re, im);
        V::store(dst + k, vAtan2<V>(im, re));
    }
    if (k < n)
    {
        // Zero-padded tail, so the vector atan2 also serves the last rest elements; padding lanes
        // give atan2(0, 0) and are discarded.
        float re[V::width] = {}, im[V::width] = {}, out[V::width];
        const int32_t rest = n - k;
        for (int32_t j = 0; j < rest; ++j)
        {
            re[j] = src[k + j].re;
            im[j] = src[k + j].im;
        }
        V::store(out, vAtan2<V>(V::load(im), V::load(re)));
        for (int32_t j = 0; j < rest; ++j)
            dst[k + j] = out[j];
    }
    // dst[0] is set to kPiF whatever element 0 holds.
    dst[0] = kPiF;
}

// Writes every SIMD slot of a level; Alignment is the level's float-array
// alignment. The portable slots (freeFloats, packSplit, unpackSplit,
// complexAdd, reserved, conjugate, realIndex, imagIndex) keep their generic
// entries; the FFT entries are set by the caller.
template <class V, int Alignment>
void fillSimdKernels(VectorKernelTable& t)
{
    t.allocFloats = &simdAllocFloats<Alignment>;
    t.zeroFloats = &simdZeroFloats;
    // Each pointer is this unit's instantiation, so calls through the table run code built for
    // this level's instruction set.
    t.maxIndex = &simdMaxIndex<V>;
    t.minIndex = &simdMinIndex<V>;
    t.mean = &simdMean<V>;
    t.stdDev = &simdStdDev<V>;
    t.rms = &simdRms<V>;
    t.maxEvery = &simdMaxEvery<V>;
    t.add = &simdAdd<V>;
    t.addScalar = &simdAddScalar<V>;
    t.sub = &simdSub<V>;
    t.mul = &simdMul<V>;
    t.mulScalar = &simdMulScalar<V>;
    t.div = &simdDiv<V>;
    t.addProduct = &simdAddProduct<V>;
    t.abs = &simdAbs<V>;
    t.exp = &simdExp<V>;
    t.sqrt = &simdSqrt<V>;
    t.lnFloor = &simdLnFloor<V>;
    t.dot = &simdDot<V>;
    t.thresholdLT = &simdThresholdLT<V>;
    t.thresholdGT = &simdThresholdGT<V>;
    t.complexMul = &simdComplexMul<V>;
    t.phase = &simdPhase<V>;
    t.complexAddProduct = &simdComplexAddProduct<V>;
    t.magnitude = &simdMagnitude<V>;
    t.wrapPhase = &simdWrapPhase<V>;
    t.sinCos = &simdSinCos<V>;
}
} // namespace
