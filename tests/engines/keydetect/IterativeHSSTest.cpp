/*
 * Checks the harmonic-credit detector on a 256-bin grid with three bins per semitone. configure
 * builds the candidate and harmonic tables. process splits each input frame into an output of
 * credited fundamentals plus a residual, which getOutput and getResidual read back. configure must
 * succeed before process, and a refused configure returns 3 and keeps the earlier tables. The
 * helpers give harmonic k a weight of 1/(k+1)² and a subtraction factor equal to its complement.
 */
#include "engines/keydetect/IterativeHSS.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Harmonic index k is zero-based: k = 0 is the fundamental with weight 1, and k = 1 is the second
// harmonic with weight 1/4.
float inverseSquare (int k)
{
    return 1.0f / static_cast<float> ((k + 1) * (k + 1));
}
// Complement of inverseSquare: for k = 1 it gives 0.75.
float oneMinusInverseSquare (int k)
{
    return 1.0f - 1.0f / static_cast<float> ((k + 1) * (k + 1));
}

HarmonicSubtractionConfig detectorConfig()
{
    // 4.0833335 is 49/12, so the lowest bin lies 49 semitones below 440 Hz and bin 147 (49 × 3)
    // lands on 440 Hz.
    HarmonicSubtractionConfig c (std::pow (2.0f, -4.0833335f) * 440.0f, 3, 256);
    c.maxIterations = 30;
    c.harmonicWeight = &inverseSquare;
    c.subtractionFactor = &oneMinusInverseSquare;
    return c;
}

float sum (const Vector<float>& v)
{
    float s = 0.0f;
    for (float x : v)
        s += x;
    return s;
}
} // namespace

TEST (IterativeHSS, CandidateRangesAndHarmonicCounts)
{
    IterativeHSS h;
    ASSERT_EQ (h.configure (detectorConfig()), 0);
    EXPECT_EQ (h.getFirstCandidate(), 0);
    EXPECT_EQ (h.getLastCandidate(), 255);
    EXPECT_EQ (h.getHarmonicLimit(), 255);
    // Offsets follow round(36 · log2(k + 1)) bins: k = 2 gives 36 × 1.585 = 57.06 → 57, and k = 4
    // gives 36 × 2.322 = 83.6 → 84.
    const int offsets[] = { 0, 36, 57, 72, 84, 93, 101, 108 };
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (h.getHarmonicOffset (k), offsets[k]) << k;
    EXPECT_EQ (h.getHarmonicOffset (19), 156);
    // A harmonic counts only while its bin stays at or below the limit 255. Bin 255 keeps just its
    // fundamental. Bin 147 fits offsets up to 108 (k = 7) but not 114 (k = 8). Bin 99 fits offset
    // 156 exactly, while bin 100 would need bin 256.
    EXPECT_EQ (h.getHarmonicCount (255), 1);
    EXPECT_EQ (h.getHarmonicCount (147), 8);
    EXPECT_EQ (h.getHarmonicCount (99), 20);
    EXPECT_EQ (h.getHarmonicCount (100), 19);
}

TEST (IterativeHSS, ZeroInputSingleBinAndHarmonicComb)
{
    IterativeHSS h;
    ASSERT_EQ (h.configure (detectorConfig()), 0);
    Vector<float> in (256), out, residual;

    ASSERT_EQ (h.process (in), 0);
    h.getOutput (out);
    h.getResidual (residual);
    ASSERT_EQ (out.size(), 256);
    // Silence must give exact zeros in both vectors, not rounding noise.
    EXPECT_EQ (sum (out), 0.0f);
    EXPECT_EQ (sum (residual), 0.0f);

    // A lone bin with no partials above it keeps all its energy as its own fundamental, so the
    // residual is exactly zero.
    in[130] = 0.7f;
    ASSERT_EQ (h.process (in), 0);
    h.getOutput (out);
    h.getResidual (residual);
    EXPECT_FLOAT_EQ (out[130], 0.7f);
    EXPECT_FLOAT_EQ (sum (out), 0.7f);
    EXPECT_EQ (sum (residual), 0.0f);

    // A harmonic tone on bin 40: its overtones are credited to the
    // fundamental, and no energy is created or lost.
    Vector<float> comb (256);
    for (int k = 0; k < 8; ++k)
        comb[40 + h.getHarmonicOffset (k)] = 1.0f / static_cast<float> (k + 1);
    ASSERT_EQ (h.process (comb), 0);
    h.getOutput (out);
    h.getResidual (residual);
    // Output plus residual must equal the input: subtraction moves energy between the two but
    // never creates or discards it.
    EXPECT_NEAR (sum (out) + sum (residual), sum (comb), 1e-5f);
    // The fundamental takes its own bin and 1/h² of harmonic h's bin.
    float credit = 0.0f;
    // Harmonic hh has level 1/hh, and the fundamental takes 1/hh² of it. The expected credit is
    // therefore Σ 1/hh³ = 1 + 0.125 + 0.037 + … ≈ 1.195.
    for (int hh = 1; hh <= 8; ++hh)
        credit += 1.0f / static_cast<float> (hh * hh * hh);
    EXPECT_NEAR (out[40], credit, 1e-4f);
    for (int i = 0; i < 256; ++i)
    {
        // No overtone bin may keep half the fundamental's credit, so the comb reads as one pitch.
        if (i != 40)
            EXPECT_LT (out[i], out[40] * 0.5f) << i;
    }
}

