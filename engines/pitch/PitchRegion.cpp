/*
 * Fills the caller's array with one band per pitch class and octave, skipping centres above
 * kPitchRegionTop and stopping at capacity. It then derives a ratio from the mean of all twelve
 * offsets and checks every written band against the tolerance. Each record carries its class's
 * offset ratio scaled by outputReference / inputReference.
 */
#include "engines/pitch/PitchRegion.h"

#include <cmath>

namespace
{
float finiteOr0 (float x) { return std::isfinite (x) ? x : 0.0f; }
}

PitchRegionBuild buildPitchRegions (const float* offsets, const bool* active,
                                    float inputReference, float outputReference,
                                    int octaves, float toleranceCents,
                                    PitchRegion* out, int capacity)
{
    PitchRegionBuild result;

    // C one octave above the lowest region's octave: 32.703 Hz at A = 440 Hz.
    const float base = static_cast<float> (std::pow (2.0, -3.75)) * inputReference;
    const float halfBand = 0.041666668f; // 1/24 octave
    const float downEdge = std::pow (2.0f, -halfBand);
    const float upEdge = std::pow (2.0f, halfBand);

    float sum = 0.0f;
    for (int p = 0; p < 12; ++p)
    {
        const float classBase = std::pow (2.0f, static_cast<float> (p) / 12.0f) * base;
        const float o = finiteOr0 (offsets[p]);
        sum += o;
        // An offset of +1 semitone with equal references gives 2^(1/12) ≈ 1.0595 for every octave
        // of the class.
        const float ratio = std::pow (2.0f, o / 12.0f) * outputReference / inputReference;

        for (int k = 0; k < octaves; ++k)
        {
            const float centre = std::pow (2.0f, static_cast<float> (k)) * classBase;
            if (centre > kPitchRegionTop)
                continue;
            // Running out of room ends only this class's octaves; later classes are still visited,
            // so their offsets still count towards the mean.
            if (result.count >= capacity)
                break;
            PitchRegion& r = out[result.count++];
            r.centre = centre;
            r.lower = downEdge * centre;
            r.upper = upEdge * centre;
            r.ratio = ratio;
            r.active = active[p];
        }
    }

    result.globalRatio = std::pow (2.0f, (sum / 12.0f) / 12.0f) * outputReference / inputReference;

    // The 0.0001 margin puts a tolerance equal to the half-band width just below it. Each half
    // spans 2^(1/24) ≈ 1.0293, so 50 cents (≈ 1.0292 here) passes and 60 cents (≈ 1.0352) leaves
    // installable false.
    const float tolerance = std::pow (2.0f, toleranceCents / 1200.0f) - 0.0001f;
    result.installable = true;
    for (int i = 0; i < result.count; ++i)
    {
        const PitchRegion& r = out[i];
        // Written so that a NaN edge also fails the check.
        if (! (r.centre / r.lower >= tolerance) || ! (r.upper / r.centre >= tolerance))
        {
            result.installable = false;
            break;
        }
    }
    return result;
}
