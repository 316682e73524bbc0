/*
 * Checks SpectralEnvelopeEstimation on four points: how its order follows the cutoff, how
 * estimate() fits an envelope over a magnitude spectrum in a bounded number of rounds, how warp()
 * remaps bins with separate factors below and above a split bin, and how correctFrame() combines
 * these on an AnalysisFrame. init() sets the transform size and sample rate and must come before
 * estimate(), which otherwise returns 0. The shared helper builds a spectrum of harmonics over a
 * low floor for the envelope tests.
 */
#include "engines/pitch/SpectralEnvelopeEstimation.h"

#include "engines/pitch/AnalysisFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

TEST (SpectralEnvelopeEstimation, OrderFollowsTheCutoff)
{
    SpectralEnvelopeEstimation estimation;
    estimation.init (4096, 44100.0f);
    // The order is the sample rate over the cutoff: 44100 / 350 = 126.
    EXPECT_EQ (estimation.getOrder(), 126) << "350 Hz after init";

    struct Case
    {
        float fc;
        int order;
    };
    // Truncated and clamped to [1, N/2]: 44100 / 80 = 551.25 gives 551, 44100 / 10 = 4410 is held
    // at 2048, and 44100 / 1e9 truncates to 0 and is raised to 1; zero, negative and NaN cutoffs
    // give N/2.
    const Case cases[] = {
        { 350.0f, 126 },
        { 6000.0f, 7 },
        { 80.0f, 551 },
        { 10.0f, 2048 },     // held at N/2
        { 1e9f, 1 },         // never 0
        { 0.0f, 2048 },
        { -100.0f, 2048 },
        { std::numeric_limits<float>::quiet_NaN(), 2048 },
    };
    for (const auto& c : cases)
    {
        estimation.setCutoffFrequency (c.fc);
        EXPECT_EQ (estimation.getOrder(), c.order) << c.fc << " Hz";
    }
}

TEST (SpectralEnvelopeEstimation, FlatAndZeroSpectraGiveFlatEnvelopesInOneRound)
{
    SpectralEnvelopeEstimation estimation;
    estimation.init (1024, 44100.0f);

    struct Case
    {
        float magnitude;
        float envelope;
    };
    // A constant spectrum is already its own envelope, so one round suffices; an all-zero spectrum
    // comes back at 1e-24 rather than 0.
    const Case cases[] = { { 0.25f, 0.25f }, { 3.0f, 3.0f }, { 0.0f, 1e-24f } };
    for (const auto& c : cases)
    {
        // A 1024-point transform has 1024 / 2 + 1 = 513 bins.
        Vector<float> magnitude (513), envelope (513);
        std::fill (magnitude.begin(), magnitude.end(), c.magnitude);
        EXPECT_EQ (estimation.estimate (magnitude, envelope), 1) << c.magnitude;
        for (int k = 0; k < 513; ++k)
            ASSERT_NEAR (envelope[k] / c.envelope, 1.0f, 1e-3f) << "bin " << k << " of " << c.magnitude;
    }
}

namespace
{
    // A harmonic spectrum with a falling formant shape over a noise floor.
    void harmonicSpectrum (Vector<float>& magnitude, int bins)
    {
        // A floor of 1e-4 everywhere, then a three-bin peak every 23 bins whose level falls as 1 /
        // (1 + 0.02 h²); harmonic 10 sits at 1/3, with its two neighbours at half that.
        for (int k = 0; k < bins; ++k)
            magnitude[k] = 1e-4f;
        // With 2049 bins the last harmonic is h = 89, centred on bin 2047.
        for (int h = 1; h * 23 < bins; ++h)
        {
            const float level = 1.0f / (1.0f + 0.02f * (float) (h * h));
            magnitude[h * 23] = level;
            magnitude[h * 23 - 1] = level * 0.5f;
            magnitude[h * 23 + 1] = level * 0.5f;
        }
    }
}

