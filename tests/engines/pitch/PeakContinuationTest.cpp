#include "engines/pitch/PeakContinuation.h"

#include "engines/pitch/AnalysisFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> voteOn (std::vector<int> flags)
{
    PeakContinuation stage;
    stage.init (64, 64, 10, 30);
    stage.setTransientVoteLength (30);
    stage.vote (flags.data(), static_cast<int> (flags.size()));
    return flags;
}

std::vector<int> repeat (int n, int value) { return std::vector<int> (static_cast<size_t> (n), value); }
} // namespace

TEST (PeakContinuationTest, VoteKeepsRawFlagsBelowHalfWindowAndNeedsAMajorityAbove)
{
    // Fewer than 15 peaks: the raw flags decide.
    const std::vector<int> few { 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1 };
    EXPECT_EQ (voteOn (few), few);

    // 20 peaks all flagged: the first 5 stay flagged, the 15 highest never are.
    std::vector<int> expected = repeat (5, 1);
    expected.resize (20, 0);
    EXPECT_EQ (voteOn (repeat (20, 1)), expected);

    // Exactly 15 peaks: nothing is left to vote on, every flag is cleared.
    EXPECT_EQ (voteOn (repeat (15, 1)), repeat (15, 0));

    // 8 of the first 15 flagged is no majority of 15.
    std::vector<int> minority = repeat (8, 1);
    minority.resize (20, 0);
    EXPECT_EQ (voteOn (minority), repeat (20, 0));

    // 40 peaks, all flagged but one: peak 14 enters the window twice, and the
    // window counts its initial zeros until it is full.
    std::vector<int> dense = repeat (40, 1);
    dense[3] = 0;
    std::vector<int> denseExpected = repeat (25, 1);
    denseExpected.resize (40, 0);
    denseExpected[0] = 1;
    EXPECT_EQ (voteOn (dense), denseExpected);
}

namespace
{
// A frame of 9 bins holding one peak over all bins; the centroid product is
// chosen so that the region's time centroid is `centroid`.
struct Frames
{
    static constexpr int kBins = 9;
    static constexpr int kHistory = 10;
    AnalysisFrame frames[2];
    Vector<float> centroidProduct { kBins };
    PeakContinuation stage;
    int index = 0;

    Frames()
    {
        for (auto& f : frames)
        {
            f.init (16, 4, 1);
            for (int k = 0; k < kBins; ++k)
                f.magnitude[k] = 1.0f;
        }
        stage.init (kBins, 4, kHistory, 30);
        stage.setTransientThreshold (-0.3f);
        stage.setTransientHoldTime (2);
        stage.setTransientVoteLength (30);
    }

    // Analyses the next frame; returns (kind, onset) of its peak.
    std::pair<int, bool> next (float centroid)
    {
        AnalysisFrame& previous = frames[index % 2];
        AnalysisFrame& frame = frames[(index + 1) % 2];
        ++index;
        frame.clearPeaks();
        frame.setAnalysisIndex (index % kHistory);
        SpectralPeak* p = frame.addPeak();
        p->firstBin = 0;
        p->bin = 4;
        p->lastBin = kBins - 1;
        for (int k = 0; k < kBins; ++k)
            centroidProduct[k] = centroid;
        stage.update (frame, previous, centroidProduct);
        for (int k = 0; k < kBins; ++k)
            EXPECT_EQ (frame.binState[k], p->kind);
        return { p->kind, p->onset };
    }
};
} // namespace

TEST (PeakContinuationTest, StateMachineGoesStationaryTransientPostTransientStationary)
{
    Frames f;
    const struct { float centroid; int kind; bool onset; } steps[] = {
        { 0.0f, 1, false }, // early energy: stationary
        { 0.5f, 2, true },  // late energy: a transient starts
        { 0.5f, 2, false }, // still flagged: stays transient
        { 0.0f, 3, true },  // flag gone: post-transient
        { 0.5f, 3, false }, // a new transient during the hold is not detected
        { 0.0f, 3, false }, // two hops since the change: still held
        { 0.0f, 1, true },  // more than two hops: stationary again
        { 0.31f, 2, true }, // just beyond the threshold of -0.3
    };
    int step = 0;
    for (const auto& s : steps)
    {
        const auto [kind, onset] = f.next (s.centroid);
        EXPECT_EQ (kind, s.kind) << "step " << step;
        EXPECT_EQ (onset, s.onset) << "step " << step;
        ++step;
    }
}

TEST (PeakContinuationTest, FrameWithoutPeaksKeepsItsBinStates)
{
    PeakContinuation stage;
    stage.init (9, 4, 10, 30);
    AnalysisFrame previous, frame;
    previous.init (16, 4, 1);
    frame.init (16, 4, 1);
    frame.binState[3] = 2;
    Vector<float> cp (9);
    stage.update (frame, previous, cp);
    EXPECT_EQ (frame.binState[3], 2);
    EXPECT_EQ (frame.binState[0], 1);
}
