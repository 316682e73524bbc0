#pragma once

#include <cstdint>

// Conversion of a time in milliseconds into analysis hops:
// ceil (ms / 1000 * sampleRate / hop), computed in single precision.
// A time that is not positive, a NaN or a hop that is not positive gives 0;
// a result beyond the int range is held at 2^30 hops.
int32_t msToHops (float ms, float sampleRate, int32_t hop);
