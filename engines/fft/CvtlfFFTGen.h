#pragma once

#include "engines/fft/CvtlfFFT_If.h"

// Generic-level real FFT: portable single-precision code (see RealDft.h).
// The transform runs in place in the destination of `forward`; the tables are
// built by the first transform after creation, so the first call costs more.
// Threads and real-time behaviour: see CvtlfFFT_If.
class CvtlfFFTGen final : public CvtlfFFT_If
{
public:
    CvtlfFFTGen (int32_t frameSize, int32_t zeroPadFactor, int32_t windowType);
    ~CvtlfFFTGen() override;

    void forward (float* dst, const float* src) override;
    void inverse (float* dst, const float* spectrum) override;
    int32_t allocSpec() override { return 0; }
    void freeSpec() override {}
    void init() override;

private:
    int32_t* bitReversalWork = nullptr; // transform state; [0] == 0 until the tables exist
    float* trigTable = nullptr;
    float* workBuffer = nullptr;        // N floats for the inverse
    int32_t windowType = 0;
};
