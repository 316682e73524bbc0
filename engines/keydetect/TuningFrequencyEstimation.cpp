/*
 * The constructor stores e^(−i·2π·k/B) for every bin k and a reference phase for the 440 Hz grid.
 * `estimate` weights the exponentials by the pitch vector and measures the sum's angle against the
 * reference. It then turns the difference into a frequency within half a semitone of 440 Hz.
 */
#include "engines/keydetect/TuningFrequencyEstimation.h"

#include <cmath>

namespace
{
// ln 2 as the single-precision logarithm computes it.
const float kLn2AtLoad = std::log (2.0f);
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
} // namespace

TuningFrequencyEstimation::TuningFrequencyEstimation (float lowest, int32_t bins, int32_t count)
    : lowestFrequency (lowest), binsPerSemitone (bins < 1 ? 1 : bins), numBins (count < 0 ? 0 : count)
{
    const float B = static_cast<float> (binsPerSemitone);
    // q counts the bins from the lowest frequency up to 440 Hz. For `PitchExtraction` (49
    // semitones, B 3) it is 147.
    const float q = 12.0f * B * std::log (440.0f / lowestFrequency) / kLn2AtLoad;
    referencePhase = std::fmod (-(kTwoPi / B) * q + kPi, -kTwoPi);
    if (! std::isfinite (referencePhase))
        referencePhase = -kPi; // a lowest frequency that is not a positive number

    exponentials.resize (numBins);
    for (int32_t i = 0; i < numBins; ++i)
    {
        const float a = -kTwoPi * static_cast<float> (i) / B;
        exponentials.at (i).re = std::cos (a);
        exponentials.at (i).im = std::sin (a);
    }
}

float TuningFrequencyEstimation::estimate (const Vector<float>& pitch) const
{
    const VtlComplex sum = exponentials.weightedSum (pitch);
    if (! std::isfinite (sum.re) || ! std::isfinite (sum.im))
        return 440.0f;
    const float phi = std::atan2 (sum.im, sum.re);
    // 75.398224 is 24π, so a phase difference of ±π moves the result by 2^(±1/24), half a
    // semitone; a difference of 0 gives 440 Hz.
    const float tuning = 440.0f * std::pow (2.0f, std::fmod (referencePhase - phi + kPi, -kTwoPi) / 75.398224f);
    return std::isfinite (tuning) ? tuning : 440.0f;
}
