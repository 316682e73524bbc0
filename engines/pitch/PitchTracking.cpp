/*
 * Follows spectral peaks hop by hop with a fixed pool of pitch tracks whose histories are
 * circular, indexed by analysis index modulo historyLength. init must run first; update and
 * assignRatios return early until it has. update writes one entry per active track at the new
 * frame's position, matching peaks through TrackAssignment::assign, which drives the recursive
 * match through fields it sets on the tracker. assignRatios reads those entries lookahead hops
 * later, smooths a ratio per track and writes ratio claims and normalised weights into that
 * frame's peaks.
 */
#include "engines/pitch/PitchTracking.h"

#include "engines/base/VtlAlloc.h"
#include "engines/pitch/AnalysisFrame.h"
#include "engines/pitch/FrameRing.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Sentinels above any real cost or cents distance, so a track's first match and a peak's first
// claim always win.
constexpr float kNoCost = 1e37f;
constexpr float kNoClaim = 1e37f;

// % keeps the dividend's sign, so negative positions are shifted up: wrap(-1, 8) gives 7.
int wrap (int position, int length)
{
    const int r = position % length;
    return r < 0 ? r + length : r;
}

// Orders frequencies ascending with any NaN last, so that sorting stays a
// strict weak ordering whatever the input.
bool frequencyLess (float a, float b)
{
    return std::isnan (b) ? ! std::isnan (a) : a < b;
}
} // namespace

// ---------------------------------------------------------------------------
// PitchTrack

void PitchTrack::allocate (int historyLength)
{
    peakIndex.allocate (historyLength);
    frequency.allocate (historyLength);
    amplitude.allocate (historyLength);
    state.allocate (historyLength);
    ratio.allocate (historyLength);
    clearHistory();
}

// A zero ratio here later makes smooth take its target without blending.
void PitchTrack::clearHistory()
{
    for (int k = 0; k < peakIndex.size(); ++k)
    {
        peakIndex[k] = -1;
        frequency[k] = 0.0f;
        amplitude[k] = 0.0f;
        state[k] = 0;
        ratio[k] = 0.0f;
    }
}

void PitchTrack::setEntry (int position, int peak, float f, float a, int s)
{
    peakIndex[position] = peak;
    frequency[position] = f;
    amplitude[position] = a;
    state[position] = s;
}

// ---------------------------------------------------------------------------
// PitchTracking

PitchTracking::PitchTracking() = default;

// The pool is raw memory filled by placement new, so each slot is destroyed by hand before the
// block is freed.
PitchTracking::~PitchTracking()
{
    if (pool != nullptr)
    {
        for (int i = 0; i < maxTracks; ++i)
            pool[i].~PitchTrack();
        vtlFree (pool);
    }
}

void PitchTracking::init (int candidates, int peaks, int tracks, int historyLen, const FrameRing& frames)
{
    if (pool != nullptr)
    {
        for (int i = 0; i < maxTracks; ++i)
            pool[i].~PitchTrack();
        vtlFree (pool);
        pool = nullptr;
        maxTracks = 0;
    }
    activeCount = 0;

    maxCandidates = std::max (candidates, 0);
    maxPeaks = std::max (peaks, 0);
    historyLength = std::max (historyLen, 1);
    history = &frames;
    lookahead = std::min (lookahead, historyLength - 1);

    candidateList.allocate (maxCandidates);
    candidateTracks.allocate (maxCandidates);
    candidatePeaks.allocate (maxCandidates);
    otherList.allocate (maxPeaks);
    otherTracks.allocate (maxPeaks);
    otherPeaks.allocate (maxPeaks);
    newCandidates.allocate (maxCandidates);

    const int count = std::max (tracks, 0);
    best.allocate (count);
    cost.allocate (count);
    assigned.allocate (count);
    collected.allocate (count);
    activeList.allocate (count);

    if (count > 0)
    {
        pool = static_cast<PitchTrack*> (vtlMalloc (static_cast<int32_t> (sizeof (PitchTrack)) * count, 8));
        for (int i = 0; i < count; ++i)
            new (pool + i) PitchTrack();
        // Set before the histories are allocated, so if one of those allocations throws, the
        // destructor still destroys every constructed slot.
        maxTracks = count;
        for (int i = 0; i < count; ++i)
            pool[i].allocate (historyLength);
    }
    initialised = true;
}

void PitchTracking::setLookahead (int hops)
{
    // The decided frame must still be in the history.
    lookahead = std::clamp (hops, 0, std::max (historyLength - 1, 0));
}

