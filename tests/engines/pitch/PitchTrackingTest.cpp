#include "engines/pitch/PitchTracking.h"

#include "engines/pitch/AnalysisFrame.h"
#include "engines/pitch/FrameRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Line
{
    float frequency;
    float amplitude;
};

// Feeds frames through a frame history and the tracker, one hop per call.
struct Tracker
{
    static constexpr int kHistory = 12;
    FrameRing ring;
    AnalysisFrame frames[kHistory];
    PitchTracking tracking;
    Vector<float> claimDistance { 1024 };
    Vector<float> scratch { kHistory };
    RatioAssignmentSettings settings;
    std::vector<PitchRegion> regions;
    int hop = 0;
    int idx = 0;

    Tracker (int lookahead, int gapHops, int maxTracks = 16)
    {
        ring.allocate (kHistory);
        for (auto& f : frames)
            f.init (4096, 1024, 1);
        tracking.init (8, 1024, maxTracks, kHistory, ring);
        tracking.setLookahead (lookahead);
        tracking.setGapHops (gapHops);
        tracking.setToleranceCents (50.0f);
        tracking.setMaximumFundamental (1000.0f);
        settings.sampleRate = 44100.0f;
        settings.hopSize = 512;
        settings.smoothingTime = 0.0f;
        settings.harmonicFrequencyLimit = 3000.0f;
    }

    void addRegion (float centre, float ratio)
    {
        regions.push_back ({ centre, centre * 0.9715f, centre * 1.0293f, ratio, true });
        settings.regions = regions.data();
        settings.regionCount = static_cast<int> (regions.size());
    }

    // lines ascending; candidates are indices into lines.
    AnalysisFrame& next (const std::vector<Line>& lines, const std::vector<int>& candidates)
    {
        AnalysisFrame& f = frames[hop++ % kHistory];
        f.clearPeaks();
        for (const Line& l : lines)
        {
            SpectralPeak* p = f.addPeak();
            p->frequency = l.frequency;
            p->amplitude = l.amplitude;
        }
        idx = ring.push (&f);
        f.setAnalysisIndex (idx);
        tracking.update (f, candidates.data(), static_cast<int> (candidates.size()));
        tracking.assignRatios (ring, settings, claimDistance, scratch);
        return f;
    }

    const PitchTrack& track (int i) const { return tracking.getActiveTrack (i); }
    int state (int i) const { return track (i).state[idx]; }
};
} // namespace

TEST (PitchTrackingTest, SteadyToneKeepsOneTrackAndSmoothsItsRatio)
{
    Tracker t (0, 2);
    t.addRegion (220.0f, 1.5f);
    t.settings.smoothingTime = 46.0f;

    AnalysisFrame& first = t.next ({ { 220.0f, 1.0f } }, { 0 });
    ASSERT_EQ (t.tracking.getActiveCount(), 1);
    EXPECT_EQ (t.state (0), 1);
    // The first ratio is the target itself; the fundamental carries it alone.
    EXPECT_FLOAT_EQ (t.track (0).ratio[t.idx], 1.5f);
    ASSERT_EQ (first.peaks()[0].count, 1);
    EXPECT_FLOAT_EQ (first.peaks()[0].ratio[0], 1.5f);
    EXPECT_FLOAT_EQ (first.peaks()[0].weight[0], 1.0f);

    for (int k = 0; k < 4; ++k)
    {
        t.next ({ { 220.0f, 1.0f } }, { 0 });
        ASSERT_EQ (t.tracking.getActiveCount(), 1);
        EXPECT_EQ (t.state (0), 1);
        EXPECT_FLOAT_EQ (t.track (0).growth, 1.0f);
        EXPECT_FLOAT_EQ (t.track (0).predictedFrequency, 220.0f);
    }

    // A new target is approached with the smoothing time.
    t.regions[0].ratio = 2.0f;
    t.next ({ { 220.0f, 1.0f } }, { 0 });
    const float a = 1.0f - std::exp (512.0f * -2.2f / 44100.0f / 0.046f);
    EXPECT_NEAR (t.track (0).ratio[t.idx], (1.0f - a) * 1.5f + a * 2.0f, 1e-6f);

    // With correction 1 the peak is also pulled onto the region's centre.
    Tracker c (0, 2);
    c.addRegion (220.0f, 1.0f);
    c.settings.correctionAmount = 1.0f;
    c.next ({ { 222.0f, 1.0f } }, { 0 });
    EXPECT_FLOAT_EQ (c.track (0).ratio[c.idx], 220.0f / 222.0f);
}

TEST (PitchTrackingTest, GapsEndingAndRemoval)
{
    const int D = 2;
    Tracker t (D, 2);
    const std::vector<Line> tone { { 300.0f, 1.0f } };
    t.next (tone, { 0 });
    t.next (tone, { 0 });

    // Missing for one hop: a gap, then continued.
    t.next ({}, {});
    EXPECT_EQ (t.state (0), 2);
    t.next (tone, { 0 });
    EXPECT_EQ (t.state (0), 1);
    EXPECT_EQ (t.track (0).gapStart, -1);

    // Continued by a peak that is not a candidate: state 3, the gap still runs.
    const int expected[] = { 3, 3, 4 };
    for (int s : expected)
    {
        t.next (tone, {});
        ASSERT_EQ (t.tracking.getActiveCount(), 1);
        EXPECT_EQ (t.state (0), s);
    }
    // Ending: still present for D hops, removed D + 1 hops after it began.
    for (int k = 0; k < D; ++k)
    {
        t.next ({}, {});
        ASSERT_EQ (t.tracking.getActiveCount(), 1);
        EXPECT_EQ (t.state (0), 4);
    }
    t.next ({}, {});
    EXPECT_EQ (t.tracking.getActiveCount(), 0);

    // A gap time of 0 ends a track at its first miss.
    Tracker z (D, 0);
    z.next (tone, { 0 });
    z.next ({}, {});
    EXPECT_EQ (z.state (0), 4);
}

