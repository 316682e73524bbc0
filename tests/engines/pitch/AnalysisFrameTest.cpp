/*
 * Tests the per-hop analysis record AnalysisFrame, the FrameRing of frame pointers, and msToHops.
 * init(frameSize, maxPeaks, channels) sizes every per-bin array to frameSize / 2 + 1 bins, so 4096
 * gives 2049. It reserves maxPeaks slots for the peak list. A second init with the same sizes
 * keeps the buffers and clears their contents; other sizes build them anew.
 */
#include "engines/pitch/AnalysisFrame.h"
#include "engines/pitch/AnalysisTiming.h"
#include "engines/pitch/FrameRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (AnalysisFrame, InitSizesEverythingForTheFrame)
{
    AnalysisFrame frame;
    frame.init (4096, 1024, 2);

    EXPECT_EQ (frame.getChannels(), 2);
    EXPECT_EQ (frame.getBins(), 2049);
    EXPECT_EQ (frame.spectrum (0).size(), 2049);
    EXPECT_EQ (frame.spectrum (1).size(), 2049);
    EXPECT_EQ (frame.magnitude.size(), 2049);
    EXPECT_EQ (frame.envelope.size(), 2049);
    EXPECT_EQ (frame.inverseEnvelope.size(), 2049);
    ASSERT_EQ (frame.binState.size(), 2049);
    // After init, every bin starts in the stationary state.
    for (int s : frame.binState)
        EXPECT_EQ (s, AnalysisFrame::kStationary);
    EXPECT_TRUE (frame.peaks().empty());
    EXPECT_EQ (frame.peaks().capacity(), 1024);
    EXPECT_EQ (frame.getMaxPeaks(), 1024);
    EXPECT_EQ (frame.getAnalysisIndex(), 0);
    EXPECT_EQ (frame.getSynthesisIndex(), 0);
    EXPECT_FALSE (frame.envelopeValid);
}

TEST (AnalysisFrame, ReinitWithSameSizesReusesStorageAndResetsContents)
{
    AnalysisFrame frame;
    frame.init (64, 16, 2);

    // The addresses are taken before the second init, to show it reuses the same storage.
    const float* spectrumStorage = frame.spectrum (1).re();
    const float* magnitudeStorage = frame.magnitude.data();
    frame.spectrum (1).at (3).re = 5.0f;
    frame.magnitude[7] = 2.0f;
    frame.envelope[1] = 3.0f;
    frame.binState[4] = AnalysisFrame::kTransient;
    frame.addPeak();
    frame.setAnalysisIndex (3);
    frame.setSynthesisIndex (4);
    frame.envelopeValid = true;

    // Same sizes as before, so only the contents and the indices are reset.
    frame.init (64, 16, 2);
    EXPECT_EQ (frame.spectrum (1).re(), spectrumStorage);
    EXPECT_EQ (frame.magnitude.data(), magnitudeStorage);
    EXPECT_EQ (frame.spectrum (1).at (3).re, 0.0f);
    EXPECT_EQ (frame.magnitude[7], 0.0f);
    EXPECT_EQ (frame.envelope[1], 0.0f);
    EXPECT_EQ (frame.binState[4], AnalysisFrame::kStationary);
    EXPECT_EQ (frame.peaks().size(), 0);
    EXPECT_EQ (frame.getAnalysisIndex(), 0);
    EXPECT_EQ (frame.getSynthesisIndex(), 0);
    EXPECT_FALSE (frame.envelopeValid);

    // Another channel count and size create the spectra anew.
    frame.init (128, 32, 1);
    // 128 gives 65 bins, and the peak capacity follows the new maxPeaks of 32.
    EXPECT_EQ (frame.getChannels(), 1);
    EXPECT_EQ (frame.spectrum (0).size(), 65);
    EXPECT_EQ (frame.magnitude.size(), 65);
    EXPECT_EQ (frame.binState.size(), 65);
    EXPECT_EQ (frame.peaks().capacity(), 32);
}