void PitchTracking::reset()
{
    // Ages and gap or end markers stay; step 11 of update resets them when it reuses a slot.
    for (int i = 0; i < maxTracks; ++i)
    {
        pool[i].inUse = false;
        pool[i].clearHistory();
    }
    activeCount = 0;
}

// Shifting keeps creation order but moves every later position down by one, so callers removing in
// a loop walk backwards.
void PitchTracking::removeActive (int listPosition)
{
    pool[activeList[listPosition]].inUse = false;
    for (int k = listPosition + 1; k < activeCount; ++k)
        activeList[k - 1] = activeList[k];
    --activeCount;
}

void PitchTracking::update (const AnalysisFrame& frame, const int* candidates, int count)
{
    if (! initialised)
        return;
    const auto& peaks = frame.peaks();
    // Peaks beyond maxPeaks are ignored; the other-peak list is sized for maxPeaks.
    const int peakCount = std::min (static_cast<int> (peaks.size()), maxPeaks);
    // Every track still active after this hop writes one entry at this position, overwriting what
    // was there historyLength hops ago.
    const int idx = wrap (frame.getAnalysisIndex(), historyLength);
    const int D = lookahead;

    // 1. Age.
    for (int a = 0; a < activeCount; ++a)
        ++pool[activeList[a]].age;

    // 2. Ending tracks, last to first.
    for (int a = activeCount - 1; a >= 0; --a)
    {
        PitchTrack& t = pool[activeList[a]];
        if (t.endStart == -1)
            continue;
        // Lingering D hops keeps the track visible to the frame D hops back: with D = 2 and
        // endStart 10 it writes at ages 11 and 12 and is removed at 13.
        if (t.age - t.endStart > D)
            removeActive (a);
        else
            t.setEntry (idx, -1, 0.0f, 0.0f, 4);
    }

    // 3. Candidate list (valid peak indices only, at most maxCandidates).
    int n = 0;
    for (int i = 0; i < count && n < maxCandidates; ++i)
        if (candidates[i] >= 0 && candidates[i] < peakCount)
            candidateList[n++] = candidates[i];

    // 4.-5. Candidates to alive tracks.
    for (int a = 0; a < activeCount; ++a)
        assigned[a] = 0;
    const int matchedA = TrackAssignment::assign (*this, frame, idx, candidateList.data(), n,
                                                  TrackAssignment::Test::alive,
                                                  candidateTracks.data(), candidatePeaks.data());
    for (int r = 0; r < matchedA; ++r)
    {
        PitchTrack& t = pool[activeList[candidateTracks[r]]];
        const int p = candidatePeaks[r];
        t.setEntry (idx, p, peaks[p].frequency, peaks[p].amplitude, 1);
        t.gapStart = -1;
        assigned[candidateTracks[r]] = 1;
    }

    // 6. Alive tracks without a candidate.
    for (int a = 0; a < activeCount; ++a)
    {
        PitchTrack& t = pool[activeList[a]];
        if (t.endStart != -1 || assigned[a])
            continue;
        if (gapHops <= 0)
        {
            t.setEntry (idx, -1, 0.0f, 0.0f, 4);
            t.endStart = t.age;
        }
        else if (t.gapStart == -1)
        {
            t.setEntry (idx, -1, 0.0f, 0.0f, 2);
            t.gapStart = t.age;
        }
        else if (t.age - t.gapStart >= gapHops)
        {
            t.setEntry (idx, -1, 0.0f, 0.0f, 4);
            t.endStart = t.age;
        }
        else
        {
            t.setEntry (idx, -1, 0.0f, 0.0f, 2);
        }
    }

    // 7.-9. Other peaks to tracks in a gap.
    int m = 0;
    {
        int c = 0;
        // Collects the non-candidate peaks by merging against the ascending candidate list:
        // candidates {1, 4} among six peaks leave {0, 2, 3, 5}.
        for (int p = 0; p < peakCount && m < maxPeaks; ++p)
        {
            while (c < n && candidateList[c] < p)
                ++c;
            if (c < n && candidateList[c] == p)
                continue;
            otherList[m++] = p;
        }
    }
    // Tracks that entered a gap in step 6 compete too; a match writes state 3 but keeps gapStart,
    // so the gap still counts towards ending.
    const int matchedB = TrackAssignment::assign (*this, frame, idx, otherList.data(), m,
                                                  TrackAssignment::Test::aliveInGap,
                                                  otherTracks.data(), otherPeaks.data());
    for (int r = 0; r < matchedB; ++r)
    {
        PitchTrack& t = pool[activeList[otherTracks[r]]];
        const int p = otherPeaks[r];
        t.setEntry (idx, p, peaks[p].frequency, peaks[p].amplitude, 3);
    }

    // 10. Prediction.
    for (int a = 0; a < activeCount; ++a)
    {
        PitchTrack& t = pool[activeList[a]];
        const int s = t.state[idx];
        if (s != 1 && s != 3)
            continue;
        const float c = peaks[t.peakIndex[idx]].frequency;
        // Corrects growth by the prediction error over previousFrequency; the small constant keeps
        // the division finite when previousFrequency is 0, as on a track's first update, where
        // growth stays 1. Previous 100, predicted 100 and measured 102 give growth 1.02 and a next
        // prediction of 104.04.
        t.growth = t.growth + t.previousFrequency
                                  * (1.0f / (t.previousFrequency * t.previousFrequency + 2.2204e-16f))
                                  * (c - t.predictedFrequency);
        t.previousFrequency = c;
        t.predictedFrequency = t.growth * c;
    }

    // 11. New tracks from the unassigned candidates.
    int u = 0;
    {
        for (int i = 0; i < n; ++i)
        {
            // Assigned candidates are listed in active-list order, not list
            // order, so look each one up.
            bool taken = false;
            for (int r = 0; r < matchedA; ++r)
                if (candidatePeaks[r] == candidateList[i])
                {
                    taken = true;
                    break;
                }
            if (! taken)
                newCandidates[u++] = candidateList[i];
        }
    }
    // Slots taken here stay in use, so the scan only moves forward; leftover candidates start no
    // track once the pool is full.
    int freeSlot = 0;
    for (int i = 0; i < u; ++i)
    {
        if (activeCount >= maxTracks)
            break;
        while (freeSlot < maxTracks && pool[freeSlot].inUse)
            ++freeSlot;
        if (freeSlot >= maxTracks)
            break;
        PitchTrack& t = pool[freeSlot];
        const int p = newCandidates[i];
        t.inUse = true;
        t.age = 0;
        t.gapStart = -1;
        t.endStart = -1;
        t.predictedFrequency = peaks[p].frequency;
        t.growth = 1.0f;
        t.previousFrequency = 0.0f;
        // Removes entries left by the slot's previous track, which the median and smoothing would
        // otherwise read.
        t.clearHistory();
        t.setEntry (idx, p, peaks[p].frequency, peaks[p].amplitude, 1);
        activeList[activeCount++] = freeSlot;
    }
}

