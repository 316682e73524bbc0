#pragma once

#include <cstdint>

// Portable single-precision real DFT used by the generic FFT level.
//
// The transform of N real samples (N a power of two, at least 4) is computed
// in place through a complex FFT of N/2 points and one split step. The result
// is the packed spectrum: a[0] = X0 (DC), a[1] = X(N/2) (Nyquist), then
// a[2k] = Re Xk, a[2k + 1] = Im Xk for 1 <= k < N/2, with
// Xk = sum x[j] e^(-2 pi i jk / N). The inverse reads a packed spectrum and
// returns N times the signal (unnormalised).
//
// Tables: the caller owns a state array of realDftStateInts() ints and a
// table of realDftTableFloats(n) floats. state[0] == 0 means "tables not
// built yet"; the first transform builds them (this is the only place that
// evaluates sin/cos). No allocation, no locking: one caller at a time per
// table set.
namespace realdft
{
    constexpr int32_t stateInts() { return 2; }
    int32_t tableFloats (int32_t n);   // n + 2 floats

    void forward (float* a, int32_t n, int32_t* state, float* table);
    void inverse (float* a, int32_t n, int32_t* state, float* table);
}
