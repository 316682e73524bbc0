/*
 * Estimates an upper spectral envelope by iterated cepstral smoothing and applies it to analysis
 * frames. init sizes the work vectors, creates the FFT and sets the lifter through
 * setCutoffFrequency. estimate mirrors the log magnitude into an even sequence, lifters it in the
 * cepstral domain and raises the log spectrum to the smoothed curve, round after round.
 * correctFrame combines the channels, runs estimate, floors the result against the magnitude,
 * stores its reciprocal and warps it around the bin from splitBin, which depends on the order set
 * with the lifter.
 */
#include "engines/pitch/SpectralEnvelopeEstimation.h"

#include "engines/base/CpuDispatch.h"
#include "engines/base/VectorKernels.h"
#include "engines/fft/CvtlfFFT_If.h"
#include "engines/pitch/AnalysisFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    float usableFactor (float f)
    {
        // Zero, negative, infinite and NaN factors all become 1, which warp treats as no change.
        return (std::isfinite (f) && f > 0.0f) ? f : 1.0f;
    }

    // trunc (k / factor), with sources past the last bin reading the last.
    int32_t sourceBin (int32_t k, float factor, int32_t bins)
    {
        const float src = (float) k / factor;
        // The negated comparison also sends NaN and infinite sources to the last bin; e.g. k = 10
        // with factor 2 reads bin 5.
        if (! (src < (float) (bins - 1)))
            return bins - 1;
        return src > 0.0f ? (int32_t) src : 0;
    }
}

SpectralEnvelopeEstimation::SpectralEnvelopeEstimation()
{
    vtlInitCpuDispatch (-1);
}

SpectralEnvelopeEstimation::~SpectralEnvelopeEstimation()
{
    release();
}

void SpectralEnvelopeEstimation::release()
{
    if (fft != nullptr)
        VectorKernels.destroyFft (&fft);
    fft = nullptr;
    // With frameSize 0 setCutoffFrequency does nothing, and with order 0 splitBin returns 0, until
    // init succeeds again.
    frameSize = 0;
    order = 0;
}

void SpectralEnvelopeEstimation::init (int32_t frameSize_, float sampleRate_)
{
    release();
    sampleRate = sampleRate_;
    threshold = 1.0f;

    // The power-of-two test clears the lowest set bit: 1024 passes, 1000 fails. Returning leaves
    // fft null, so estimate and correctFrame do nothing.
    if (frameSize_ < 4 || (frameSize_ & (frameSize_ - 1)) != 0)
        return;

    const int32_t half = frameSize_ / 2 + 1;
    transform.allocate (frameSize_);
    logSpectrum.allocate (frameSize_);
    smoothed.allocate (frameSize_);
    combined.allocate (half);
    cepstrum.resize (half);
    lifter.resize (half);
    scratch.resize (half);

    CvtlfFFT_If* created = nullptr;
    if (VectorKernels.createFft (&created, frameSize_, 1, CvtlfFFT_If::kRectangular) != kVtlNoError)
        return;
    fft = created;
    frameSize = frameSize_;

    setCutoffFrequency (350.0f);
}

void SpectralEnvelopeEstimation::setCutoffFrequency (float fc)
{
    if (frameSize == 0)
        return;

    const int32_t half = frameSize / 2;
    const float ratio = sampleRate / fc;
    int32_t m = half;
    // Example: 44100 Hz and fc 350 give ratio 126, so with N = 4096 (half 2048) M = 126; fc 0
    // gives an infinite ratio and keeps M = N/2.
    if (fc > 0.0f && std::isfinite (ratio) && ratio < (float) half)
        m = ratio > 1.0f ? (int32_t) ratio : 1;
    order = m;

    // Zeroing first gives every coefficient from M upward weight 0; the weights fall from 1 at k =
    // 0 towards 0 at k = M - 1.
    lifter.zero();
    const float denominator = (float) (2 * m - 1);
    for (int32_t k = 0; k < m; ++k)
    {
        const float c = std::cos ((float) k * 3.1415927f / denominator);
        lifter.at (k).re = c * c;
    }
}