// ---------------------------------------------------------------------------
// TrackAssignment

int TrackAssignment::assign (PitchTracking& pt, const AnalysisFrame& frame, int idx,
                             const int* list, int n, Test test, int* tracks, int* peaks)
{
    // With nothing to match, best and cost are left untouched.
    if (n <= 0 || pt.activeCount == 0)
        return 0;

    for (int a = 0; a < pt.activeCount; ++a)
    {
        pt.best[a] = -1;
        pt.cost[a] = kNoCost;
    }
    // 50 cents gives relTol ≈ 0.0293, a window of about ±2.9 % around each prediction.
    pt.relTol = static_cast<float> (std::pow (2.0, static_cast<double> (pt.toleranceCents) / 1200.0)) - 1.0f;
    pt.matchFrame = &frame;
    pt.matchList = list;
    pt.matchCount = n;
    pt.matchIdx = idx;
    pt.top = frame.peaks()[list[n - 1]].frequency;
    // One cursor serves every track of this call; match rewinds it when a window lies below where
    // the last search stopped.
    pt.cursor = 0;

    for (int a = 0; a < pt.activeCount; ++a)
    {
        const PitchTrack& t = pt.pool[pt.activeList[a]];
        const bool passes = test == Test::alive ? t.endStart == -1
                                                : (t.gapStart != -1 && t.endStart == -1);
        if (passes)
            pt.match (a);
    }

    // best holds list positions; they become peak indices here.
    int results = 0;
    for (int a = 0; a < pt.activeCount; ++a)
        if (pt.best[a] != -1)
        {
            tracks[results] = a;
            peaks[results] = list[pt.best[a]];
            ++results;
        }
    pt.matchFrame = nullptr;
    pt.matchList = nullptr;
    return results;
}

