/*
 * Fills analysis-window coefficients for the eight window types, checks the arguments of engine
 * creation, and routes engine allocation through vtlMalloc with 16-byte alignment. The instance
 * computeWindow writes into the engine's window buffer of frameSize floats, so init must allocate
 * that buffer first.
 */
#include "engines/fft/CvtlfFFT_If.h"

#include "engines/base/VtlAlloc.h"

#include <cmath>

namespace
{
    constexpr float kPi = 3.1415927f;
    constexpr float kTwoPi = 6.2831855f;

    bool isPowerOfTwo (int32_t v)
    {
        return v > 0 && (v & (v - 1)) == 0;
    }

    void triangle (float* w, int32_t n, bool squared)
    {
        if (n < 2)
            return;

        const float a = (float) (n - 1) * 0.5f;
        for (int32_t i = 0; i < n / 2; ++i)
        {
            // v reduces to i / a, rising linearly from 0 at the ends; for n = 5, a = 2 gives 0,
            // 0.5 and the middle 1, or 0, 0.25, 1 when squared. Nothing is written for n below 2.
            float v = 1.0f - (a - (float) i) / a;
            if (squared)
                v *= v;
            w[i] = v;
            w[n - 1 - i] = v;
        }

        if ((n & 1) != 0)
            w[n / 2] = 1.0f;
    }
}

bool CvtlfFFT_If::computeWindow (float* w, int32_t n, int32_t type)
{
    if (type < kRectangular || type > kZeros)
        return false;
    if (w == nullptr || n <= 0)
        return true;

    const float np1 = (float) (n + 1);
    const float nm1 = (float) (n - 1);

    switch (type)
    {
        case kRectangular:
            for (int32_t i = 0; i < n; ++i)
                w[i] = 1.0f;
            break;
        // Sine and Hann start at i + 1 and divide by n + 1, so neither end reaches zero: Hann for
        // n = 3 gives 0.5, 1, 0.5.
        case kSine:
            for (int32_t i = 0; i < n; ++i)
                w[i] = std::sin ((float) (i + 1) * kPi / np1);
            break;
        case kHann:
            for (int32_t i = 0; i < n; ++i)
                w[i] = (1.0f - std::cos ((float) (i + 1) * kTwoPi / np1)) * 0.5f;
            break;
        // Hamming and Blackman divide by n - 1, so the first and last coefficients are the
        // window's end values: 0.08 for Hamming, about 0 for Blackman.
        case kHamming:
            for (int32_t i = 0; i < n; ++i)
                w[i] = 0.54f - 0.46f * std::cos ((float) i * kTwoPi / nm1);
            break;
        case kBlackman:
            for (int32_t i = 0; i < n; ++i)
                w[i] = 0.42f - 0.5f * std::cos ((float) i * kTwoPi / nm1)
                     + 0.08f * std::cos ((float) (2 * i) * kTwoPi / nm1);
            break;
        case kTriangle:
            triangle (w, n, false);
            break;
        case kSquaredTriangle:
            triangle (w, n, true);
            break;
        case kZeros:
        default:
            for (int32_t i = 0; i < n; ++i)
                w[i] = 0.0f;
            break;
    }
    return true;
}

void CvtlfFFT_If::computeWindow (int32_t type)
{
    computeWindow (window, frameSize, type);
}

bool CvtlfFFT_If::validArguments (int32_t frameSize_, int32_t zeroPadFactor_, int32_t windowType)
{
    // A power of two that is also a multiple of 4 is at least 4, which gives frameSize its
    // minimum.
    if (zeroPadFactor_ <= 0 || frameSize_ <= 0 || (frameSize_ % 4) != 0)
        return false;
    if (! isPowerOfTwo (zeroPadFactor_) || ! isPowerOfTwo (frameSize_))
        return false;
    // Keep N * sizeof (float) and the tables within a signed 32-bit size.
    if ((int64_t) frameSize_ * zeroPadFactor_ > (int64_t (1) << 27))
        return false;
    return windowType >= kRectangular && windowType <= kZeros;
}

void* CvtlfFFT_If::operator new (std::size_t size)
{
    return vtlMalloc ((int32_t) size, 16);
}

void CvtlfFFT_If::operator delete (void* p) noexcept
{
    vtlDelete (p);
}
