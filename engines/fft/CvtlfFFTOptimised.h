#pragma once

#include "engines/fft/CvtlfFFT_If.h"

// Real FFT of the optimised processor levels. The transform itself is FFTW3
// in single precision (it picks its own SIMD code at run time); each level has
// its own class so that destroyFft can refuse an object of another level.
// Output layout and scaling are those of the generic level: the FFTW result
// is repacked into the packed spectrum, and the inverse is unnormalised.
//
// Threads: see CvtlfFFT_If. Plan creation and destruction (allocSpec /
// freeSpec) go through FFTW's planner, which is not re-entrant: they are
// serialised by a process-wide mutex. They are called only from createFft and
// destroyFft, never on the audio thread. forward / inverse only execute the
// plans on the object's own buffers: no lock, no allocation.
class CvtlfFFTOptimised : public CvtlfFFT_If
{
public:
    ~CvtlfFFTOptimised() override;

    void forward (float* dst, const float* src) override;
    void inverse (float* dst, const float* spectrum) override;
    int32_t allocSpec() override;
    void freeSpec() override;
    void init() override;

protected:
    CvtlfFFTOptimised (int32_t frameSize, int32_t zeroPadFactor, int32_t windowType);

private:
    void* forwardSpec = nullptr; // FFTW plans
    void* inverseSpec = nullptr;
    float* workBuffer = nullptr; // N/2 + 1 interleaved complex values
    float* frame = nullptr;      // N floats: windowed, zero-extended frame
    int32_t windowType = 0;
};

class CvtlfFFTSSE2 final : public CvtlfFFTOptimised
{
public:
    CvtlfFFTSSE2 (int32_t f, int32_t z, int32_t w) : CvtlfFFTOptimised (f, z, w) {}
};

class CvtlfFFTSSE3 final : public CvtlfFFTOptimised
{
public:
    CvtlfFFTSSE3 (int32_t f, int32_t z, int32_t w) : CvtlfFFTOptimised (f, z, w) {}
};

class CvtlfFFTSSE4 final : public CvtlfFFTOptimised
{
public:
    CvtlfFFTSSE4 (int32_t f, int32_t z, int32_t w) : CvtlfFFTOptimised (f, z, w) {}
};

class CvtlfFFTAVX final : public CvtlfFFTOptimised
{
public:
    CvtlfFFTAVX (int32_t f, int32_t z, int32_t w) : CvtlfFFTOptimised (f, z, w) {}
};