void PitchTracking::match (int a)
{
    const PitchTrack& t = pool[activeList[a]];
    const auto& peaks = matchFrame->peaks();
    const float c = t.predictedFrequency;
    // 0 when the track had no peak at the previous position.
    const float prevAmp = t.amplitude[wrap (matchIdx - 1, historyLength)];

    float lower = (1.0f - relTol) * c;
    float upper = (1.0f + relTol) * c;
    // Written with ! so that a NaN prediction also clamps.
    if (! (lower < maximumFundamental))
        lower = maximumFundamental;
    if (! (upper < maximumFundamental))
        upper = maximumFundamental;
    if (lower > top)
        return;

    // Rewinds until the entry at the cursor is at or below lower, or the cursor is 0.
    while (cursor > 0 && peaks[matchList[cursor]].frequency > lower)
        --cursor;
    while (cursor < matchCount)
    {
        const int p = matchList[cursor];
        const float m = peaks[p].frequency;
        if (lower > m)
        {
            ++cursor;
            continue;
        }
        if (m > upper)
            return;
        // Zero when amplitude or frequency matches exactly; the strict comparison means an equal
        // cost never replaces the current best.
        const float newCost = std::fabs (peaks[p].amplitude - prevAmp) * std::fabs (m - c);
        if (cost[a] > newCost)
        {
            // A list position belongs to one track at most.
            int holder = -1;
            for (int u = 0; u < activeCount; ++u)
                if (best[u] == cursor)
                {
                    holder = u;
                    break;
                }
            if (holder == -1)
            {
                best[a] = cursor;
                cost[a] = newCost;
            }
            else if (cost[holder] > newCost)
            {
                // The holder is dearer, so it loses the peak and searches again; a cheaper or
                // equal holder keeps it and this track looks on.
                best[holder] = -1;
                cost[holder] = kNoCost;
                best[a] = cursor;
                cost[a] = newCost;
                match (holder);
            }
        }
        ++cursor;
    }
    // After a full scan the cursor parks on the last entry, so the next track's rewind starts from
    // the top.
    cursor = matchCount - 1;
}

// ---------------------------------------------------------------------------
// Delayed-frame processing

void PitchTracking::assignRatios (const FrameRing& frames, const RatioAssignmentSettings& settings,
                                  Vector<float>& claimDistance, Vector<float>& medianScratch)
{
    // With no active track the peaks' weights are not normalised either.
    if (! initialised || activeCount == 0)
        return;
    const int newest = frames.getPosition();
    if (newest < 0)
        return;
    AnalysisFrame* G = frames.get (lookahead);
    if (G == nullptr)
        return;
    const int g = wrap (G->getAnalysisIndex(), historyLength);
    const int peakCount = static_cast<int> (G->peaks().size());

    int n = 0;
    for (int a = 0; a < activeCount; ++a)
    {
        const PitchTrack& t = pool[activeList[a]];
        // Only tracks with a peak at g (states 1 and 3) are decided; tracks in a gap or ending get
        // no ratio for this frame.
        if (t.state[g] == 1 || t.state[g] == 3)
            collected[n++] = activeList[a];
    }
    std::sort (collected.data(), collected.data() + n, [this, g] (int x, int y) {
        return frequencyLess (pool[x].frequency[g], pool[y].frequency[g]);
    });

    // All medians come before any smoothing, because smooth reads the neighbours' medianFrequency
    // for this frame.
    for (int i = 0; i < n; ++i)
        takeMedian (pool[collected[i]], newest, medianScratch);
    for (int i = 0; i < n; ++i)
        smooth (pool[collected[i]], g, settings);

    const int hn = std::min (maxPeaks, claimDistance.size());
    for (int k = 0; k < hn; ++k)
        claimDistance[k] = kNoClaim;

    // Tracks whose ratio is exactly 1 claim in the first pass and the rest in the second, so where
    // claims share a peak, the unity ones are entered first.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i)
        {
            const PitchTrack& t = pool[collected[i]];
            const bool unity = t.ratio[g] == 1.0f;
            if (unity != (pass == 0))
                continue;
            const int s = t.peakIndex[g];
            if (s >= 0 && s < peakCount)
                assignHarmonics (t.ratio[g], s, *G, settings, claimDistance);
        }

    auto& peaks = G->peaks();
    // Divides each peak's weights by the sum of their magnitudes: 0.6 and 0.2 become 0.75 and
    // 0.25.
    for (int k = 0; k < peakCount; ++k)
    {
        SpectralPeak& peak = peaks[k];
        const int count = std::min (peak.count, 8);
        if (count <= 0)
            continue;
        double sum = 0.0;
        for (int m = 0; m < count; ++m)
            sum += std::fabs (static_cast<double> (peak.weight[m]));
        // Weights that sum to zero (or overflow) are left as they are rather
        // than turned into NaN.
        if (! (sum > 0.0) || ! std::isfinite (sum))
            continue;
        const float scale = static_cast<float> (1.0 / sum);
        for (int m = 0; m < count; ++m)
            peak.weight[m] *= scale;
    }
}

