/*
 * Chains the per-frame stages. The constructor configures a 256-bin log spectrum, the whitening,
 * the harmonic subtraction and a weighting window over the pitch range, allocating all buffers
 * once. `process` then runs these stages in that order on the member buffers and copies the
 * weighted result out.
 */
#include "engines/keydetect/PitchExtraction.h"

#include "engines/base/VectorKernels.h"

#include <cmath>
#include <new>

namespace
{
float inverseSquare (int k)
{
    const auto h = static_cast<float> (k + 1);
    return 1.0f / (h * h);
}

float oneMinusInverseSquare (int k)
{
    const auto h = static_cast<float> (k + 1);
    return 1.0f - 1.0f / (h * h);
}
} // namespace

float PitchExtraction::lowestFrequency()
{
    // 2^(−49/12)·440 is about 25.96 Hz.
    return std::pow (2.0f, -4.0833335f) * 440.0f;
}

PitchExtraction::PitchExtraction()
{
    const float fmin = lowestFrequency();

    LogFreqSpectrumConfig config;
    config.sampleRate = sampleRate;
    config.lowestFrequency = fmin;
    // 7.111111 octaves × 36 bins round to 256 in `configure`, which the check below requires.
    config.octaves = 7.111111f;
    config.binsPerSemitone = binsPerSemitone;
    config.frameSize = frameSize;
    if (! spectrum.configure (config) || spectrum.getNumBins() != kNumBins)
        throw std::bad_alloc(); // the fixed configuration only fails when memory runs out
    logSpectrum.allocate (kNumBins);

    whitening.configure (kNumBins, 0.5f, binsPerSemitone);

    HarmonicSubtractionConfig hss (fmin, binsPerSemitone, kNumBins);
    hss.maxIterations = 30;
    hss.harmonicWeight = &inverseSquare;
    hss.subtractionFactor = &oneMinusInverseSquare;
    harmonics.configure (hss);

    binFrequencies.allocate (kNumBins);
    for (int32_t i = 0; i < kNumBins; ++i)
        binFrequencies[i] = fmin * std::pow (2.0f, static_cast<float> (i) / 36.0f);

    salience.allocate (kNumBins);
    residual.allocate (kNumBins);
    window.allocate (kNumBins);
    constexpr float twoPi = 6.2831855f;
    for (int32_t i = 0; i < kNumBins; ++i)
        window[i] = 0.5f * (1.0f - std::cos (twoPi * static_cast<float> (i + 1) / 257.0f));
}

void PitchExtraction::copyBinFrequencies (Vector<float>& target) const
{
    target.copyFrom (binFrequencies);
}

bool PitchExtraction::process (const Vector<float>& frame, Vector<float>& pitch)
{
    if (frame.size() < frameSize)
        return false;

    spectrum.process (logSpectrum, frame.data());

    float sum = 0.0f;
    for (float v : logSpectrum)
        sum += v;
    // Log magnitudes are not negative, so a sum of 0 means a silent spectrum, which skips
    // whitening and passes on unchanged.
    if (sum > 0.0f)
        whitening.apply (logSpectrum, logSpectrum, 1e-4f, false);

    harmonics.process (logSpectrum);
    harmonics.getOutput (salience);
    harmonics.getResidual (residual);

    // The pitch vector is (salience + residual) × window.
    VectorKernels.add (salience.data(), residual.data(), kNumBins);
    VectorKernels.mul (salience.data(), window.data(), kNumBins);
    pitch.copyFrom (salience);
    return true;
}
