/*
 * Checks the tuning estimator and the semitone folder on the same 256-bin, 36-per-octave grid.
 * TuningFrequencyEstimation turns the spread of pitch evidence over every third bin into a
 * reference frequency. SimpleChroma maps each bin frequency to its nearest pitch class under a
 * tuning and sums the bins by class.
 */
#include "engines/keydetect/SimpleChroma.h"
#include "engines/keydetect/TuningFrequencyEstimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const float kLowest = std::pow (2.0f, -4.0833335f) * 440.0f;

// Bin i sits i/36 octaves above kLowest, so bin 147 is 440 Hz.
Vector<float> detectorFrequencies()
{
    Vector<float> f (256);
    for (int i = 0; i < 256; ++i)
        f[i] = kLowest * std::pow (2.0f, static_cast<float> (i) / 36.0f);
    return f;
}
} // namespace

TEST (TuningFrequencyEstimation, PhaseOfTheThirdSemitoneComponent)
{
    TuningFrequencyEstimation t (kLowest, 3, 256);
    EXPECT_NEAR (t.getReferencePhase(), -3.1415927f, 1e-5f);

    Vector<float> pitch (256);
    // An all-zero spectrum carries no evidence and yields 440 Hz.
    EXPECT_NEAR (t.estimate (pitch), 440.0f, 1e-3f);

    struct Case
    {
        int residue;
        float expected;
    };
    // Moving the energy up one bin raises the tuning by a third of a semitone, to 440 · 2^(1/36) ≈
    // 448.5 Hz. Residue 2 reads as one bin down, 440 · 2^(−1/36) ≈ 431.6 Hz.
    for (const Case& c : { Case { 0, 440.0f }, Case { 1, 448.5f }, Case { 2, 431.6f } })
    {
        Vector<float> p (256);
        for (int i = c.residue; i < 256; i += 3)
            p[i] = 1.0f + static_cast<float> (i % 7); // uneven levels, same phase
        EXPECT_NEAR (t.estimate (p), c.expected, 0.1f) << c.residue;
    }
    EXPECT_NEAR (t.estimate (pitch), 440.0f, 1e-3f); // estimate keeps no state

    // Non-finite evidence never yields a non-finite tuning.
    Vector<float> bad (256);
    bad[10] = std::numeric_limits<float>::quiet_NaN();
    bad[11] = 1.0f;
    // A NaN or infinite bin anywhere makes the estimate fall back to exactly 440 Hz.
    EXPECT_EQ (t.estimate (bad), 440.0f);
    bad[10] = std::numeric_limits<float>::infinity();
    EXPECT_EQ (t.estimate (bad), 440.0f);
}

TEST (SimpleChroma, BinsFoldOntoTheNearestSemitone)
{
    const Vector<float> freqs = detectorFrequencies();
    SimpleChroma chroma (freqs, 440.0f);
    // Bin 147 is A (class 9), and both neighbours, a third of a semitone away, round to the same
    // semitone. Bin 120 is 27 bins, or nine semitones, lower, at C.
    EXPECT_EQ (chroma.getPitchClass (147), 9);
    EXPECT_EQ (chroma.getPitchClass (146), 9);
    EXPECT_EQ (chroma.getPitchClass (148), 9);
    EXPECT_EQ (chroma.getPitchClass (120), 0);
    EXPECT_EQ (chroma.getPitchClass (0), 8); // G sharp 0
    EXPECT_EQ (chroma.getPitchClass (255), 9);

    // A tuning a third of a semitone up moves the boundaries by one bin.
    chroma.setTuning (440.0f * std::pow (2.0f, 1.0f / 36.0f));
    EXPECT_EQ (chroma.getPitchClass (148), 9);
    EXPECT_EQ (chroma.getPitchClass (149), 9);
    // Bin 146 now lies two thirds of a semitone below the new A, so it rounds to G sharp.
    EXPECT_EQ (chroma.getPitchClass (146), 8);

    // Unusable tunings count as 440 Hz; every class stays within 0 … 11.
    for (float tuning : { std::numeric_limits<float>::quiet_NaN(), 0.0f, -5.0f,
                          std::numeric_limits<float>::infinity() })
    {
        chroma.setTuning (tuning);
        EXPECT_EQ (chroma.getPitchClass (147), 9);
    }
    Vector<float> low (3);
    low[0] = 1.0f; // below MIDI note 0
    low[1] = std::numeric_limits<float>::quiet_NaN();
    low[2] = 0.0f;
    // Frequencies of 1 Hz, NaN and 0 still yield a class within 0…11 rather than an out-of-range
    // index.
    SimpleChroma odd (low, 440.0f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_GE (odd.getPitchClass (i), 0);
        EXPECT_LT (odd.getPitchClass (i), 12);
    }
}

TEST (SimpleChroma, FoldingIsAdditive)
{
    const Vector<float> freqs = detectorFrequencies();
    SimpleChroma chroma (freqs, 440.0f);
    Vector<float> in (256);
    float total = 0.0f;
    for (int i = 0; i < 256; ++i)
        total += (in[i] = static_cast<float> ((i * 37) % 11) * 0.1f);
    ASSERT_EQ (chroma.process (in), 0);
    Vector<float> out;
    chroma.getOutput (out);
    ASSERT_EQ (out.size(), 12);
    float s = 0.0f;
    for (float v : out)
        s += v;
    EXPECT_NEAR (s, total, 1e-3f);

    Vector<float> one (256);
    one[147] = 2.0f;
    one[120] = 1.0f;
    // process overwrites rather than accumulates: after the earlier frame, class 9 holds exactly
    // bin 147's 2.0.
    chroma.process (one);
    chroma.getOutput (out);
    EXPECT_EQ (out[9], 2.0f);
    EXPECT_EQ (out[0], 1.0f);

    Vector<float> shortIn (10);
    // An input shorter than the frequency table returns 3.
    EXPECT_EQ (chroma.process (shortIn), 3);
}
