#pragma once
// Lane types for VectorKernelsSimd.h: four floats (SSE) and eight floats
// (AVX). Which instructions they use follows the unit's compile flags, so
// include this only from a level unit (internal linkage throughout).

#include <immintrin.h>

namespace
{
struct Lanes4
{
    using T = __m128;
    static constexpr int width = 4;

    static T load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, T v) { _mm_storeu_ps(p, v); }
    static T set1(float x) { return _mm_set1_ps(x); }
    static T zero() { return _mm_setzero_ps(); }
    static T add(T a, T b) { return _mm_add_ps(a, b); }
    static T sub(T a, T b) { return _mm_sub_ps(a, b); }
    static T mul(T a, T b) { return _mm_mul_ps(a, b); }
    static T div(T a, T b) { return _mm_div_ps(a, b); }
    static T min(T a, T b) { return _mm_min_ps(a, b); }
    static T max(T a, T b) { return _mm_max_ps(a, b); }
    static T sqrt(T a) { return _mm_sqrt_ps(a); }
    static T andv(T a, T b) { return _mm_and_ps(a, b); }
    static T andnot(T a, T b) { return _mm_andnot_ps(a, b); } // ~a & b
    static T orv(T a, T b) { return _mm_or_ps(a, b); }
    static T xorv(T a, T b) { return _mm_xor_ps(a, b); }
    static T cmplt(T a, T b) { return _mm_cmplt_ps(a, b); }
    static T cmpgt(T a, T b) { return _mm_cmpgt_ps(a, b); }
    static T cmpge(T a, T b) { return _mm_cmpge_ps(a, b); }
    static T cmpeq(T a, T b) { return _mm_cmpeq_ps(a, b); }
    static T cmpneq(T a, T b) { return _mm_cmpneq_ps(a, b); }
    static T cmpunord(T a, T b) { return _mm_cmpunord_ps(a, b); }
    static int movemask(T a) { return _mm_movemask_ps(a); }

    // Masks are whole-lane comparison results, so plain bit logic selects
    // (the compiler folds blendv into sign tests it lowers poorly).
    static T select(T mask, T a, T b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

    static T floor(T x)
    {
#ifdef __SSE4_1__
        return _mm_round_ps(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
#else
        // Truncate, step down where truncation went up; values of 2^23 and
        // beyond (and NaN) are integral already and pass through.
        const T t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
        const T f = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
        const T big = _mm_cmpge_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(8388608.0f));
        const T keep = _mm_or_ps(big, _mm_cmpunord_ps(x, x));
        // Keep the sign of zero (floor(-0) = -0).
        const T r = _mm_or_ps(f, _mm_and_ps(x, _mm_set1_ps(-0.0f)));
        return _mm_or_ps(_mm_and_ps(keep, x), _mm_andnot_ps(keep, r));
#endif
    }

    static float hsum(T v)
    {
#ifdef __SSE3__
        const T s = _mm_hadd_ps(v, v);
        return _mm_cvtss_f32(_mm_hadd_ps(s, s));
#else
        const T s = _mm_add_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
#endif
    }

    static float hmax(T v)
    {
        const T s = _mm_max_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_max_ss(s, _mm_shuffle_ps(s, s, 1)));
    }

    static float hmin(T v)
    {
        const T s = _mm_min_ps(v, _mm_movehl_ps(v, v));
        return _mm_cvtss_f32(_mm_min_ss(s, _mm_shuffle_ps(s, s, 1)));
    }

    // 2^n for integral n in [-126, 127].
    static T pow2n(T n)
    {
        const __m128i i = _mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127));
        return _mm_castsi128_ps(_mm_slli_epi32(i, 23));
    }

    // x = m * 2^e with m in [0.5, 1) for positive normal x.
    static void splitExponent(T x, T& e, T& m)
    {
        const __m128i bits = _mm_castps_si128(x);
        const __m128i ex = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126));
        e = _mm_cvtepi32_ps(ex);
        m = _mm_or_ps(_mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x007fffff))),
                      _mm_castsi128_ps(_mm_set1_epi32(0x3f000000)));
    }

    // Loads 4 complex values (8 floats) as real and imaginary lanes.
    static void deinterleave(const float* p, T& re, T& im)
    {
        const T a = _mm_loadu_ps(p);
        const T b = _mm_loadu_ps(p + 4);
        re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }

    static void interleave(T re, T im, float* p)
    {
        _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
    }
};

