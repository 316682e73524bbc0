/*
 * Wraps the realdft routines as a CvtlfFFT_If engine. The constructor only records settings. init
 * must run before forward or inverse, because it allocates the window, bit-reversal state, trig
 * table and scratch buffer and computes the window; the destructor releases them. forward
 * zero-pads and windows the frame in the destination before the in-place transform. inverse
 * transforms a copy of the spectrum and returns only the first frameSize samples.
 */
#include "engines/fft/CvtlfFFTGen.h"

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"
#include "engines/fft/FftFactory.h"
#include "engines/fft/RealDft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CvtlfFFTGen::CvtlfFFTGen (int32_t frameSize_, int32_t zeroPadFactor_, int32_t windowType_)
    : CvtlfFFT_If (frameSize_, zeroPadFactor_), windowType (windowType_)
{
}

CvtlfFFTGen::~CvtlfFFTGen()
{
    // The window came from the kernel table's allocFloats, so it goes back through freeFloats; the
    // other buffers came from vtlMalloc.
    VectorKernels.freeFloats (&window);
    vtlDelete (bitReversalWork);
    vtlDelete (trigTable);
    vtlDelete (workBuffer);
}

void CvtlfFFTGen::init()
{
    window = VectorKernels.allocFloats (frameSize);

    // Example: fftSize 1024 asks for at least ⌊√512⌋ + 2 = 24 ints.
    const int32_t stateInts = std::max<int32_t> (realdft::stateInts(),
                                                 (int32_t) std::sqrt ((double) fftSize * 0.5) + 2);
    bitReversalWork = static_cast<int32_t*> (vtlMalloc (4 * stateInts, 8));
    std::fill (bitReversalWork, bitReversalWork + stateInts, 0);

    // Example: fftSize 1024 asks for at least 1281 floats.
    const int32_t tableFloats = std::max<int32_t> (realdft::tableFloats (fftSize), (5 * fftSize) / 4 + 1);
    trigTable = static_cast<float*> (vtlMalloc (4 * tableFloats, 8));
    workBuffer = static_cast<float*> (vtlMalloc (4 * fftSize, 8));

    computeWindow (windowType);
}

void CvtlfFFTGen::forward (float* dst, const float* src)
{
    // When dst equals src the copy is skipped, and the frame is padded and windowed in place.
    if (dst != src)
        std::memcpy (dst, src, sizeof (float) * (size_t) frameSize);
    if (fftSize > frameSize)
        VectorKernels.zeroFloats (dst + frameSize, fftSize - frameSize);
    if (windowType != kRectangular)
        VectorKernels.mul (dst, window, frameSize);

    realdft::forward (dst, fftSize, bitReversalWork, trigTable);
}

void CvtlfFFTGen::inverse (float* dst, const float* spectrum)
{
    // The copy leaves spectrum untouched and means dst needs room for only frameSize floats.
    std::memcpy (workBuffer, spectrum, sizeof (float) * (size_t) fftSize);
    realdft::inverse (workBuffer, fftSize, bitReversalWork, trigTable);
    std::memcpy (dst, workBuffer, sizeof (float) * (size_t) frameSize);
}

int32_t vtlCreateFftGeneric (CvtlfFFT_If** out, int32_t frameSize, int32_t zeroPadFactor, int32_t windowType)
{
    return fftfactory::create<CvtlfFFTGen> (out, frameSize, zeroPadFactor, windowType);
}

int32_t vtlDestroyFftGeneric (CvtlfFFT_If** p)
{
    return fftfactory::destroy<CvtlfFFTGen> (p);
}
