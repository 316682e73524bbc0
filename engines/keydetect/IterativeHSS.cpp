/*
 * Turns a log-frequency spectrum into pitch salience by iterative harmonic subtraction. configure
 * checks the settings and turns the candidate and harmonic frequency limits into bin indices. It
 * also precomputes, per harmonic, a weight, a bin offset and the share that stays, and, per
 * candidate bin, how many harmonics fit under the harmonic limit. process reuses these tables
 * without allocating. Each pass picks the candidate with the largest weighted harmonic sum,
 * shrinks its harmonic bins and credits the removed energy to that candidate's output bin.
 * configure must succeed before process does anything.
 */
#include "engines/keydetect/IterativeHSS.h"

#include "engines/base/VectorKernels.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kLn2 = 0.6931472f;

float defaultWeight (int k)
{
    return 1.0f / static_cast<float> (k + 1);
}

float defaultSubtraction (int)
{
    return 0.5f;
}

// S · log2(f / lowest), or −(largest float) for f = 0.
float binOf (float f, float lowest, float S)
{
    // log(0) would give minus infinity; returning -FLT_MAX keeps the value finite for clipBin.
    if (f == 0.0f)
        return -FLT_MAX;
    // Bins per octave times octaves above bin 0: with S = 12, f = 2 · lowest gives bin 12.
    return S * (std::log (f / lowest) / kLn2);
}

// A bin position clipped into [-1, limit] before it becomes an integer.
float clipBin (float x, float limit)
{
    // Clipping before the integer cast keeps -FLT_MAX or huge positions inside int range; -1
    // yields an empty candidate range.
    return std::max (-1.0f, std::min (x, limit));
}
} // namespace

IterativeHSS::IterativeHSS() : config (1.0f, 1, 1)
{
}

int IterativeHSS::configure (const HarmonicSubtractionConfig& c)
{
    // The order of the tests follows the fields; a NaN fails every one.
    if (! (c.lowestFrequency > 0.0f) || ! std::isfinite (c.lowestFrequency) || ! (c.binsPerSemitone >= 1)
        || ! (c.numBins >= 1) || ! (c.minCandidateFrequency >= 0.0f) || ! std::isfinite (c.minCandidateFrequency)
        || ! (c.maxCandidateFrequency >= 0.0f) || ! (c.minCandidateFrequency <= c.maxCandidateFrequency)
        || ! (c.maxHarmonicFrequency > 0.0f) || ! (c.maxCandidateFrequency <= c.maxHarmonicFrequency)
        || ! (c.numHarmonics >= 1) || ! (c.stopFraction > 0.0f) || ! std::isfinite (c.stopFraction)
        || ! (c.maxIterations >= 1))
        return kRefused;
    if (c.binsPerSemitone > 1000 || c.numHarmonics > 100000)
        return kRefused;

    // Cleared first so that if an allocation below throws std::bad_alloc, process refuses instead
    // of reading half-built tables.
    configured = false;
    config = c;
    if (config.harmonicWeight == nullptr)
        config.harmonicWeight = &defaultWeight;
    if (config.subtractionFactor == nullptr)
        config.subtractionFactor = &defaultSubtraction;

    const int32_t bins = config.numBins;
    const float S = 12.0f * static_cast<float> (config.binsPerSemitone);
    const float top = static_cast<float> (bins - 1);

    float x = c.minCandidateFrequency == 0.0f ? -FLT_MAX : binOf (c.minCandidateFrequency, c.lowestFrequency, S);
    // A zero minimum means no lower bound and clamps to bin 0. ceil keeps the first candidate at
    // or above the minimum frequency. Clipping at top + 1 empties the range when the minimum lies
    // above the spectrum.
    firstCandidate = static_cast<int32_t> (std::ceil (clipBin (std::max (x, 0.0f), top + 1.0f)));
    x = binOf (c.maxCandidateFrequency, c.lowestFrequency, S);
    // floor keeps the last candidate at or below the maximum; a maximum below bin 0 gives -1 and
    // an empty range.
    lastCandidate = static_cast<int32_t> (std::floor (clipBin (x, top)));
    x = binOf (c.maxHarmonicFrequency, c.lowestFrequency, S);
    harmonicLimit = static_cast<int32_t> (std::floor (clipBin (x, top)));

    working.allocate (bins);
    salience.allocate (bins);
    output.allocate (bins);
    harmonicWeights.allocate (config.numHarmonics);
    harmonicOffsets.allocate (config.numHarmonics);
    subtractionFactors.allocate (config.numHarmonics);
    harmonicCounts.allocate (bins);

    for (int32_t k = 0; k < config.numHarmonics; ++k)
    {
        const float w = config.harmonicWeight (k);
        harmonicWeights[k] = w > 0.0f ? w : 0.0f; // negative (or NaN) weights count as 0
        const float s = config.subtractionFactor (k);
        subtractionFactors[k] = s > 0.0f ? s : 0.0f;
        // Harmonic k + 1 sits S · log2(k + 1) bins above its fundamental, rounded to the nearest
        // bin. With S = 12, k = 2 gives round(19.02) = 19.
        harmonicOffsets[k] = static_cast<int32_t> (S * (std::log (static_cast<float> (k + 1)) / kLn2) + 0.5f);
    }

    for (int32_t l = firstCandidate; l <= lastCandidate; ++l)
    {
        // d is how many bins candidate l may reach upward before passing harmonicLimit.
        const int32_t d = harmonicLimit - l;
        const float A = std::pow (2.0f, static_cast<float> (d) / S);
        // ceil is kept only if that harmonic's rounded offset lands exactly on d. With S = 12 and
        // d = 19, A = 2.9966, ceil gives B = 2, and harmonic 3 rounds to 19, so 3 harmonics count;
        // floor alone would drop it.
        auto B = static_cast<int32_t> (std::ceil (A - 1.0f));
        if (static_cast<int32_t> (S * (std::log (static_cast<float> (B + 1)) / kLn2) + 0.5f) != d)
            B = static_cast<int32_t> (std::floor (A - 1.0f));
        // Clamped to [0, numHarmonics], so process never reads past the offset and weight tables.
        harmonicCounts[l] = std::max (0, std::min (B + 1, config.numHarmonics));
    }
    configured = true;
    return kOk;
}

