#pragma once
// PitchExtraction: one analysis frame (4096 samples at 11025 Hz) to one pitch
// vector of 256 bins, three per semitone from G sharp 0 (25.96 Hz) to A7
// (3520 Hz): log-frequency spectrum, spectral whitening, iterative harmonic
// subtraction (salience plus what it left), then a Hann-shaped weighting
// over the pitch range.
//
// Threads and real-time behaviour: the constructor allocates; `process`
// allocates nothing and is real-time safe. One thread at a time.

#include "engines/base/Vector.h"
#include "engines/keydetect/IterativeHSS.h"
#include "engines/keydetect/LogFreqSpectrum.h"
#include "engines/keydetect/SpectralWhitening.h"

#include <cstdint>

class PitchExtraction
{
public:
    static constexpr float kSampleRate = 11025.0f;
    static constexpr int32_t kFrameSize = 4096;
    static constexpr int32_t kNumBins = 256;
    static constexpr int32_t kBinsPerSemitone = 3;

    // 440 · 2^(−49/12), in single precision.
    static float lowestFrequency();

    // Throws std::bad_alloc when memory runs out.
    PitchExtraction();
    virtual ~PitchExtraction() = default;

    float getSampleRate() const { return sampleRate; }
    int32_t getFrameSize() const { return frameSize; }
    int32_t getNumBins() const { return kNumBins; }
    int32_t getBinsPerSemitone() const { return binsPerSemitone; }
    float getLowestFrequency() const { return binFrequencies[0]; }
    // Copies as many bin frequencies as target holds.
    void copyBinFrequencies (Vector<float>& target) const;

    // frame: frameSize samples; pitch: receives up to 256 values. Returns
    // false (writing nothing) for a shorter frame.
    bool process (const Vector<float>& frame, Vector<float>& pitch);

private:
    float sampleRate = kSampleRate;
    int32_t frameSize = kFrameSize;
    LogFreqSpectrum spectrum;
    Vector<float> logSpectrum;
    int32_t binsPerSemitone = kBinsPerSemitone;
    SpectralWhitening whitening;
    IterativeHSS harmonics;
    Vector<float> binFrequencies;
    Vector<float> salience;
    Vector<float> residual;
    Vector<float> window;
};