// Stops at the first region whose lower edge lies above f, so a frequency below the first region,
// above the last, or NaN gets nullptr.
const PitchRegion* PitchTracking::regionOf (float f, const RatioAssignmentSettings& s)
{
    for (int r = 0; r < s.regionCount; ++r)
    {
        const PitchRegion& region = s.regions[r];
        if (f < region.lower)
            return nullptr;
        if (f < region.upper)
            return &region;
    }
    return nullptr;
}

// Spreads lowest and highest, which keep the caller's starting values, over the region ratios of
// other tracks too close to f to be resolved; returns whether any counted.
bool PitchTracking::widenToUnresolvedNeighbours (const PitchTrack& t, int g, float f,
                                                 const RatioAssignmentSettings& s, float& lowest, float& highest) const
{
    if (! (f > 0.0f) || s.frameSize <= 0)
        return false;
    // 4.5 bins in Hz: about 48.4 Hz at 44100 Hz with 4096-sample frames.
    const float limit = kResolvedBins * s.sampleRate / static_cast<float> (s.frameSize);
    const float sameNoteTolerance = std::pow (2.0f, toleranceCents / 1200.0f) - 1.0f;
    const float harmonicTolerance = std::pow (2.0f, s.harmonicToleranceCents / 1200.0f) - 1.0f;
    bool found = false;
    for (int a = 0; a < activeCount; ++a)
    {
        const PitchTrack& u = pool[activeList[a]];
        if (&u == &t)
            continue;
        // A neighbour in a gap at g counts with its last frequency before g:
        // it may be missing only because it merged into this track's peak.
        // Within the track tolerance it is this note's own earlier track.
        float fu = 0.0f;
        if (u.state[g] == 1 || u.state[g] == 3)
        {
            fu = u.medianFrequency;
        }
        else if (u.state[g] == 2)
        {
            // The last non-zero frequency within gapHops + 1 positions back.
            for (int back = 1; back <= gapHops + 1 && fu == 0.0f; ++back)
                fu = u.frequency[wrap (g - back, historyLength)];
            if (! (std::fabs (fu - f) > sameNoteTolerance * f))
                continue;
        }
        if (! (fu > 0.0f) || ! (std::fabs (fu - f) < limit))
            continue;
        // A track on a harmonic of this note (or this note on one of its)
        // is the same note: for very low notes the harmonics lie this close.
        const float multiple = std::max (fu, f) / std::min (fu, f);
        const float nearest = std::round (multiple);
        if (nearest >= 2.0f && std::fabs (multiple / nearest - 1.0f) < harmonicTolerance)
            continue;
        const PitchRegion* region = regionOf (fu, s);
        const float ratio = region != nullptr ? region->ratio : 1.0f;
        lowest = std::min (lowest, ratio);
        highest = std::max (highest, ratio);
        found = true;
    }
    return found;
}

// Median of the non-zero frequencies at offsets o1..o2 from the decided frame, at position newest
// - D + o.
void PitchTracking::takeMedian (PitchTrack& t, int newest, Vector<float>& scratch) const
{
    const int D = lookahead;
    // A young track starts at its first frame: D = 2 and age 1 give o1 = 1, positions newest - 1
    // and newest.
    int o1 = std::max (D - t.age, -D);
    int o2 = D;
    if (t.endStart != -1)
        o2 = std::min (D, t.endStart - t.age + D - 1);
    if (std::abs (o1 - D) >= historyLength)
        o1 = D - historyLength + 1;

    int count = 0;
    const int room = scratch.size();
    for (int o = o1; o <= o2 && count < room; ++o)
    {
        const float f = t.frequency[wrap (newest - D + o, historyLength)];
        // No non-zero frequency at all leaves the median 0, for which regionOf finds no region.
        if (f != 0.0f)
            scratch[count++] = f;
    }
    float median = 0.0f;
    if (count > 0)
    {
        std::sort (scratch.data(), scratch.data() + count, frequencyLess);
        // Even counts average the middle pair: {100, 102} gives 101.
        median = (count & 1) ? scratch[count / 2]
                             : (scratch[count / 2 - 1] + scratch[count / 2]) * 0.5f;
    }
    t.medianFrequency = median;
}

