/*
 * Wraps FFTW single-precision real plans behind the engine interface: init allocates the window
 * and a zeroed N-float frame, fills the window and builds both plans. forward and inverse then
 * copy into the plan buffers, execute, and repack between FFTW's N/2 + 1 complex bins and the
 * packed layout. Both plans share the frame and work buffer, so each transform overwrites them,
 * and the plans must exist before either transform runs.
 */
#include "engines/fft/CvtlfFFTOptimised.h"

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"
#include "engines/fft/FftFactory.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <new>

namespace
{
    std::mutex& plannerMutex()
    {
        // A function-local static is constructed once on first use, so every engine shares one
        // planner lock.
        static std::mutex m;
        return m;
    }
}

CvtlfFFTOptimised::CvtlfFFTOptimised (int32_t frameSize_, int32_t zeroPadFactor_, int32_t windowType_)
    : CvtlfFFT_If (frameSize_, zeroPadFactor_), windowType (windowType_)
{
}

CvtlfFFTOptimised::~CvtlfFFTOptimised()
{
    freeSpec();
    VectorKernels.freeFloats (&window);
    VectorKernels.freeFloats (&frame);
}

void CvtlfFFTOptimised::init()
{
    window = VectorKernels.allocFloats (frameSize);
    frame = VectorKernels.allocFloats (fftSize);
    VectorKernels.zeroFloats (frame, fftSize);
    computeWindow (windowType);
    allocSpec();
}

int32_t CvtlfFFTOptimised::allocSpec()
{
    freeSpec();
    // fftSize + 2 floats hold bins 0 .. N/2 as interleaved complex values; for N = 8 that is 10
    // floats.
    workBuffer = static_cast<float*> (vtlMalloc (4 * (fftSize + 2), 32));
    std::memset (workBuffer, 0, sizeof (float) * (size_t) (fftSize + 2));

    auto* spectrum = reinterpret_cast<fftwf_complex*> (workBuffer);
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        forwardSpec = fftwf_plan_dft_r2c_1d (fftSize, frame, spectrum, FFTW_ESTIMATE);
        inverseSpec = fftwf_plan_dft_c2r_1d (fftSize, spectrum, frame, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    }

    // A null plan is reported as bad_alloc after releasing whatever was created, so createFft
    // frees the engine and rethrows.
    if (forwardSpec == nullptr || inverseSpec == nullptr)
    {
        freeSpec();
        throw std::bad_alloc();
    }
    return 0;
}

void CvtlfFFTOptimised::freeSpec()
{
    if (forwardSpec != nullptr || inverseSpec != nullptr)
    {
        std::lock_guard<std::mutex> lock (plannerMutex());
        if (forwardSpec != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (forwardSpec));
        if (inverseSpec != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (inverseSpec));
        forwardSpec = nullptr;
        inverseSpec = nullptr;
    }
    vtlDelete (workBuffer);
    workBuffer = nullptr;
}

void CvtlfFFTOptimised::forward (float* dst, const float* src)
{
    std::memcpy (frame, src, sizeof (float) * (size_t) frameSize);
    if (fftSize > frameSize)
        VectorKernels.zeroFloats (frame + frameSize, fftSize - frameSize);
    // The rectangular window is all ones, so skipping the multiply leaves the frame the same.
    if (windowType != kRectangular)
        VectorKernels.mul (frame, window, frameSize);

    fftwf_execute (static_cast<fftwf_plan> (forwardSpec));

    // FFTW gives bins 0 .. N/2 as complex values; the packed layout puts the
    // (real) Nyquist value into the imaginary slot of bin 0.
    const float nyquist = workBuffer[fftSize];
    // For N = 8 the first 8 floats are bins 0 .. 3; bin 0's imaginary part, zero for real input,
    // is then replaced at [1] by the Nyquist real part read from [8].
    std::memcpy (dst, workBuffer, sizeof (float) * (size_t) fftSize);
    dst[1] = nyquist;
}

void CvtlfFFTOptimised::inverse (float* dst, const float* spectrum)
{
    std::memcpy (workBuffer, spectrum, sizeof (float) * (size_t) fftSize);
    // Undoes the packing: bin 0 gets a zero imaginary part, and the Nyquist value moves back to
    // [N] with a zero imaginary part at [N + 1], the layout the c2r plan reads.
    workBuffer[1] = 0.0f;
    workBuffer[fftSize] = spectrum[1];
    workBuffer[fftSize + 1] = 0.0f;

    fftwf_execute (static_cast<fftwf_plan> (inverseSpec));

    // The c2r plan writes N samples into frame; only the first frameSize are returned, so a
    // zero-extended tail is dropped.
    std::memcpy (dst, frame, sizeof (float) * (size_t) frameSize);
}

// Each level has its own create/destroy pair, so a destroy given an engine of another level fails
// the typeid check.
int32_t vtlCreateFftSse2 (CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return fftfactory::create<CvtlfFFTSSE2> (o, f, z, w); }
int32_t vtlDestroyFftSse2 (CvtlfFFT_If** p) { return fftfactory::destroy<CvtlfFFTSSE2> (p); }
int32_t vtlCreateFftSse3 (CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return fftfactory::create<CvtlfFFTSSE3> (o, f, z, w); }
int32_t vtlDestroyFftSse3 (CvtlfFFT_If** p) { return fftfactory::destroy<CvtlfFFTSSE3> (p); }
int32_t vtlCreateFftSse42 (CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return fftfactory::create<CvtlfFFTSSE4> (o, f, z, w); }
int32_t vtlDestroyFftSse42 (CvtlfFFT_If** p) { return fftfactory::destroy<CvtlfFFTSSE4> (p); }
int32_t vtlCreateFftAvx (CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return fftfactory::create<CvtlfFFTAVX> (o, f, z, w); }
int32_t vtlDestroyFftAvx (CvtlfFFT_If** p) { return fftfactory::destroy<CvtlfFFTAVX> (p); }