TEST (AnalysisFrame, PeaksStartAsDefaultsAndTheListIsBounded)
{
    // In a default peak only the first ratio and weight are 1; the rest up to kMaxRatios are 0.
    const SpectralPeak defaults;
    EXPECT_EQ (defaults.kind, SpectralPeak::kStationary);
    EXPECT_EQ (defaults.ratio[0], 1.0f);
    EXPECT_EQ (defaults.weight[0], 1.0f);
    EXPECT_EQ (defaults.count, 0);
    EXPECT_EQ (defaults.bin, 0);
    EXPECT_FALSE (defaults.onset);
    for (int i = 1; i < SpectralPeak::kMaxRatios; ++i)
    {
        EXPECT_EQ (defaults.ratio[i], 0.0f);
        EXPECT_EQ (defaults.weight[i], 0.0f);
    }

    AnalysisFrame frame;
    frame.init (16, 2, 1);
    // With maxPeaks 2, a third addPeak returns null instead of growing the list.
    SpectralPeak* first = frame.addPeak();
    ASSERT_NE (first, nullptr);
    first->kind = SpectralPeak::kTransient;
    first->ratio[0] = 2.0f;
    ASSERT_NE (frame.addPeak(), nullptr);
    EXPECT_EQ (frame.addPeak(), nullptr) << "a full list refuses more peaks";
    EXPECT_EQ (frame.peaks().size(), 2);

    // clearPeaks keeps the capacity. The next addPeak hands back a default peak even though that
    // slot held a modified one.
    frame.clearPeaks();
    EXPECT_EQ (frame.peaks().capacity(), 2);
    SpectralPeak* again = frame.addPeak();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->kind, SpectralPeak::kStationary) << "an added peak is a default peak";
    EXPECT_EQ (again->ratio[0], 1.0f);
}

TEST (FrameRing, NewestAndOlderEntriesWrapAround)
{
    AnalysisFrame frames[5];
    FrameRing ring;
    EXPECT_FALSE (ring.isAllocated());
    // The ring stores pointers to frames owned by the caller; allocate only sizes it.
    ring.allocate (3);
    EXPECT_TRUE (ring.isAllocated());
    EXPECT_EQ (ring.getLength(), 3);
    // The position is -1 until the first push, and every entry reads null.
    EXPECT_EQ (ring.getPosition(), -1);
    EXPECT_EQ (ring.get (0), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (ring.at (i), nullptr);

    // push returns the position it wrote.
    EXPECT_EQ (ring.push (&frames[0]), 0);
    EXPECT_EQ (ring.get (0), &frames[0]);
    EXPECT_EQ (ring.get (1), nullptr) << "older entries of a fresh ring are null";

    ring.push (&frames[1]);
    ring.push (&frames[2]);
    // With length 3, positions run 0, 1, 2, then back to 0.
    EXPECT_EQ (ring.push (&frames[3]), 0) << "the fourth frame wraps to position 0";
    EXPECT_EQ (ring.get (0), &frames[3]);
    EXPECT_EQ (ring.get (1), &frames[2]);
    EXPECT_EQ (ring.get (2), &frames[1]);
    // Two entries back from position 0 is position 1, counting 0 → 2 → 1.
    EXPECT_EQ (ring.positionOf (2), 1);
    // Ages past length - 1, negative ages and out-of-range slots all read null.
    EXPECT_EQ (ring.get (3), nullptr);
    EXPECT_EQ (ring.get (-1), nullptr);
    EXPECT_EQ (ring.at (3), nullptr);

    // clear forgets the entries and the position but keeps the length.
    ring.clear();
    EXPECT_EQ (ring.getPosition(), -1);
    EXPECT_EQ (ring.get (0), nullptr);
    EXPECT_EQ (ring.getLength(), 3);

    FrameRing empty;
    // A zero-length ring refuses every push with -1.
    empty.allocate (0);
    EXPECT_EQ (empty.push (&frames[4]), -1);
    EXPECT_EQ (empty.get (0), nullptr);
}

TEST (AnalysisTiming, MillisecondsBecomeHopsRoundedUp)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float ms, sampleRate;
        int32_t hop, hops;
    };
    // Worked cases: 100 ms at 44100 Hz is 4410 samples, and 4410 / 512 = 8.61, which rounds up to
    // 9. 1000 ms at 48000 Hz is 93.75 hops, so 94. Zero, negative or NaN times and a hop of 0 give
    // 0. 1e30 ms with a hop of 1 saturates at 1 << 30.
    const Case cases[] = {
        { 100.0f, 44100.0f, 512, 9 },    // 8.61 hops
        { 10.0f, 44100.0f, 512, 1 },
        { 1000.0f, 512.0f, 512, 1 },     // exactly one hop
        { 1000.0f, 48000.0f, 512, 94 },  // 93.75
        { 0.0f, 44100.0f, 512, 0 },
        { -50.0f, 44100.0f, 512, 0 },
        { nan, 44100.0f, 512, 0 },
        { 100.0f, 44100.0f, 0, 0 },
        { 1e30f, 44100.0f, 1, 1 << 30 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (msToHops (c.ms, c.sampleRate, c.hop), c.hops) << c.ms << " ms at " << c.sampleRate << ", hop " << c.hop;
}