int32_t SpectralEnvelopeEstimation::estimate (const Vector<float>& magnitude, Vector<float>& envelope)
{
    if (fft == nullptr)
        return 0;

    const int32_t n = frameSize;
    const int32_t half = n / 2;
    float* a = logSpectrum.data();
    float* v = smoothed.data();
    float* t = transform.data();

    const int32_t available = std::min (half, magnitude.size());
    for (int32_t k = 0; k < half; ++k)
    {
        // Clamping to the floor below and the largest float above keeps the logarithm finite.
        float m = k < available ? magnitude[k] : kMagnitudeFloor;
        if (! (m >= kMagnitudeFloor))
            m = kMagnitudeFloor; // also NaN
        a[k] = std::min (m, 3.4028235e38f);
    }
    VectorKernels.lnFloor (a, kMagnitudeFloor, kMagnitudeFloor, half);
    // Mirroring makes a[n-k] = a[k], an even sequence whose transform is the real cepstrum; the
    // Nyquist entry, which magnitude does not supply, copies its neighbour.
    for (int32_t k = 1; k < half; ++k)
        a[n - k] = a[k];
    a[half] = a[half - 1];

    cepstrum.zero();

    int32_t rounds = 0;
    while (rounds < kMaxIterations)
    {
        ++rounds;

        fft->forward (t, a);
        scratch.fromPacked (t);

        // Update C += L (T - C): coefficients with weight 0 keep their previous value, which
        // starts at zero, so only the first M cepstral terms enter the smooth curve.
        scratch.sub (cepstrum);
        scratch.mul (lifter);
        scratch.add (cepstrum);
        cepstrum.copyFrom (scratch);

        scratch.toPacked (t);
        fft->inverse (v, t);
        VectorKernels.mulScalar (v, 1.0f / (float) n, n);

        // A becomes max (A, V), keeping peaks and filling valleys before the next round smooths
        // the raised curve.
        VectorKernels.maxEvery (a, v, n);

        std::memcpy (t, a, sizeof (float) * (size_t) n);
        VectorKernels.sub (t, v, n);
        float largest = 0.0f;
        int largestIndex = 0;
        VectorKernels.maxIndex (t, &largest, &largestIndex, n);
        // t holds A - V; the rounds stop once no bin lies more than threshold above the smooth
        // curve. The loop runs at least once, so an initialised estimator returns 1 or more.
        if (largest <= threshold)
            break;
    }

    const int32_t outCount = std::min (n, envelope.size());
    if (outCount > 0)
    {
        std::memcpy (envelope.data(), v, sizeof (float) * (size_t) outCount);
        VectorKernels.exp (envelope.data(), outCount);
    }
    return rounds;
}

int32_t SpectralEnvelopeEstimation::splitBin (float globalShiftRatio, int32_t bins) const
{
    if (order <= 0 || bins <= 0)
        return 0;
    // Example: N = 4096 and M = 126 give 2048 div 126 = 16, and a ratio of 1.5 puts the split at
    // bin 24; a NaN ratio counts as 1.
    const float split = (float) ((frameSize / 2) / order) * usableFactor (globalShiftRatio);
    if (! (split < (float) bins))
        return bins;
    return split > 0.0f ? (int32_t) split : 0;
}

void SpectralEnvelopeEstimation::warp (float* env, int32_t bins, int32_t split, float lowFactor, float highFactor)
{
    if (env == nullptr || bins <= 0)
        return;
    split = std::clamp<int32_t> (split, 0, bins);
    lowFactor = usableFactor (lowFactor);
    highFactor = usableFactor (highFactor);

    // Each loop walks away from its sources: a factor below 1 reads bins at or above k and walks
    // up, one above 1 reads bins at or below k and walks down, so sources within the walked range
    // are read before being overwritten.
    if (lowFactor < 1.0f)
        for (int32_t k = 0; k < split; ++k)
            env[k] = env[sourceBin (k, lowFactor, bins)];
    else if (lowFactor > 1.0f)
        for (int32_t k = split - 1; k >= 0; --k)
            env[k] = env[sourceBin (k, lowFactor, bins)];

    if (highFactor < 1.0f)
        for (int32_t k = split; k < bins; ++k)
            env[k] = env[sourceBin (k, highFactor, bins)];
    else if (highFactor > 1.0f)
        for (int32_t k = bins - 1; k >= split; --k)
            env[k] = env[sourceBin (k, highFactor, bins)];
}

void SpectralEnvelopeEstimation::correctFrame (AnalysisFrame& frame, bool preservation, float globalShiftRatio,
                                               float shiftFactor)
{
    // Cleared first so every early return leaves the frame marked invalid.
    frame.envelopeValid = false;
    if (! preservation || fft == nullptr)
        return;

    const int32_t bins = std::min ({ frame.envelope.size(), frame.inverseEnvelope.size(), frameSize / 2 + 1 });
    const int32_t split = splitBin (globalShiftRatio, bins);

    // The envelope flattens every channel, so it is taken over all of them:
    // estimated from the mid channel alone, a loud side channel over a
    // near-silent mid would be divided by almost nothing. Every channel's
    // magnitude then lies within e^threshold of the envelope (enforced where
    // the estimate stopped early), so the flattened spectra stay bounded and
    // the output cannot rise much above the input's own envelope.
    const Vector<float>* magnitude = &frame.magnitude;
    const int32_t channels = frame.getChannels();
    if (channels > 1 && combined.size() >= bins)
    {
        for (int32_t k = 0; k < bins; ++k)
        {
            float sum = 0.0f;
            for (int32_t c = 0; c < channels; ++c)
            {
                const ComplexVector& x = frame.spectrum (c);
                const float re = x.re()[2 * k], im = x.im()[2 * k];
                sum += re * re + im * im;
            }
            // Root of the power summed over all channels at this bin.
            combined[k] = std::sqrt (sum);
        }
        magnitude = &combined;
    }

    estimate (*magnitude, frame.envelope);

    // With threshold 1 the floor is about 0.368 times the magnitude; a non-finite magnitude leaves
    // the estimate unchanged.
    const float reach = std::exp (-threshold);
    for (int32_t k = 0; k < bins; ++k)
    {
        const float m = k < magnitude->size() ? (*magnitude)[k] : 0.0f;
        if (std::isfinite (m))
            frame.envelope[k] = std::max (frame.envelope[k], reach * m);
        // The reciprocal is taken before warping, so inverseEnvelope follows the unwarped
        // envelope.
        frame.inverseEnvelope[k] = 1.0f / frame.envelope[k];
    }

    warp (frame.envelope.data(), bins, split, globalShiftRatio, shiftFactor);
    frame.envelopeValid = true;
}