TEST (SpectralEnvelopeEstimation, EnvelopeLiesOnTopOfAHarmonicSpectrum)
{
    SpectralEnvelopeEstimation estimation;
    estimation.init (4096, 44100.0f);
    Vector<float> magnitude (2049), envelope (2049);
    harmonicSpectrum (magnitude, 2049);

    // A peaked spectrum needs more than one round but converges before kMaxIterations.
    const int rounds = estimation.estimate (magnitude, envelope);
    EXPECT_GT (rounds, 1);
    EXPECT_LT (rounds, SpectralEnvelopeEstimation::kMaxIterations);

    // No bin lies more than the threshold (in natural-log units) above it ...
    for (int k = 0; k < 2048; ++k)
        ASSERT_LE (std::log (magnitude[k]) - std::log (envelope[k]), estimation.getThreshold() + 1e-3f) << k;
    // ... and it follows the harmonics, not the noise floor, between them.
    for (int h = 2; h < 40; ++h)
    {
        // Bin h*23+11 lies midway between harmonics h and h+1, where the raw spectrum is only the
        // 1e-4 floor.
        const float between = envelope[h * 23 + 11];
        EXPECT_GT (between, 0.05f * magnitude[h * 23]) << "harmonic " << h;
    }
}

TEST (SpectralEnvelopeEstimation, UnusableInputStillEndsWithAFiniteEnvelope)
{
    SpectralEnvelopeEstimation estimation;
    estimation.init (512, 44100.0f);
    Vector<float> magnitude (257), envelope (257);
    harmonicSpectrum (magnitude, 257);
    // NaN, infinity and a negative value sit among ordinary bins; the round count stays in range
    // and the envelope holds no NaN.
    magnitude[5] = std::numeric_limits<float>::quiet_NaN();
    magnitude[9] = std::numeric_limits<float>::infinity();
    magnitude[11] = -1.0f;

    const int rounds = estimation.estimate (magnitude, envelope);
    EXPECT_GE (rounds, 1);
    EXPECT_LE (rounds, SpectralEnvelopeEstimation::kMaxIterations);
    for (int k = 0; k < 257; ++k)
        ASSERT_FALSE (std::isnan (envelope[k])) << k;

    // A short magnitude reads the floor for the missing bins; an estimator
    // that was never initialised writes nothing.
    Vector<float> shortMagnitude (10);
    std::fill (shortMagnitude.begin(), shortMagnitude.end(), 1.0f);
    // The estimator was set up for 257 bins; ten still give at least one round.
    EXPECT_GE (estimation.estimate (shortMagnitude, envelope), 1);

    SpectralEnvelopeEstimation uninitialised;
    envelope[0] = 42.0f;
    EXPECT_EQ (uninitialised.estimate (magnitude, envelope), 0);
    EXPECT_EQ (envelope[0], 42.0f);
}

