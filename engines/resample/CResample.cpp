/*
 * Builds the Kaiser-windowed sinc tables, runs the per-channel convolution for both sample types,
 * and provides the factory that places converters in vtlMalloc memory. createInstance validates
 * arguments, constructs the variant and calls init, which allocates and fills the tables through
 * makeFilterTable; process then calls filter once per channel. destroyInstance pairs an explicit
 * destructor call with vtlFree, so it must release what createInstance made.
 */
#include "engines/resample/CResampleBase.h"
#include "engines/resample/CResampleFloat.h"
#include "engines/resample/CResampleInt.h"
#include "engines/resample/SincTable.h"

#include "engines/base/CpuDispatch.h"
#include "engines/base/VtlAlloc.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <new>

// ---------------------------------------------------------------------------
// Filter table

namespace resample_detail
{
float besselI0 (float x)
{
    const float half = x * 0.5f;
    // Power series of I0: each term is the previous one times (x / 2k)^2, stopping below 1e-21 of
    // the sum or after 999 terms; x = 0 stops at once with 1.
    float sum = 1.0f;
    float term = 1.0f;
    for (int k = 1; k < 1000; ++k)
    {
        const float r = half / static_cast<float> (k);
        term *= r * r;
        sum += term;
        if (static_cast<double> (term) < static_cast<double> (sum) * 1e-21)
            break;
    }
    return sum;
}

void makeSincTable (float* table, float* diff, int32_t n, float cutoff, float beta)
{
    constexpr float pi = 3.1415927f;
    // Entry 0 is the limit of sin (pi x cutoff) / (pi x) as x goes to 0.
    table[0] = cutoff;
    const float invI0Beta = 1.0f / besselI0 (beta);
    const float invLast = n > 1 ? 1.0f / static_cast<float> (n - 1) : 0.0f;
    for (int32_t i = 1; i < n; ++i)
    {
        // The window runs from t = 0 at entry 0 to t = 1 at the last entry, where it falls to 1 /
        // I0 (beta).
        const float t = invLast * static_cast<float> (i);
        const float w = besselI0 (beta * std::sqrt (std::max (0.0f, 1.0f - t * t))) * invI0Beta;
        // 256 entries per unit of x, one unit being one input frame at a ratio of 1.
        const float x = static_cast<float> (i) / 256.0f;
        const float s = std::sin (pi * x * cutoff) / (pi * x);
        table[i] = w * s;
        diff[i - 1] = table[i] - table[i - 1];
    }
    diff[n - 1] = 0.0f;
}
} // namespace resample_detail

void CResampleFloat::makeFilterTable (int32_t n)
{
    resample_detail::makeSincTable (table, tableDiff, n, cutoff, beta);
}

void CResampleInt::makeFilterTable (int32_t n)
{
    // The float table first, then scaled to 16 bits (entry 0 truncated, the
    // others rounded).
    auto* f = static_cast<float*> (vtlMalloc (static_cast<int32_t> (sizeof (float)) * 2 * n, 8));
    float* fd = f + n;
    resample_detail::makeSincTable (f, fd, n, cutoff, beta);
    table[0] = static_cast<int16_t> (f[0] * 32767.0f);
    for (int32_t i = 1; i < n; ++i)
        table[i] = static_cast<int16_t> (lrintf (f[i] * 32767.0f));
    // Differences come from the rounded integers, so interpolating between entries lands exactly
    // on each stored value.
    for (int32_t i = 0; i + 1 < n; ++i)
        tableDiff[i] = static_cast<int16_t> (table[i + 1] - table[i]);
    tableDiff[n - 1] = 0;
    vtlFree (f);
}

// ---------------------------------------------------------------------------
// Filters

int32_t CResampleFloat::filter (const float* x, float* y, float factor, double& t, int32_t nx, float g)
{
    // Table position counts in 1/128 of an entry. A ratio of 1 or more steps 32768 (256 entries)
    // per input frame; below 1 the step shrinks, stretching the filter so its cutoff follows the
    // output rate. Example: ratio 0.5 gives 16384.
    tableStep = static_cast<int32_t> (std::min (256.0f, factor * 256.0f) * 128.0f + 0.5f);
    const int32_t count = outputCount (factor, nx);
    const float inv = 1.0f / factor;
    const int64_t leftEnd = static_cast<int64_t> (tableLength) * 128;
    const int64_t rightEnd = leftEnd - 128;
    const int64_t step = tableStep;
    const ptrdiff_t ch = channels;

    for (int32_t k = 0; k < count; ++k)
    {
        // t in fixed point with 15 fractional bits: frame is the input frame at or before t, and
        // the low bits are the fraction.
        const auto p = static_cast<int64_t> (t * 32768.0);
        const int64_t frame = p >> 15;
        float v = 0.0f;

        // Example at ratio 1, t = 10.25: the left wing starts at 8192 (entry 64, a quarter frame)
        // from frame 10, the right wing at 24576 (entry 192) from frame 11.
        int64_t h = ((p & 0x7fff) * step) >> 15;
        for (const float* s = x + frame * ch; h < leftEnd; h += step, s -= ch)
        {
            const int64_t e = h >> 7;
            v += (table[e] + static_cast<float> (h & 127) * (1.0f / 128.0f) * tableDiff[e]) * *s;
        }

        const int64_t fr = (-p) & 0x7fff;
        h = (fr * step) >> 15;
        // With no fraction the right wing would start at offset 0 and count the centre tap twice.
        if (fr == 0)
            h += step;
        for (const float* s = x + (frame + 1) * ch; h < rightEnd; h += step, s += ch)
        {
            const int64_t e = h >> 7;
            v += (table[e] + static_cast<float> (h & 127) * (1.0f / 128.0f) * tableDiff[e]) * *s;
        }

        // y is strided by the channel count, so each call fills one channel of the interleaved
        // output.
        y[k * ch] = v * g;
        t += static_cast<double> (inv);
    }
    return count;
}