int IterativeHSS::process (const Vector<float>& input)
{
    const int32_t bins = config.numBins;
    if (! configured || input.size() < bins)
        return kRefused;

    float E = 0.0f;
    for (int32_t i = 0; i < bins; ++i)
        E += input[i];
    // A zero sum clears both output and residual, so a silent spectrum leaves no salience behind.
    if (E == 0.0f)
    {
        VectorKernels.zeroFloats (output.data(), bins);
        VectorKernels.zeroFloats (working.data(), bins);
        return kOk;
    }

    std::copy (input.data(), input.data() + bins, working.data());
    VectorKernels.zeroFloats (output.data(), bins);
    // The loop stops once the remaining energy falls to this level; E = 200 with stopFraction 0.01
    // stops at 2.
    const float stop = E * config.stopFraction;
    const int32_t harmonics = config.numHarmonics;

    for (int32_t iteration = 0; E > stop && iteration < config.maxIterations; ++iteration)
    {
        // Bins outside the candidate range stay 0, so only candidates can win the maximum below.
        VectorKernels.zeroFloats (salience.data(), bins);
        for (int32_t l = firstCandidate; l <= lastCandidate; ++l)
        {
            float v = 0.0f;
            const int32_t count = harmonicCounts[l];
            for (int32_t k = 0; k < count; ++k)
                v += working[l + harmonicOffsets[k]] * harmonicWeights[k];
            salience[l] = v;
        }

        float best = 0.0f;
        int p = 0;
        VectorKernels.maxIndex (salience.data(), &best, &p, bins);

        float removed = 0.0f;
        const int32_t count = std::min (harmonicCounts[p], harmonics);
        for (int32_t k = 0; k < count; ++k)
        {
            const int32_t b = p + harmonicOffsets[k];
            // Each harmonic bin keeps subtractionFactors[k] of its energy: a bin at 4 with factor
            // 0.5 drops to 2 and adds 2 to removed.
            removed += (1.0f - subtractionFactors[k]) * working[b];
            working[b] = working[b] * subtractionFactors[k];
        }
        // The removed energy is credited to the winning pitch and taken from E, driving the stop
        // test.
        output[p] += removed;
        E -= removed;
    }
    return kOk;
}

int IterativeHSS::copyOut (const Vector<float>& from, Vector<float>& target)
{
    // Reallocates only when the size differs or the target has no storage; otherwise the existing
    // buffer is overwritten.
    if (target.size() != from.size() || target.data() == nullptr)
        target.allocate (from.size());
    target.copyFrom (from);
    return kOk;
}

int IterativeHSS::getOutput (Vector<float>& target)
{
    return copyOut (output, target);
}

int IterativeHSS::getResidual (Vector<float>& target)
{
    // The residual is what the subtraction left of the last processed spectrum; after a zero-sum
    // input it is all zeros.
    return copyOut (working, target);
}
