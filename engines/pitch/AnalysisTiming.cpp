/*
 * Converts milliseconds to a hop count, rounding up. For example, 10 ms at 48000 Hz with a hop of
 * 256 gives 1.875, which becomes 2 hops.
 */
#include "engines/pitch/AnalysisTiming.h"

#include <cmath>

int32_t msToHops (float ms, float sampleRate, int32_t hop)
{
    if (hop <= 0)
        return 0;

    const float hops = ms / 1000.0f * sampleRate / (float) hop;
    if (! (hops > 0.0f))
        return 0;

    const float limit = 1073741824.0f;
    if (! (hops < limit))
        return (int32_t) limit;

    return (int32_t) std::ceil (hops);
}