TEST (PitchTrackingTest, CompetingTracksKeepTheCheaperMatch)
{
    const struct { float ampLow, ampHigh; int winner; } cases[] = {
        { 1.0f, 0.5f, 0 }, // the first track is cheaper and keeps the peak
        { 0.5f, 1.0f, 1 }, // the second displaces it; the first searches again
    };
    for (const auto& c : cases)
    {
        Tracker t (0, 3);
        t.next ({ { 200.0f, c.ampLow }, { 205.0f, c.ampHigh } }, { 0, 1 });
        ASSERT_EQ (t.tracking.getActiveCount(), 2);
        t.next ({ { 202.0f, 0.9f } }, { 0 });
        ASSERT_EQ (t.tracking.getActiveCount(), 2);
        EXPECT_EQ (t.state (c.winner), 1);
        EXPECT_EQ (t.track (c.winner).peakIndex[t.idx], 0);
        EXPECT_EQ (t.state (1 - c.winner), 2);
    }
}

TEST (PitchTrackingTest, PredictionAboveMaximumFundamentalCollapsesToIt)
{
    Tracker t (0, 3);
    t.next ({ { 980.0f, 1.0f } }, { 0 });
    t.next ({ { 990.0f, 1.0f } }, { 0 });
    t.next ({ { 1000.0f, 1.0f } }, { 0 }); // growth 1000/990 predicts ~1010 Hz
    ASSERT_GT (t.track (0).predictedFrequency, 1000.0f);
    t.next ({ { 1005.0f, 1.0f } }, { 0 });
    EXPECT_EQ (t.state (0), 2); // only exactly 1000 Hz could continue it
    EXPECT_EQ (t.tracking.getActiveCount(), 2);
}

TEST (PitchTrackingTest, SharedHarmonicCarriesBothRatios)
{
    Tracker t (0, 2);
    t.addRegion (200.0f, 1.0f);
    t.addRegion (300.0f, 1.5f);
    t.settings.harmonicFrequencyLimit = 700.0f;
    const float a1 = 1.0f, a2 = 0.8f;
    AnalysisFrame& f = t.next ({ { 200.0f, a1 }, { 300.0f, a2 }, { 400.0f, 0.3f }, { 600.0f, 0.4f }, { 900.0f, 0.2f } },
                               { 0, 1 });
    const auto& p = f.peaks();
    ASSERT_EQ (p[2].count, 1); // 400 Hz: harmonic 2 of 200 Hz only
    EXPECT_FLOAT_EQ (p[2].ratio[0], 1.0f);

    ASSERT_EQ (p[3].count, 2); // 600 Hz: harmonic 3 of 200 Hz and 2 of 300 Hz
    EXPECT_FLOAT_EQ (p[3].ratio[0], 1.0f);
    EXPECT_FLOAT_EQ (p[3].ratio[1], 1.5f);
    EXPECT_NEAR (p[3].weight[0] / p[3].weight[1], (a1 / 9.0f) / (a2 / 4.0f), 1e-5f);
    EXPECT_NEAR (p[3].weight[0] + p[3].weight[1], 1.0f, 1e-6f);

    EXPECT_EQ (p[4].count, 0); // 900 Hz lies above the harmonic frequency limit
    EXPECT_EQ (p[1].count, 1);
    EXPECT_FLOAT_EQ (p[1].ratio[0], 1.5f);
}

TEST (PitchTrackingTest, NearestClaimTakesASharedPeak)
{
    // 600 Hz is exactly harmonic 2 of 300 Hz but 13 cents below harmonic 3
    // of 201.5 Hz: only the nearer note moves it, whichever claims first.
    for (const bool lowerFirst : { true, false })
    {
        SCOPED_TRACE (lowerFirst);
        Tracker t (0, 2);
        t.addRegion (200.0f, lowerFirst ? 1.0f : 1.2f);
        t.addRegion (300.0f, lowerFirst ? 1.5f : 1.0f);
        t.settings.harmonicFrequencyLimit = 700.0f;
        AnalysisFrame& f = t.next ({ { 201.5f, 1.0f }, { 300.0f, 0.8f }, { 600.0f, 0.4f } }, { 0, 1 });
        const auto& p = f.peaks();
        ASSERT_EQ (p[2].count, 1);
        EXPECT_FLOAT_EQ (p[2].ratio[0], lowerFirst ? 1.5f : 1.0f);
        EXPECT_FLOAT_EQ (p[2].weight[0], 1.0f);
    }
}

TEST (PitchTrackingTest, FullPoolDropsNewCandidates)
{
    Tracker t (0, 3, 2);
    t.next ({ { 200.0f, 1.0f }, { 300.0f, 1.0f }, { 450.0f, 1.0f } }, { 0, 1, 2 });
    EXPECT_EQ (t.tracking.getActiveCount(), 2);
    EXPECT_FLOAT_EQ (t.track (0).frequency[t.idx], 200.0f);
    EXPECT_FLOAT_EQ (t.track (1).frequency[t.idx], 300.0f);

    t.tracking.reset();
    EXPECT_EQ (t.tracking.getActiveCount(), 0);
}
