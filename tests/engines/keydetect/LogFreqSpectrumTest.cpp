/*
 * Checks the mapping of a frameSize-sample frame onto log-spaced bins. configure validates the
 * settings and builds one kernel per output bin: a first FFT bin, a count and non-negative
 * weights. process fills a caller-sized vector from a raw frame. A failed configure leaves the
 * object unconfigured, and process then returns false.
 */
#include "engines/keydetect/LogFreqSpectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// 7.111111 octaves × 36 bins per octave gives the 256 bins, running from 49 semitones below 440 Hz
// up to 3520 Hz at bin 255.
LogFreqSpectrumConfig detectorConfig()
{
    LogFreqSpectrumConfig c;
    c.sampleRate = 11025.0f;
    c.lowestFrequency = std::pow (2.0f, -4.0833335f) * 440.0f;
    c.octaves = 7.111111f;
    c.binsPerSemitone = 3;
    c.frameSize = 4096;
    return c;
}

// Synthesises a sine of amplitude 0.5 at 11025 Hz and returns the index of the strongest output
// bin; ties go to the first maximum.
int loudestBin (LogFreqSpectrum& s, double freq)
{
    std::vector<float> frame (4096);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<float> (0.5 * std::sin (2.0 * 3.14159265358979 * freq * static_cast<double> (i) / 11025.0));
    Vector<float> out (s.getNumBins());
    EXPECT_TRUE (s.process (out, frame.data()));
    return static_cast<int> (std::max_element (out.begin(), out.end()) - out.begin());
}
} // namespace

TEST (LogFreqSpectrum, BinGeometryOfTheDetectorConfiguration)
{
    LogFreqSpectrum s;
    ASSERT_TRUE (s.configure (detectorConfig()));
    EXPECT_EQ (s.getNumBins(), 256);
    EXPECT_NEAR (s.getBinFrequency (147), 440.0f, 0.01f);
    EXPECT_NEAR (s.getBinFrequency (255), 3520.0f, 0.05f);

    // At 11025 Hz over 4096 samples, an FFT bin is about 2.69 Hz wide. The lowest bin, near 26 Hz,
    // draws on FFT bins 9 and 10, while bin 255 spans 53 FFT bins ending at 1334 (about 3591 Hz).
    EXPECT_EQ (s.getKernel (0).firstBin, 9);
    EXPECT_EQ (s.getKernel (0).count, 2);
    EXPECT_EQ (s.getKernel (255).count, 53);
    EXPECT_EQ (s.getKernel (255).firstBin + s.getKernel (255).count - 1, 1334);
    for (int n = 0; n < 256; ++n)
        for (int j = 0; j < s.getKernel (n).count; ++j)
            ASSERT_GE (s.getKernel (n).weights[j], 0.0f) << n << " " << j;

    struct Case
    {
        double freq;
        int bin;
    };
    // One bin is a third of a semitone: 440 · 2^(1/36) Hz peaks at 148, and 261.63 Hz, nine
    // semitones below 440, peaks 27 bins lower at 120.
    for (const Case& c : { Case { 440.0, 147 }, Case { 261.63, 120 }, Case { 110.0, 75 }, Case { 1760.0, 219 },
                           Case { 440.0 * std::pow (2.0, 1.0 / 36.0), 148 } })
        EXPECT_EQ (loudestBin (s, c.freq), c.bin) << c.freq;

    // Silence maps to exact zeros in every bin.
    std::vector<float> zeros (4096, 0.0f);
    Vector<float> out (256);
    ASSERT_TRUE (s.process (out, zeros.data()));
    for (float v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (LogFreqSpectrum, DefaultsAndRefusedConfigurations)
{
    LogFreqSpectrumConfig c;
    c.sampleRate = 44100.0f;
    LogFreqSpectrum s;
    ASSERT_TRUE (s.configure (c));
    // With only the sample rate set, the default settings give 108 bins.
    EXPECT_EQ (s.getNumBins(), 108);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<LogFreqSpectrumConfig> bad (7, detectorConfig());
    bad[0].sampleRate = -1.0f; // never set
    bad[1].sampleRate = nan;
    bad[2].lowestFrequency = nan;
    bad[3].octaves = 0.0f;
    bad[4].binsPerSemitone = 0;
    bad[5].frameSize = 4000; // the FFT refuses it
    bad[6].fineFactor = 0;
    for (size_t i = 0; i < bad.size(); ++i)
    {
        // A refused configure also drops the earlier valid setup, unlike a refused IterativeHSS
        // configuration.
        EXPECT_FALSE (s.configure (bad[i])) << i;
        EXPECT_FALSE (s.isConfigured()) << i;
    }
    Vector<float> out (256);
    std::vector<float> frame (4096, 0.0f);
    EXPECT_FALSE (s.process (out, frame.data()));

    ASSERT_TRUE (s.configure (detectorConfig()));
    Vector<float> shortOut (10);
    // process also rejects an output vector shorter than getNumBins().
    EXPECT_FALSE (s.process (shortOut, frame.data()));
}
