/*
 * `configure` builds a Hamming-shaped window of 2c + 1 taps and sizes the buffers. `apply` calls
 * `computeStatistics`, which runs `movingAverage` on the input (local mean) and on the squared
 * excess (local variance). `apply` then subtracts the mean, clips at the floor and divides by the
 * deviation.
 */
#include "engines/keydetect/SpectralWhitening.h"

#include "engines/base/VectorKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

bool SpectralWhitening::configure (int32_t bins, float widthOctaves, int32_t binsPerSemitone)
{
    numBins = 0;
    if (! (std::isfinite (widthOctaves) && widthOctaves > 0.0f) || binsPerSemitone < 1 || bins < 1)
        return false;
    const float L = widthOctaves * 12.0f * static_cast<float> (binsPerSemitone);
    if (! (L < 1.0e6f))
        return false;
    // Width 0.5 at 3 bins per semitone gives L 18, c 9 and 19 taps, so at least 19 bins are
    // needed.
    const auto c = static_cast<int32_t> (0.5f * L + 0.5f);
    if (bins < 2 * c + 1)
        return false;

    halfWidth = c;
    taps = 2 * c + 1;
    window.allocate (taps);
    constexpr float twoPi = 6.2831855f;
    float sum = 0.0f;
    for (int32_t i = 0; i < taps; ++i)
    {
        // At the outer taps i − c = ±L/2, the cosine is −1 and the weight 0.08.
        window[i] = 0.54f + 0.46f * std::cos (twoPi * static_cast<float> (i - c) / L);
        sum += window[i];
    }
    windowSum = sum;
    localMean.allocate (bins);
    localDeviation.allocate (bins);
    scratch.allocate (bins);
    numBins = bins;
    return true;
}

void SpectralWhitening::movingAverage (float* out, const float* x) const
{
    const int32_t c = halfWidth;
    for (int32_t i = 0; i < numBins; ++i)
    {
        // Taps k with 0 <= i + k - c < numBins.
        const int32_t kFirst = i - c < 0 ? c - i : 0;
        const int32_t kLast = i + c >= numBins ? numBins - 1 - i + c : taps - 1;
        float v = 0.0f;
        VectorKernels.dot (window.data() + kFirst, x + i + kFirst - c, &v, kLast - kFirst + 1);
        out[i] = v;
    }
    VectorKernels.mulScalar (out, 1.0f / windowSum, numBins);
}

void SpectralWhitening::computeStatistics (const float* x)
{
    float* mean = localMean.data();
    float* dev = localDeviation.data();
    float* sq = scratch.data();

    movingAverage (mean, x);

    std::copy (x, x + numBins, sq);
    VectorKernels.sub (sq, mean, numBins);
    VectorKernels.mul (sq, sq, numBins);

    movingAverage (dev, sq);
    // Values below FLT_MIN (negative rounding residue included) become 0 before the square root.
    // Afterwards the deviation is raised to at least FLT_MIN, so the division in `apply` never
    // divides by 0.
    VectorKernels.thresholdLT (dev, FLT_MIN, 0.0f, numBins);
    VectorKernels.sqrt (dev, numBins);
    VectorKernels.thresholdLT (dev, FLT_MIN, FLT_MIN, numBins);

    const int32_t c = halfWidth;
    // The c lowest bins take the values of bin c, and the c highest take those of bin numBins − c.
    for (int32_t i = 0; i < c; ++i)
    {
        mean[i] = mean[c];
        dev[i] = dev[c];
        mean[numBins - 1 - i] = mean[numBins - c];
        dev[numBins - 1 - i] = dev[numBins - c];
    }
}

bool SpectralWhitening::apply (Vector<float>& output, const Vector<float>& input, float floor, bool subtractDeviation)
{
    if (numBins == 0 || input.size() < numBins || output.size() < numBins)
        return false;

    computeStatistics (input.data());

    float* out = output.data();
    // When output and input share storage the copy is skipped and the work happens in place.
    if (out != input.data())
        std::copy (input.data(), input.data() + numBins, out);
    VectorKernels.sub (out, localMean.data(), numBins);
    if (subtractDeviation)
        VectorKernels.sub (out, localDeviation.data(), numBins);
    // Excesses below the floor become 0; `PitchExtraction` passes 1e-4.
    VectorKernels.thresholdLT (out, floor, 0.0f, numBins);
    VectorKernels.div (out, localDeviation.data(), numBins);
    return true;
}
