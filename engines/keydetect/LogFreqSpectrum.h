#pragma once
// LogFreqSpectrum: one frame of samples to a magnitude spectrum on a
// logarithmic frequency axis (binsPerSemitone bins per equal-tempered
// semitone over `octaves` octaves above lowestFrequency).
//
// Each log-frequency bin is a weighted sum of FFT magnitudes. The weights are
// built once by `configure`: a raised-cosine bump over log frequency (1 at the
// bin's centre, 0 one bin away) integrated on a fine frequency grid against
// the response of each FFT bin (a raised cosine one FFT bin wide either side).
//
// Threads and real-time behaviour: no locking; one thread at a time.
// `configure` allocates (FFT, kernels, buffers) and belongs to
// initialisation; `process` allocates nothing and is real-time safe.

#include "engines/base/Vector.h"

#include <cstdint>

class CvtlfFFT_If;

struct LogFreqSpectrumConfig
{
    float sampleRate = -1.0f;    // Hz; must be set
    float lowestFrequency = 110.0f; // centre of bin 0, Hz
    float octaves = 3.0f;
    int32_t binsPerSemitone = 3;
    int32_t frameSize = 16384;   // samples per frame and FFT length (power of two)
    int32_t fineFactor = 80;     // fine-grid points per FFT bin spacing
};

// The FFT bins that one log-frequency bin draws on, with their weights.
struct LogFreqKernel
{
    int32_t firstBin = 0;
    int32_t count = 0;
    Vector<float> weights;
};

class LogFreqSpectrum
{
public:
    LogFreqSpectrum() = default;
    virtual ~LogFreqSpectrum();

    LogFreqSpectrum (const LogFreqSpectrum&) = delete;
    LogFreqSpectrum& operator= (const LogFreqSpectrum&) = delete;

    // (Re)builds the FFT and the kernels. Returns false, leaving the object
    // unconfigured, for a configuration it cannot serve: a sample rate,
    // lowest frequency or span that is not a positive finite number, fewer
    // than 1 bin per semitone or fine-grid point, no bins at all, or a frame
    // size the FFT refuses (not a power of two of at least 4). Throws
    // std::bad_alloc when memory runs out.
    bool configure (const LogFreqSpectrumConfig& config);

    // One frame of frameSize samples to numBins log-frequency magnitudes.
    // Returns false (writing nothing) when unconfigured or when output holds
    // fewer than numBins values.
    bool process (Vector<float>& output, const float* frame);

    bool isConfigured() const { return fft != nullptr; }
    int32_t getNumBins() const { return numBins; }
    int32_t getFrameSize() const { return frameSize; }
    // Centre frequency of bin n, Hz.
    float getBinFrequency (int32_t n) const;
    const LogFreqKernel& getKernel (int32_t n) const { return kernels[n]; }

private:
    void release();
    void buildKernels();

    int32_t numBins = 0;
    LogFreqKernel* kernels = nullptr;
    CvtlfFFT_If* fft = nullptr;
    Vector<float> spectrum;

    LogFreqSpectrumConfig config;
    int32_t frameSize = 0;
};
