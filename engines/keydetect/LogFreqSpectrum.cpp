/*
 * Converts one frame of samples into log-frequency magnitudes. `configure` checks the settings,
 * creates the FFT, allocates one kernel per bin and fills their weights through `buildKernels`.
 * `process` runs the FFT, turns the first N/2 complex values into scaled magnitudes in place in
 * `spectrum`, and then takes one dot product per kernel. `release` undoes what `configure` built;
 * both `configure` and the destructor call it first, so reconfiguring or failing midway leaves the
 * object unconfigured. Kernels live in raw memory built with placement new, so `release` runs
 * exactly numBins destructors before freeing it.
 */
#include "engines/keydetect/LogFreqSpectrum.h"

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"
#include "engines/fft/CvtlfFFT_If.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr float kLn2 = 0.6931472f;
constexpr float kPi = 3.1415927f;

float log2f_ (float x)
{
    return std::log (x) / kLn2;
}

bool positiveFinite (float x)
{
    return std::isfinite (x) && x > 0.0f;
}
} // namespace

LogFreqSpectrum::~LogFreqSpectrum()
{
    release();
}

// Works on a half-built or empty object, because each part is freed only when present; the reset
// fields make `isConfigured` report false afterwards.
void LogFreqSpectrum::release()
{
    if (kernels != nullptr)
    {
        for (int32_t n = 0; n < numBins; ++n)
            kernels[n].~LogFreqKernel();
        vtlFree (kernels);
        kernels = nullptr;
    }
    if (fft != nullptr)
        VectorKernels.destroyFft (&fft);
    fft = nullptr;
    spectrum.release();
    numBins = 0;
    frameSize = 0;
}

float LogFreqSpectrum::getBinFrequency (int32_t n) const
{
    const float s = 12.0f * static_cast<float> (config.binsPerSemitone);
    // With 3 bins per semitone s is 36, so bin 36 lies one octave up: 110 Hz at bin 0 gives 220 Hz
    // at bin 36.
    return config.lowestFrequency * std::pow (2.0f, static_cast<float> (n) / s);
}

bool LogFreqSpectrum::configure (const LogFreqSpectrumConfig& c)
{
    release();

    if (! positiveFinite (c.sampleRate) || ! positiveFinite (c.lowestFrequency) || ! positiveFinite (c.octaves)
        || c.binsPerSemitone < 1 || c.fineFactor < 1 || c.frameSize < 4)
        return false;
    // Adding 0.5 before truncation rounds to the nearest count: 7.111111 octaves at 3 bins per
    // semitone give 255.99999 + 0.5, which becomes 256 bins. The negated test also rejects an
    // infinite product.
    const float bins = c.octaves * 12.0f * static_cast<float> (c.binsPerSemitone) + 0.5f;
    if (! (bins >= 1.0f && bins < 1.0e6f))
        return false;
    // The fine grid has fineFactor points per FFT bin over the whole frame.
    if (static_cast<int64_t> (c.fineFactor) * c.frameSize > INT32_MAX / 2)
        return false;

    CvtlfFFT_If* created = nullptr;
    if (VectorKernels.createFft (&created, c.frameSize, 1, 2) != 0 || created == nullptr)
        return false;
    // `fft` is stored before anything else is allocated, so the `release` in the catch block also
    // destroys the FFT.
    fft = created;
    config = c;
    frameSize = c.frameSize;

    try
    {
        const auto count = static_cast<int32_t> (bins);
        kernels = static_cast<LogFreqKernel*> (vtlMalloc (static_cast<int32_t> (sizeof (LogFreqKernel)) * count, 8));
        for (int32_t n = 0; n < count; ++n)
            new (kernels + n) LogFreqKernel();
        // numBins is set only after every kernel is constructed, so `release` destroys only
        // kernels that exist.
        numBins = count;
        spectrum.allocate (frameSize);
        buildKernels();
    }
    catch (...)
    {
        // On bad_alloc the partly built state is freed and the exception passes on, which leaves
        // the object unconfigured.
        release();
        throw;
    }
    return true;
}