TEST (SpectralEnvelopeEstimation, WarpMovesFeaturesAndClampsSources)
{
    const int bins = 9;
    // Each bin holds its own index, so a warped value names the source bin it was read from.
    auto ramp = [] {
        std::vector<float> v (9);
        std::iota (v.begin(), v.end(), 0.0f);
        return v;
    };
    struct Case
    {
        const char* name;
        int split;
        float low, high;
        std::vector<float> expected;
    };
    // Each expected value is source bin floor(k / factor), clamped to bin 8, with the low factor
    // below split and the high factor from split up. For example, factor 0.5 sends bin 3 to read
    // bin 6, and factor 2 sends bin 5 to read bin 2. A split above the bins is held at 9 and a
    // negative split counts as 0.
    const Case cases[] = {
        { "no warping", 4, 1.0f, 1.0f, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "upper band down by 0.5 reads twice as high", 2, 1.0f, 0.5f, { 0, 1, 4, 6, 8, 8, 8, 8, 8 } },
        { "upper band up by 2", 2, 1.0f, 2.0f, { 0, 1, 1, 1, 2, 2, 3, 3, 4 } },
        { "low band up by 2", 4, 2.0f, 1.0f, { 0, 0, 1, 1, 4, 5, 6, 7, 8 } },
        { "low band down by 0.5", 4, 0.5f, 1.0f, { 0, 2, 4, 6, 4, 5, 6, 7, 8 } },
        { "split beyond the bins is held at the end", 1000, 2.0f, 0.5f, { 0, 0, 1, 1, 2, 2, 3, 3, 4 } },
        { "negative split: the whole spectrum is upper band", -5, 2.0f, 0.5f, { 0, 2, 4, 6, 8, 8, 8, 8, 8 } },
        { "extreme ratios", 4, 1e30f, 1e-30f, { 0, 0, 0, 0, 8, 8, 8, 8, 8 } },
        { "unusable factors do not warp", 4, std::numeric_limits<float>::quiet_NaN(), -2.0f, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } },
    };
    for (const auto& c : cases)
    {
        auto env = ramp();
        // warp is static and edits the envelope in place, yet every expected value is an original
        // ramp value.
        SpectralEnvelopeEstimation::warp (env.data(), bins, c.split, c.low, c.high);
        EXPECT_EQ (env, c.expected) << c.name;
    }
}

TEST (SpectralEnvelopeEstimation, FrameCorrection)
{
    SpectralEnvelopeEstimation estimation;
    estimation.init (4096, 44100.0f);
    // The split bin grows linearly with the ratio, 16 at 1 and 32 at 2, and is held at the bin
    // count for 1e9.
    EXPECT_EQ (estimation.splitBin (1.0f, 2049), 16);
    EXPECT_EQ (estimation.splitBin (2.0f, 2049), 32);
    EXPECT_EQ (estimation.splitBin (1e9f, 2049), 2049);
    EXPECT_EQ (estimation.splitBin (0.0f, 2049), 16) << "an unusable ratio counts as 1";

    AnalysisFrame frame;
    frame.init (4096, 1024, 1);
    harmonicSpectrum (frame.magnitude, 2049);

    // Preservation off: the envelope vectors keep their contents.
    frame.envelope[3] = 7.0f;
    frame.envelopeValid = true;
    // With preservation off only the validity flag changes; the 7 written at bin 3 survives.
    estimation.correctFrame (frame, false, 1.0f, 1.0f);
    EXPECT_FALSE (frame.envelopeValid);
    EXPECT_EQ (frame.envelope[3], 7.0f);

    // Both factors 1: the envelope is the estimate, its reciprocal alongside.
    Vector<float> expected (2049);
    // A reference estimate of the same magnitude, taken before correction, so each bin can be
    // compared exactly.
    estimation.estimate (frame.magnitude, expected);
    estimation.correctFrame (frame, true, 1.0f, 1.0f);
    EXPECT_TRUE (frame.envelopeValid);
    for (int k = 0; k < 2049; ++k)
    {
        ASSERT_FLOAT_EQ (frame.envelope[k], expected[k]) << k;
        ASSERT_NEAR (frame.inverseEnvelope[k] * expected[k], 1.0f, 1e-5f) << k;
    }

    // Extreme ratios warp within the frame's bins; the reciprocal stays unwarped.
    estimation.correctFrame (frame, true, 1e30f, 1e-30f);
    // splitBin(1e30) is held at 2049, so every bin lies in the low band, and a factor of 1e30
    // sends every source to bin 0.
    EXPECT_TRUE (frame.envelopeValid);
    for (int k = 0; k < 2049; ++k)
    {
        ASSERT_FLOAT_EQ (frame.envelope[k], expected[0]) << "everything below the held split reads bin 0: " << k;
        ASSERT_NEAR (frame.inverseEnvelope[k] * expected[k], 1.0f, 1e-5f) << k;
    }
}