TEST (IterativeHSS, IterationLimit)
{
    HarmonicSubtractionConfig c = detectorConfig();
    // With one iteration only one bin can be credited, even though two separate peaks are present.
    c.maxIterations = 1;
    IterativeHSS h;
    ASSERT_EQ (h.configure (c), 0);
    Vector<float> in (256), out;
    in[20] = 1.0f;
    in[200] = 0.5f;
    h.process (in);
    h.getOutput (out);
    int credited = 0;
    for (float v : out)
        credited += v != 0.0f;
    EXPECT_EQ (credited, 1);
}

TEST (IterativeHSS, RefusedConfigurationsChangeNothing)
{
    IterativeHSS h;
    ASSERT_EQ (h.configure (detectorConfig()), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each bad configuration changes a single field of the working one, so each refusal pins down
    // that field's check.
    auto with = [] (auto change) {
        HarmonicSubtractionConfig c = detectorConfig();
        change (c);
        return c;
    };
    const HarmonicSubtractionConfig bad[] = {
        with ([] (auto& c) { c.lowestFrequency = 0.0f; }),
        with ([&] (auto& c) { c.lowestFrequency = nan; }),
        with ([&] (auto& c) { c.lowestFrequency = inf; }),
        with ([] (auto& c) { c.binsPerSemitone = 0; }),
        with ([] (auto& c) { c.numBins = 0; }),
        with ([] (auto& c) { c.minCandidateFrequency = -1.0f; }),
        with ([&] (auto& c) { c.minCandidateFrequency = nan; }),
        with ([] (auto& c) { c.minCandidateFrequency = 500.0f; c.maxCandidateFrequency = 400.0f; }),
        with ([&] (auto& c) { c.maxCandidateFrequency = nan; }),
        with ([] (auto& c) { c.maxHarmonicFrequency = 0.0f; }),
        with ([] (auto& c) { c.maxCandidateFrequency = 1000.0f; c.maxHarmonicFrequency = 500.0f; }),
        with ([] (auto& c) { c.numHarmonics = 0; }),
        with ([] (auto& c) { c.stopFraction = 0.0f; }),
        with ([&] (auto& c) { c.stopFraction = nan; }),
        with ([] (auto& c) { c.maxIterations = 0; }),
    };
    for (size_t i = 0; i < std::size (bad); ++i)
        EXPECT_EQ (h.configure (bad[i]), 3) << i;
    EXPECT_EQ (h.getHarmonicCount (147), 8); // the earlier configuration stands

    IterativeHSS unconfigured;
    Vector<float> in (256);
    // process also returns 3 before any successful configure, and when the input is shorter than
    // numBins.
    EXPECT_EQ (unconfigured.process (in), 3);
    Vector<float> shortIn (100);
    EXPECT_EQ (h.process (shortIn), 3);
}

TEST (IterativeHSS, CandidateRangeLimitsTheCredit)
{
    HarmonicSubtractionConfig c = detectorConfig();
    c.minCandidateFrequency = 100.0f;  // bin 70.4 → first candidate 71
    c.maxCandidateFrequency = 1000.0f; // bin 189.6 → last 189
    IterativeHSS h;
    ASSERT_EQ (h.configure (c), 0);
    EXPECT_EQ (h.getFirstCandidate(), 71);
    EXPECT_EQ (h.getLastCandidate(), 189);
    // Bin 70 is below the first candidate, so it takes no harmonics even though its partials fit
    // on the grid.
    EXPECT_EQ (h.getHarmonicCount (70), 0);
}
