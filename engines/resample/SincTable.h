#pragma once
// Kaiser-windowed sinc table of the sample-rate converter.

#include <cstdint>

namespace resample_detail
{
// Modified Bessel function of order 0 by its power series, in single
// precision; stops after the first term below 1e-21 of the sum.
float besselI0 (float x);

// table[0] = cutoff; table[i] = kaiser(i, n) · sin(π·x·cutoff) / (π·x) with
// x = i / 256; diff[i] = table[i + 1] − table[i], diff[n − 1] = 0.
void makeSincTable (float* table, float* diff, int32_t n, float cutoff, float beta);
} // namespace resample_detail
