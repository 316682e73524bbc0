#pragma once

#include <cstddef>
#include <cstdint>

// Real FFT of a fixed frame length, zero-extension factor and analysis window.
//
// Objects are created and destroyed only through the kernel table's
// createFft / destroyFft slots, so each processor level supplies its own class
// (CvtlfFFTGen, CvtlfFFTSSE2, CvtlfFFTSSE3, CvtlfFFTSSE4, CvtlfFFTAVX). Every
// class produces the same packed spectrum of N = frameSize * zeroPadFactor
// floats:
//   [0] = X0 (DC), [1] = X(N/2) (Nyquist), [2k] = Re Xk, [2k+1] = Im Xk,
//   Xk = sum x[j] e^(-2 pi i jk / N), x = windowed frame followed by zeros,
// and the same unnormalised inverse (forward then inverse gives N times the
// frame for the rectangular window).
//
// Threads: an object has no lock and mutable buffers; one thread at a time
// per object (the generic level builds its tables on its first transform).
// forward and inverse allocate nothing and are real-time safe. Creation and
// destruction allocate and are never done on the audio thread.
class CvtlfFFT_If
{
public:
    // Window types.
    enum WindowType : int32_t
    {
        kRectangular = 0,
        kSine = 1,
        kHann = 2,
        kHamming = 3,
        kBlackman = 4,
        kTriangle = 5,
        kSquaredTriangle = 6,
        kZeros = 7
    };

    virtual void forward (float* dst, const float* src) = 0;
    virtual void inverse (float* dst, const float* spectrum) = 0;
    virtual int32_t allocSpec() = 0;
    virtual void freeSpec() = 0;
    virtual void init() = 0;
    virtual ~CvtlfFFT_If() = default;

    // Fills `window` (frameSize coefficients) for the given type.
    void computeWindow (int32_t type);

    // Fills w[0 .. n-1] with window `type`; false (and nothing written) for a
    // type outside 0..7.
    static bool computeWindow (float* w, int32_t n, int32_t type);

    // Checks createFft's arguments: sizes positive powers of two, frameSize
    // at least 4 and a multiple of 4, N not above 2^27, type 0..7.
    static bool validArguments (int32_t frameSize, int32_t zeroPadFactor, int32_t windowType);

    // Engine memory comes from vtlMalloc.
    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;

    int32_t fftSize = 0;    // N = frameSize * zeroPadFactor
    int32_t frameSize = 0;  // samples per input frame
    float* window = nullptr; // frameSize coefficients, owned; callers may reshape them

protected:
    CvtlfFFT_If (int32_t frameSize_, int32_t zeroPadFactor_)
        : fftSize (frameSize_ * zeroPadFactor_), frameSize (frameSize_) {}

    CvtlfFFT_If (const CvtlfFFT_If&) = delete;
    CvtlfFFT_If& operator= (const CvtlfFFT_If&) = delete;
};
