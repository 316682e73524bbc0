#pragma once
// 16-bit integer variant of the sample-rate converter: the table holds the
// float table's values scaled by 32767 and the filter accumulates in
// integers; outputs are rounded and clipped to the 16-bit range. Everything
// else is as for CResampleFloat (see CResampleBase.h).

#include "engines/resample/CResampleCore.h"

class CResampleInt final : public CResampleCore<int16_t, int16_t>
{
public:
    CResampleInt (int32_t quality, int32_t maxFrames, int32_t channels)
        : CResampleCore (quality, maxFrames, channels)
    {
    }

    using CResampleCore::process;

protected:
    void makeFilterTable (int32_t n) override;
    int32_t filter (const int16_t* x, int16_t* y, float factor, double& t, int32_t nx, float g) override;
};
