#pragma once
// Float-sample variant of the sample-rate converter (see CResampleBase.h for
// the contract, threads and real-time behaviour).

#include "engines/resample/CResampleCore.h"

class CResampleFloat final : public CResampleCore<float, float>
{
public:
    CResampleFloat (int32_t quality, int32_t maxFrames, int32_t channels)
        : CResampleCore (quality, maxFrames, channels)
    {
    }

    using CResampleCore::process;

protected:
    void makeFilterTable (int32_t n) override;
    int32_t filter (const float* x, float* y, float factor, double& t, int32_t nx, float g) override;
};