void PitchTracking::smooth (PitchTrack& t, int g, const RatioAssignmentSettings& s)
{
    const float median = t.medianFrequency;
    const float f = t.frequency[g];
    const PitchRegion* region = regionOf (median, s);
    // The region comes from the median, but the correction moves the frame's own frequency: centre
    // 440, f 445, amount 1 and class ratio 1 give 440/445 ≈ 0.989.
    float target = region != nullptr ? regionTargetRatio (*region, f, s.correctionAmount) : 1.0f;
    float lowest = region != nullptr ? region->ratio : 1.0f;
    float highest = lowest;
    if (widenToUnresolvedNeighbours (t, g, median, s, lowest, highest))
    {
        // Another note lies too close to be told apart from this one: the
        // peak holds both, and its frequency is neither's. Snapping by it
        // could push either note the wrong way, so the peak moves by the
        // class ratio (offsets only) that every note in it agrees with:
        // the one nearest 1 when all lie on the same side of 1, else 1.
        target = lowest >= 1.0f ? lowest : highest <= 1.0f ? highest : 1.0f;
    }

    float a = 1.0f;
    // a reaches about 89 % (1 - e^-2.2) of a step within smoothingTime: hop 512, 44100 Hz and 100
    // ms give a ≈ 0.225; a zero time leaves a = 1, no smoothing.
    if (s.smoothingTime > 0.0f)
        a = 1.0f - std::exp (static_cast<float> (s.hopSize) * (-2.2f) / s.sampleRate / (s.smoothingTime / 1000.0f));
    // A zero previous ratio (new or cleared history) takes the target at once.
    const float previous = t.ratio[wrap (g - 1, historyLength)];
    t.ratio[g] = previous != 0.0f ? (1.0f - a) * previous + a * target : target;
}

// Keeps claims within kSharedClaimCents of the nearest distance, at most eight. With nearest 10, a
// claim at 5 replaces all, one at 12 is added and one at 14 is dropped. The first claim always
// replaces, clearing whatever count the peak held.
void PitchTracking::claim (SpectralPeak& peak, float& nearest, float x, float weight, float distance)
{
    if (distance < nearest - kSharedClaimCents)
    {
        // A nearer note takes the peak over: the farther claims would move
        // it to where neither note belongs.
        peak.count = 0;
        nearest = distance;
    }
    else if (distance > nearest + kSharedClaimCents)
    {
        return;
    }
    else
    {
        nearest = std::min (nearest, distance);
    }
    if (peak.count < 8)
    {
        peak.ratio[peak.count] = x;
        peak.weight[peak.count] = weight;
        ++peak.count;
    }
}

// Claims peak s at distance 0 with its full amplitude, then every peak within
// harmonicToleranceCents of h times that peak's frequency, weighted by amplitude / h².
void PitchTracking::assignHarmonics (float x, int s, AnalysisFrame& frame, const RatioAssignmentSettings& settings,
                                     Vector<float>& claimDistance)
{
    auto& peaks = frame.peaks();
    const int peakCount = std::min ({ static_cast<int> (peaks.size()), claimDistance.size() });
    if (s >= peakCount)
        return;
    SpectralPeak& P = peaks[s];
    claim (P, claimDistance[s], x, P.amplitude, 0.0f);

    const float down = std::pow (2.0f, -settings.harmonicToleranceCents / 1200.0f);
    const float up = std::pow (2.0f, settings.harmonicToleranceCents / 1200.0f);
    // i only moves forward, relying on ascending peaks and rising targets; the walk ends once it
    // passes the last peak.
    int i = s;
    for (int h = 2; h <= settings.maximumHarmonic; ++h)
    {
        const float t = static_cast<float> (h) * P.frequency;
        if (t > settings.harmonicFrequencyLimit)
            continue;
        const float lo = t * down;
        const float hi = t * up;
        while (lo > peaks[i].frequency)
            if (++i >= peakCount)
                return;
        while (peaks[i].frequency < hi)
        {
            // 331 Hz against a 330 Hz target lies about 5.2 cents off; h = 3 weighs the claim at a
            // ninth of the amplitude.
            const float distance = std::fabs (1200.0f * std::log2 (peaks[i].frequency / t));
            claim (peaks[i], claimDistance[i], x, P.amplitude / static_cast<float> (h * h), distance);
            if (++i >= peakCount)
                return;
        }
    }
}
