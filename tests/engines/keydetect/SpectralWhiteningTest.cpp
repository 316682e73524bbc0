/*
 * Checks local whitening. configure(size, 0.5, 3) builds a symmetric window of 2 · halfWidth + 1
 * taps. apply subtracts the window-weighted local mean from each bin and divides by a local
 * deviation, optionally subtracting that deviation as well. Each apply overwrites
 * getLocalDeviation, so the test reads it right after the call it checks.
 */
#include "engines/keydetect/SpectralWhitening.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

TEST (SpectralWhitening, WindowOfTheDetectorConfiguration)
{
    SpectralWhitening w;
    ASSERT_TRUE (w.configure (256, 0.5f, 3));
    // Half width 9 gives 19 taps, with weight 1 at the centre and 0.08 at both ends.
    EXPECT_EQ (w.getHalfWidth(), 9);
    ASSERT_EQ (w.getWindow().size(), 19);
    EXPECT_FLOAT_EQ (w.getWindow()[9], 1.0f);
    EXPECT_NEAR (w.getWindow()[0], 0.08f, 1e-6f);
    EXPECT_NEAR (w.getWindow()[18], 0.08f, 1e-6f);
}

TEST (SpectralWhitening, ConstantSpikeAndSilence)
{
    SpectralWhitening w;
    ASSERT_TRUE (w.configure (256, 0.5f, 3));
    const int c = 9;

    // A constant whitens to 0 below the top edge; the top c bins exceed their
    // cut mean and come out positive.
    Vector<float> x (256);
    for (float& v : x)
        v = 2.0f;
    // apply may run in place, with one vector as both input and output.
    ASSERT_TRUE (w.apply (x, x, 1e-4f, false));
    for (int i = 0; i < 256 - c; ++i)
        ASSERT_EQ (x[i], 0.0f) << i;
    // Bin 256 − c, the first of the top bins, is left out of the positive check.
    for (int i = 256 - c + 1; i < 256; ++i)
        ASSERT_GT (x[i], 0.0f) << i;

    // A single spike stands out alone.
    Vector<float> in (256), out (256);
    in[100] = 1.0f;
    ASSERT_TRUE (w.apply (out, in, 1e-4f, false));
    // The spike's local mean is 1 · window[9] / windowSum, so its whitened value is (1 −
    // 1/windowSum) divided by the deviation there. Neighbours come out 0 rather than negative.
    EXPECT_NEAR (out[100], (1.0f - 1.0f / w.getWindowSum()) / w.getLocalDeviation()[100], 1e-5f);
    EXPECT_GT (out[100], 1.0f);
    for (int i = 0; i < 256; ++i)
    {
        if (i != 100)
            ASSERT_EQ (out[i], 0.0f) << i;
    }

    // Zeros stay zeros: the deviation is never 0.
    Vector<float> zero (256), z (256);
    ASSERT_TRUE (w.apply (z, zero, 1e-4f, false));
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (z[i], 0.0f);
        // The deviation floors at FLT_MIN, so whitening silence gives 0 rather than NaN.
        ASSERT_EQ (w.getLocalDeviation()[i], FLT_MIN);
    }

    // Subtracting the deviation removes more.
    ASSERT_TRUE (w.apply (out, in, 1e-4f, true));
    EXPECT_NEAR (out[100], (1.0f - 1.0f / w.getWindowSum() - w.getLocalDeviation()[100]) / w.getLocalDeviation()[100], 1e-5f);
}

TEST (SpectralWhitening, RefusesUnusableConfigurationsAndShortVectors)
{
    SpectralWhitening w;
    // The size must cover the whole 19-tap window; exactly 19 is accepted below.
    EXPECT_FALSE (w.configure (18, 0.5f, 3)); // shorter than the window
    EXPECT_FALSE (w.configure (256, std::numeric_limits<float>::quiet_NaN(), 3));
    EXPECT_FALSE (w.configure (256, 0.5f, 0));
    Vector<float> a (256);
    // apply refuses to run before a successful configure.
    EXPECT_FALSE (w.apply (a, a, 1e-4f, false));
    ASSERT_TRUE (w.configure (19, 0.5f, 3));
    Vector<float> shortVec (10);
    EXPECT_FALSE (w.apply (shortVec, a, 1e-4f, false));
}
