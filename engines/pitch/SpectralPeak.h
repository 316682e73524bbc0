#pragma once

#include <cstdint>

// One spectral peak of an analysis frame: its region of bins, the
// interpolated frequency and magnitude, its transient kind and the target
// ratios the synthesis moves it by. A plain value; no allocation.
struct SpectralPeak
{
    static constexpr int32_t kMaxRatios = 8;

    // Transient kinds (the same values as the per-bin states of a frame).
    static constexpr int32_t kStationary = 1;
    static constexpr int32_t kTransient = 2;
    static constexpr int32_t kPostTransient = 3;

    int32_t firstBin = 0;  // first bin of the peak's region
    int32_t bin = 0;       // bin of the local maximum
    int32_t lastBin = 0;   // last bin of the peak's region
    float frequency = 0.0f; // interpolated frequency, Hz
    float amplitude = 0.0f; // interpolated linear magnitude
    int32_t kind = kStationary;
    bool onset = false;    // the region's state changed in this frame
    float ratio[kMaxRatios] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float weight[kMaxRatios] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    int32_t count = 0;     // (ratio, weight) pairs in use, 0..8; 0 is synthesised as 1
};
