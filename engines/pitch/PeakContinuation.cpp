/*
 * Decides a transient state per peak and per bin from one frame to the next. update flags each
 * peak whose span's centroid product over energy, negated, is below the threshold, and smooths the
 * flags with a vote. It then advances the state the previous frame left at the peak's bin and
 * writes it over the whole span. lastChange keeps the analysis index of each bin's last change,
 * which times the hold of state 3; reset clears only these.
 */
#include "engines/pitch/PeakContinuation.h"

#include "engines/pitch/AnalysisFrame.h"

#include <algorithm>

PeakContinuation::PeakContinuation() = default;
PeakContinuation::~PeakContinuation() = default;

void PeakContinuation::init (int binCount, int peakCount, int history, int length)
{
    bins = std::max (binCount, 0);
    maxPeaks = std::max (peakCount, 0);
    historyLength = std::max (history, 1);
    voteLength = std::max (length, 0);
    // The majority half of the vote window: the default length 30 gives 15.
    half = static_cast<int> (static_cast<float> (voteLength) * 0.5f);
    clearLength = voteLength;
    flags.allocate (maxPeaks);
    window.allocate (voteLength);
    lastChange.allocate (bins);
    initialised = true;
}

void PeakContinuation::setTransientVoteLength (int length)
{
    // Changes only how many window entries each vote clears, never the window's allocated size.
    clearLength = std::clamp (length, 0, voteLength);
}

void PeakContinuation::reset()
{
    for (int b = 0; b < lastChange.size(); ++b)
        lastChange[b] = 0;
}

void PeakContinuation::push (int value)
{
    for (int k = 1; k < voteLength; ++k)
        window[k - 1] = window[k];
    window[voteLength - 1] = value;
}

void PeakContinuation::vote (int* f, int n)
{
    // A window of fewer than two entries has no majority to vote with.
    if (half <= 0 || n < half)
        return;

    for (int k = 0; k < clearLength; ++k)
        window[k] = 0;
    int count = 0;
    for (int i = 0; i < half; ++i)
    {
        push (f[i]);
        count += f[i] ? 1 : 0;
    }
    for (int j = 0; j < n - half; ++j)
    {
        // Reads f ahead of the index it writes (half + j - 1 > j once half is 2 or more), so the
        // in-place pass never reads an already voted value.
        const int v = f[half + j - 1];
        push (v);
        const int full = count + (v ? 1 : 0);
        f[j] = full >= half ? 1 : 0;
        count = full - (window[0] ? 1 : 0);
    }
    // The last half flags are cleared: with half 15 and 20 peaks, flags 5 to 19 end up 0.
    for (int j = n - half; j < n; ++j)
        f[j] = 0;
}

void PeakContinuation::update (AnalysisFrame& frame, const AnalysisFrame& previous,
                               const Vector<float>& centroidProduct)
{
    if (! initialised)
        return;
    auto& peaks = frame.peaks();
    const int n = std::min (static_cast<int> (peaks.size()), maxPeaks);
    // The smallest size bounds every bin index below, keeping it inside each vector.
    const int lastBin = std::min ({ bins, frame.magnitude.size(), centroidProduct.size(),
                                    frame.binState.size(), previous.binState.size() }) - 1;
    if (lastBin < 0)
        return;

    // Flags: the region's energy lies late in the frame.
    for (int i = 0; i < n; ++i)
    {
        const int lo = std::max (peaks[i].firstBin, 0);
        const int hi = std::min (peaks[i].lastBin, lastBin);
        float product = 0.0f;
        float energy = 0.0f;
        for (int k = lo; k <= hi; ++k)
        {
            product += centroidProduct[k];
            energy += frame.magnitude[k] * frame.magnitude[k];
        }
        flags[i] = threshold > -product / energy ? 1 : 0;
    }

    vote (flags.data(), n);

    const int idx = frame.getAnalysisIndex();
    for (int i = 0; i < n; ++i)
    {
        SpectralPeak& peak = peaks[i];
        const int bin = std::clamp (peak.bin, 0, lastBin);
        const int lo = std::max (peak.firstBin, 0);
        const int hi = std::min (peak.lastBin, lastBin);
        const int c = previous.binState[bin];
        peak.kind = c;
        bool changed = false;
        switch (c)
        {
            case 0:
            case 1:
                if (flags[i])
                {
                    peak.kind = 2;
                    changed = true;
                }
                break;
            case 2:
                if (! flags[i])
                {
                    peak.kind = 3;
                    changed = true;
                }
                break;
            case 3:
            {
                // Hops since the bin last changed, wrapped around the ring: idx 3 after a change
                // at 38 with history 40 gives 5.
                int e = idx - lastChange[bin];
                if (e < 0)
                    e += historyLength;
                if (e > holdHops)
                {
                    peak.kind = 1;
                    changed = true;
                }
                break;
            }
            default:
                continue; // an unknown state is carried on and writes nothing
        }
        if (changed)
        {
            peak.onset = true;
            for (int k = lo; k <= hi; ++k)
                lastChange[k] = idx;
        }
        // Every bin in the span takes the peak's state, which the next frame reads back as
        // previous.binState.
        for (int k = lo; k <= hi; ++k)
            frame.binState[k] = peak.kind;
    }
}