#ifdef __AVX__
struct Lanes8
{
    using T = __m256;
    static constexpr int width = 8;

    static T load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, T v) { _mm256_storeu_ps(p, v); }
    static T set1(float x) { return _mm256_set1_ps(x); }
    static T zero() { return _mm256_setzero_ps(); }
    static T add(T a, T b) { return _mm256_add_ps(a, b); }
    static T sub(T a, T b) { return _mm256_sub_ps(a, b); }
    static T mul(T a, T b) { return _mm256_mul_ps(a, b); }
    static T div(T a, T b) { return _mm256_div_ps(a, b); }
    static T min(T a, T b) { return _mm256_min_ps(a, b); }
    static T max(T a, T b) { return _mm256_max_ps(a, b); }
    static T sqrt(T a) { return _mm256_sqrt_ps(a); }
    static T andv(T a, T b) { return _mm256_and_ps(a, b); }
    static T andnot(T a, T b) { return _mm256_andnot_ps(a, b); }
    static T orv(T a, T b) { return _mm256_or_ps(a, b); }
    static T xorv(T a, T b) { return _mm256_xor_ps(a, b); }
    static T cmplt(T a, T b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static T cmpgt(T a, T b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static T cmpge(T a, T b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static T cmpeq(T a, T b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static T cmpneq(T a, T b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
    static T cmpunord(T a, T b) { return _mm256_cmp_ps(a, b, _CMP_UNORD_Q); }
    static int movemask(T a) { return _mm256_movemask_ps(a); }
    // Bit logic rather than blendv: without 256-bit integer instructions the
    // compiler lowers a folded blendv lane by lane.
    static T select(T mask, T a, T b)
    {
        return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
    }
    static T floor(T x) { return _mm256_round_ps(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }

    static float hsum(T v)
    {
        const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        const __m128 h = _mm_hadd_ps(s, s);
        return _mm_cvtss_f32(_mm_hadd_ps(h, h));
    }

    static float hmax(T v)
    {
        __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        s = _mm_max_ps(s, _mm_movehl_ps(s, s));
        return _mm_cvtss_f32(_mm_max_ss(s, _mm_shuffle_ps(s, s, 1)));
    }

    static float hmin(T v)
    {
        __m128 s = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        s = _mm_min_ps(s, _mm_movehl_ps(s, s));
        return _mm_cvtss_f32(_mm_min_ss(s, _mm_shuffle_ps(s, s, 1)));
    }

    // AVX has no 256-bit integer arithmetic: work on the two halves.
    static T pow2n(T n)
    {
        const __m256i i = _mm256_cvtps_epi32(n);
        const __m128i bias = _mm_set1_epi32(127);
        const __m128i lo = _mm_slli_epi32(_mm_add_epi32(_mm256_castsi256_si128(i), bias), 23);
        const __m128i hi = _mm_slli_epi32(_mm_add_epi32(_mm256_extractf128_si256(i, 1), bias), 23);
        return _mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
    }

    static void splitExponent(T x, T& e, T& m)
    {
        const __m256i bits = _mm256_castps_si256(x);
        const __m128i bias = _mm_set1_epi32(126);
        const __m128i lo = _mm_sub_epi32(_mm_srli_epi32(_mm256_castsi256_si128(bits), 23), bias);
        const __m128i hi = _mm_sub_epi32(_mm_srli_epi32(_mm256_extractf128_si256(bits, 1), 23), bias);
        e = _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
        m = _mm256_or_ps(_mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x007fffff))),
                         _mm256_castsi256_ps(_mm256_set1_epi32(0x3f000000)));
    }

    // Loads 8 complex values (16 floats) as real and imaginary lanes.
    static void deinterleave(const float* p, T& re, T& im)
    {
        const T a = _mm256_loadu_ps(p);     // c0 c1 | c2 c3
        const T b = _mm256_loadu_ps(p + 8); // c4 c5 | c6 c7
        const T lo = _mm256_permute2f128_ps(a, b, 0x20); // c0 c1 | c4 c5
        const T hi = _mm256_permute2f128_ps(a, b, 0x31); // c2 c3 | c6 c7
        re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }

    static void interleave(T re, T im, float* p)
    {
        const T lo = _mm256_unpacklo_ps(re, im); // c0 c1 | c4 c5
        const T hi = _mm256_unpackhi_ps(re, im); // c2 c3 | c6 c7
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
};
#endif
} // namespace
