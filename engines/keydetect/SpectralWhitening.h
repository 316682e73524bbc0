#pragma once
// SpectralWhitening: flattens a log-frequency spectrum so that peaks stand
// out against their surroundings whatever the overall tilt. Each bin becomes
// its excess over a local mean, clipped at a floor, divided by the local
// standard deviation; mean and deviation are moving averages weighted by a
// Hamming-shaped window of widthOctaves.
//
// Threads and real-time behaviour: no locking; one thread at a time.
// `configure` allocates; `apply` allocates nothing and is real-time safe.

#include "engines/base/Vector.h"

#include <cstdint>

class SpectralWhitening
{
public:
    SpectralWhitening() = default;
    virtual ~SpectralWhitening() = default;

    // Builds the window and sizes the buffers. Returns false (unconfigured)
    // when the width is not a positive finite number, binsPerSemitone is
    // below 1, or numBins is below the window length 2c + 1.
    bool configure (int32_t numBins, float widthOctaves, int32_t binsPerSemitone);

    // Whitens input into output (they may be the same vector). Does nothing
    // and returns false when unconfigured or when a vector is shorter than
    // numBins.
    bool apply (Vector<float>& output, const Vector<float>& input, float floor, bool subtractDeviation);

    int32_t getNumBins() const { return numBins; }
    int32_t getHalfWidth() const { return halfWidth; }
    float getWindowSum() const { return windowSum; }
    const Vector<float>& getWindow() const { return window; }
    const Vector<float>& getLocalMean() const { return localMean; }
    const Vector<float>& getLocalDeviation() const { return localDeviation; }

private:
    void movingAverage (float* out, const float* x) const;
    void computeStatistics (const float* x);

    int32_t numBins = 0;
    Vector<float> window;
    int32_t halfWidth = 0;
    int32_t taps = 0;
    float windowSum = 0.0f;
    Vector<float> localMean;
    Vector<float> localDeviation;
    Vector<float> scratch;
};
