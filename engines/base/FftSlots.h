#pragma once
// FFT factory entries of the vector kernel table, one pair per processor
// level. createFft sets *out to null and returns 0 on success or
// kVtlInvalidArgument for invalid sizes; destroyFft returns
// kVtlInvalidArgument (leaving *p unchanged) unless *p is an object of the
// level's class.
//
// The definitions live with the FFT classes: engines/fft/CvtlfFFTGen.cpp
// (generic) and engines/fft/CvtlfFFTOptimised.cpp (SSE2, SSE3, SSE4.2, AVX).

#include <cstdint>

class CvtlfFFT_If;

constexpr int32_t kVtlNoError = 0;
constexpr int32_t kVtlInvalidArgument = 5000003;

using VtlCreateFftFn = int32_t (*)(CvtlfFFT_If** out, int32_t frameSize, int32_t zeroPadFactor,
                                   int32_t windowType);
using VtlDestroyFftFn = int32_t (*)(CvtlfFFT_If** p);

int32_t vtlCreateFftGeneric(CvtlfFFT_If** out, int32_t frameSize, int32_t zeroPadFactor, int32_t windowType);
int32_t vtlDestroyFftGeneric(CvtlfFFT_If** p);
int32_t vtlCreateFftSse2(CvtlfFFT_If** out, int32_t frameSize, int32_t zeroPadFactor, int32_t windowType);
int32_t vtlDestroyFftSse2(CvtlfFFT_If** p);
int32_t vtlCreateFftSse3(CvtlfFFT_If** out, int32_t frameSize, int32_t zeroPadFactor, int32_t windowType);
int32_t vtlDestroyFftSse3(CvtlfFFT_If** p);
int32_t vtlCreateFftSse42(CvtlfFFT_If** out, int32_t frameSize, int32_t zeroPadFactor, int32_t windowType);
int32_t vtlDestroyFftSse42(CvtlfFFT_If** p);
int32_t vtlCreateFftAvx(CvtlfFFT_If** out, int32_t frameSize, int32_t zeroPadFactor, int32_t windowType);
int32_t vtlDestroyFftAvx(CvtlfFFT_If** p);
