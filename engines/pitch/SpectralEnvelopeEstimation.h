#pragma once

#include "engines/base/ComplexVector.h"
#include "engines/base/Vector.h"

#include <cstdint>

class AnalysisFrame;
class CvtlfFFT_If;

// Spectral envelope of a magnitude spectrum by iterated cepstral smoothing:
// the log spectrum is lowpass-liftered, raised to the maximum of itself and
// the smoothed curve, and smoothed again until no point lies more than the
// threshold (1.0 in natural-log units) above the smooth curve. The result is
// an upper envelope; `correctFrame` stores it, its reciprocal and its warped
// form in an analysis frame.
//
// Threads: no lock. `init` allocates (engine initialisation, std::bad_alloc);
// setCutoffFrequency, estimate and correctFrame allocate nothing and run on
// the audio thread. estimate ends after at most kMaxIterations rounds on any
// input (NaN and infinities included); spiky spectra over a deep noise floor
// converge in up to about 140 rounds (one forward and one inverse transform
// each), ordinary ones in a few.
class SpectralEnvelopeEstimation
{
public:
    static constexpr int32_t kMaxIterations = 200;
    static constexpr float kMagnitudeFloor = 1e-24f;

    SpectralEnvelopeEstimation();
    virtual ~SpectralEnvelopeEstimation();

    SpectralEnvelopeEstimation (const SpectralEnvelopeEstimation&) = delete;
    SpectralEnvelopeEstimation& operator= (const SpectralEnvelopeEstimation&) = delete;

    // frameSize: a power of two of at least 4 (anything else leaves the
    // estimator unusable: estimate then writes nothing). Sets the cutoff to
    // 350 Hz.
    void init (int32_t frameSize, float sampleRate);

    // Order M = trunc (sampleRate / fc), held between 1 and N/2 (a cutoff
    // that is not positive or not a number gives N/2); the lifter keeps
    // cepstral coefficients 0 .. M-1 with weights cos (k pi / (2M - 1))^2.
    void setCutoffFrequency (float fc);

    // Writes exp (smoothed log magnitude) into the first min (size of
    // envelope, N) entries of envelope. magnitude holds N/2 entries (missing
    // entries count as the floor); magnitudes below 1e-24, and NaN, count as
    // 1e-24. Returns the rounds taken (0 when not initialised).
    int32_t estimate (const Vector<float>& magnitude, Vector<float>& envelope);

    // The envelope step of a frame's analysis: envelopeValid = false; if
    // preservation is on, estimates the envelope of the frame's magnitude
    // over all its channels (frame.magnitude for one channel), never less
    // than e^-threshold times that magnitude at any bin, stores
    // its reciprocal in frame.inverseEnvelope, warps frame.envelope below
    // the split bin by globalShiftRatio and above it by shiftFactor, and
    // sets envelopeValid. A factor that is not a positive finite number
    // counts as 1 (no warping).
    void correctFrame (AnalysisFrame& frame, bool preservation, float globalShiftRatio, float shiftFactor);

    // split = trunc (((N/2) div M) * globalShiftRatio), held within 0 .. bins.
    int32_t splitBin (float globalShiftRatio, int32_t bins) const;

    // Warps env in place: bins below split by lowFactor, the others by
    // highFactor. Factor > 1 moves features up (bin k reads bin k / factor,
    // walking down), < 1 moves them down (walking up); sources beyond the
    // last bin read the last bin. split is held within 0 .. bins.
    static void warp (float* env, int32_t bins, int32_t split, float lowFactor, float highFactor);

    int32_t getOrder() const { return order; }
    int32_t getFrameSize() const { return frameSize; }
    float getThreshold() const { return threshold; }

private:
    void release();

    int32_t frameSize = 0;
    int32_t order = 0;
    float threshold = 1.0f;
    float sampleRate = 44100.0f;

    Vector<float> transform; // N floats: FFT input / output
    Vector<float> logSpectrum; // A
    Vector<float> smoothed;    // V
    Vector<float> combined;    // N/2 + 1: magnitude over all channels of a frame
    ComplexVector cepstrum;    // C
    ComplexVector lifter;      // L (real parts)
    ComplexVector scratch;     // T
    CvtlfFFT_If* fft = nullptr;
};