void LogFreqSpectrum::buildKernels()
{
    const int32_t P = config.fineFactor;
    const int32_t N = frameSize;
    const float fs = config.sampleRate;
    const float S = 12.0f * static_cast<float> (config.binsPerSemitone);
    // Fine point i stands for i·fs/(P·N) Hz. With P 80, N 4096 and fs 11025 that is about 29.7
    // fine points per Hz.
    const float finePerHz = static_cast<float> (P) * static_cast<float> (N) / fs;
    // Magnitudes exist for FFT bins 0 … N/2 − 1 (the Nyquist value is dropped).
    const int32_t usableBins = N / 2;

    // How FFT bin k responds on the fine grid: h[i] belongs to fine point
    // (k − 1)·P + 1 + i.
    Vector<float> h (2 * P - 1);
    // The raised cosine is 1 at i = P − 1, which is fine point k·P (bin k's own frequency). It is
    // 0 at offsets ±P, the centres of the neighbouring bins.
    for (int32_t i = 0; i < 2 * P - 1; ++i)
        h[i] = 0.5f + 0.5f * std::cos (2.0f * kPi * static_cast<float> (i + 1 - P) / static_cast<float> (2 * P));

    // At one log bin below or above the centre the log-frequency bump reaches 0, so only fine
    // points between these ratios can carry weight.
    const float down = std::pow (2.0f, -1.0f / S);
    const float up = std::pow (2.0f, 1.0f / S);
    Vector<float> g;

    for (int32_t n = 0; n < numBins; ++n)
    {
        LogFreqKernel& kernel = kernels[n];
        const float fc = getBinFrequency (n);
        const float lo = std::ceil (fc * down * finePerHz);
        const float hi = std::floor (fc * up * finePerHz);
        // Fine points from 1 (0 Hz has no log frequency) up to the last FFT
        // bin with a magnitude.
        const auto fineLo = static_cast<int32_t> (std::max (1.0f, std::min (lo, static_cast<float> (usableBins * P))));
        const auto fineHi = static_cast<int32_t> (std::min (hi, static_cast<float> ((usableBins - 1) * P)));
        // A bump that lies entirely above the usable FFT range, or between two fine points, leaves
        // count at 0, and `process` then always outputs 0 for that bin.
        if (fineHi < fineLo)
            continue;

        // These are the FFT bins whose response overlaps fine points fineLo … fineHi. With P 80,
        // fineLo 1000 gives bin 12, whose response reaches fine point 1039. fineHi 1200 gives bin
        // 15, whose response starts at 1121.
        const int32_t firstBin = fineLo / P;
        const int32_t lastBin = std::min ((fineHi + P - 1) / P, usableBins - 1);
        const int32_t count = lastBin - firstBin + 1;
        if (count <= 0)
            continue;
        kernel.firstBin = firstBin;
        kernel.count = count;
        kernel.weights.allocate (count);

        const int32_t K = fineHi - fineLo + 1;
        g.allocate (K);
        const float log2fc = log2f_ (fc);
        for (int32_t i = 0; i < K; ++i)
        {
            const float f = static_cast<float> (fineLo + i) * fs / (static_cast<float> (P) * static_cast<float> (N));
            // The bump over log frequency is 1 at fc and 0 one bin away. It is divided by f·ln
            // 2/S, the Hz spanned per log bin at f.
            g[i] = (0.5f + 0.5f * std::cos (kPi * S * (log2f_ (f) - log2fc))) / (f * kLn2 / S);
        }

        for (int32_t j = 0; j < count; ++j)
        {
            const int32_t k = firstBin + j;
            const int32_t respStart = (k - 1) * P + 1;
            const int32_t start = std::max (fineLo, respStart);
            // The overlap of bin k's response (fine points (k−1)·P + 1 up to, but not including,
            // (k+1)·P) with g's range; the weight is 0 when they do not overlap.
            const int32_t end = std::min ((k + 1) * P, fineLo + K);
            float w = 0.0f;
            if (end > start)
                VectorKernels.dot (h.data() + (start - respStart), g.data() + (start - fineLo), &w, end - start);
            kernel.weights[j] = w;
        }
    }
}

bool LogFreqSpectrum::process (Vector<float>& output, const float* frame)
{
    // Nothing is written on refusal.
    if (fft == nullptr || frame == nullptr || output.size() < numBins)
        return false;

    fft->forward (spectrum.data(), frame);
    const int32_t half = frameSize / 2;
    // The magnitudes of the first half of the complex output overwrite the start of the same
    // buffer. The 2/N scale makes a sine of amplitude A that falls exactly on a bin read about A.
    VectorKernels.magnitude (spectrum.data(), reinterpret_cast<const VtlComplex*> (spectrum.data()), half);
    VectorKernels.mulScalar (spectrum.data(), 2.0f / static_cast<float> (frameSize), half);

    for (int32_t n = 0; n < numBins; ++n)
    {
        const LogFreqKernel& kernel = kernels[n];
        float v = 0.0f;
        if (kernel.count > 0)
            VectorKernels.dot (kernel.weights.data(), spectrum.data() + kernel.firstBin, &v, kernel.count);
        output[n] = v;
    }
    return true;
}