int32_t CResampleInt::filter (const int16_t* x, int16_t* y, float factor, double& t, int32_t nx, float g)
{
    tableStep = static_cast<int32_t> (std::min (256.0f, factor * 256.0f) * 128.0f + 0.5f);
    const int32_t count = outputCount (factor, nx);
    const float inv = 1.0f / factor;
    const int64_t leftEnd = static_cast<int64_t> (tableLength) * 128;
    const int64_t rightEnd = leftEnd - 128;
    const int64_t step = tableStep;
    const ptrdiff_t ch = channels;
    const double scale = static_cast<double> (g) / 32767.0;

    for (int32_t k = 0; k < count; ++k)
    {
        const auto p = static_cast<int64_t> (t * 32768.0);
        const int64_t frame = p >> 15;
        int64_t v = 0;

        int64_t h = ((p & 0x7fff) * step) >> 15;
        for (const int16_t* s = x + frame * ch; h < leftEnd; h += step, s -= ch)
        {
            const int64_t e = h >> 7;
            const int64_t coef = table[e] + (((h & 127) * tableDiff[e]) >> 7);
            v += coef * *s;
        }

        const int64_t fr = (-p) & 0x7fff;
        h = (fr * step) >> 15;
        if (fr == 0)
            h += step;
        for (const int16_t* s = x + (frame + 1) * ch; h < rightEnd; h += step, s += ch)
        {
            const int64_t e = h >> 7;
            const int64_t coef = table[e] + (((h & 127) * tableDiff[e]) >> 7);
            v += coef * *s;
        }

        // Table entries carry a factor of 32767, removed here together with the gain; the rounded
        // result is clamped to the 16-bit range.
        const double out = std::nearbyint (static_cast<double> (v) * scale);
        y[k * ch] = static_cast<int16_t> (std::clamp (out, -32768.0, 32767.0));
        t += static_cast<double> (inv);
    }
    return count;
}

// ---------------------------------------------------------------------------
// Factory

int32_t CResampleBase::createInstance (CResampleBase** converter, int32_t quality, int32_t maxFrames,
                                       int32_t channels, int32_t type)
{
    if (converter == nullptr)
        return kInvalidArgument;
    if (quality < kMinQuality || quality > kMaxQuality)
        return kInvalidArgument;
    vtlInitCpuDispatch (-1);
    *converter = nullptr;
    if (type != kTypeFloat && type != kTypeInt)
        return kInvalidArgument;
    if (maxFrames <= 0 || channels <= 0)
        return kInvalidArgument;
    // Sample counts must stay within the 32-bit sizes of the allocation hooks.
    const int64_t samples = static_cast<int64_t> (channels)
                          * ((1000 * (quality + 1) + 1) + static_cast<int64_t> (maxFrames) + 1002 * quality + 1003);
    // The count equals historySize + bufferSize of CResampleCore, checked at 4 bytes per sample.
    if (samples * 4 > INT32_MAX)
        return kOutOfMemory;

    CResampleBase* object = nullptr;
    if (type == kTypeFloat)
    {
        void* mem = vtlMalloc (sizeof (CResampleFloat), 8);
        object = new (mem) CResampleFloat (quality, maxFrames, channels);
    }
    else
    {
        void* mem = vtlMalloc (sizeof (CResampleInt), 8);
        object = new (mem) CResampleInt (quality, maxFrames, channels);
    }

    // A failed init is reported as out of memory, and the partly built object is destroyed.
    if (object->init() != kNoError)
    {
        destroyInstance (&object);
        return kOutOfMemory;
    }
    *converter = object;
    return kNoError;
}

int32_t CResampleBase::destroyInstance (CResampleBase** converter)
{
    if (converter == nullptr || *converter == nullptr)
        return kNoError;
    CResampleBase* object = *converter;
    object->~CResampleBase();
    vtlFree (object);
    *converter = nullptr;
    return kNoError;
}
