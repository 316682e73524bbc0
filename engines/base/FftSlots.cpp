// Placeholder FFT factory entries: no FFT class exists yet, so every level
// refuses creation and destruction with the invalid-argument result.
#include "engines/base/FftSlots.h"

namespace
{
int32_t refuseCreate(CvtlfFFT_If** out, int32_t, int32_t, int32_t)
{
    if (out != nullptr)
        *out = nullptr;
    return kVtlInvalidArgument;
}

int32_t refuseDestroy(CvtlfFFT_If**)
{
    return kVtlInvalidArgument;
}
} // namespace

int32_t vtlCreateFftGeneric(CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return refuseCreate(o, f, z, w); }
int32_t vtlDestroyFftGeneric(CvtlfFFT_If** p) { return refuseDestroy(p); }
int32_t vtlCreateFftSse2(CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return refuseCreate(o, f, z, w); }
int32_t vtlDestroyFftSse2(CvtlfFFT_If** p) { return refuseDestroy(p); }
int32_t vtlCreateFftSse3(CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return refuseCreate(o, f, z, w); }
int32_t vtlDestroyFftSse3(CvtlfFFT_If** p) { return refuseDestroy(p); }
int32_t vtlCreateFftSse42(CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return refuseCreate(o, f, z, w); }
int32_t vtlDestroyFftSse42(CvtlfFFT_If** p) { return refuseDestroy(p); }
int32_t vtlCreateFftAvx(CvtlfFFT_If** o, int32_t f, int32_t z, int32_t w) { return refuseCreate(o, f, z, w); }
int32_t vtlDestroyFftAvx(CvtlfFFT_If** p) { return refuseDestroy(p); }
