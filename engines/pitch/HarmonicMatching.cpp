/*
 * Finds candidate fundamentals in one frame's frequency-sorted peak list. init sizes every scratch
 * vector once from the sample rate and peak count. findCandidates then gives each low peak a list
 * of the peaks lying near its integer multiples. An estimation-and-cancellation loop follows: the
 * strongest weighted sum repeatedly claims part of the residual amplitudes. The salience it
 * gathers stays readable until the next call; without init, maxCandidates stays 0 and no
 * candidates come out.
 */
#include "engines/pitch/HarmonicMatching.h"

#include "engines/pitch/AnalysisFrame.h"

#include <algorithm>
#include <cmath>

HarmonicMatching::HarmonicMatching() = default;
HarmonicMatching::~HarmonicMatching() = default;

void HarmonicMatching::init (float sr, int peaks, float rangeTop)
{
    sampleRate = sr;
    maxPeaks = std::max (peaks, 0);
    candidateRangeTop = rangeTop;
    // Every init resets the maximum fundamental to 1000 Hz, so setMaximumFundamental only lasts
    // when called after init.
    maximumFundamental = 1000.0f;
    // The number of peaks that would lie below rangeTop if maxPeaks spread evenly up to Nyquist.
    // For example, 512 peaks at 48 kHz with a 3000 Hz top give 512 / 24000 * 2980 = 63.6, so 64
    // lists. A zero rate, or a top at or below 20 Hz, gives 0; the result never exceeds maxPeaks.
    const float lists = static_cast<float> (maxPeaks) / (0.5f * sr) * (rangeTop - kMinimumFundamental);
    maxCandidates = std::isfinite (lists) && lists > 0.0f
                        ? std::min (static_cast<int> (std::ceil (lists)), maxPeaks)
                        : 0;

    harmonicWeight.allocate (kMaxHarmonic);
    // Weights 1, 1/3, 1/5 and so on for harmonics 1, 2, 3: the cancellation takes exactly this
    // fraction of each harmonic's amplitude.
    for (int h = 1; h <= kMaxHarmonic; ++h)
        harmonicWeight[h - 1] = 1.0f / static_cast<float> (2 * h - 1);
    amplitude.allocate (maxPeaks);
    gathered.allocate (maxPeaks);
    salienceByPeak.allocate (maxPeaks);
    eligible.allocate (maxPeaks);
    harmonicCount.allocate (maxCandidates);
    harmonicPeaks.allocate (maxCandidates * maxPeaks);
    harmonicWeights.allocate (maxCandidates * maxPeaks);
}

void HarmonicMatching::findCandidates (const AnalysisFrame& frame, int* candidates, int& count)
{
    count = 0;
    const auto& peaks = frame.peaks();
    const int n = std::min (static_cast<int> (peaks.size()), maxPeaks);
    if (n == 0 || maxCandidates == 0)
        return;

    // Ranges over the peak list.
    int first = 0;
    // The negated test also skips a NaN frequency; the scans rely on peaks sorted by ascending
    // frequency.
    while (first < n && ! (peaks[first].frequency >= kMinimumFundamental))
        ++first;
    if (first == n)
        return;
    int lastFundamental = first;
    while (lastFundamental + 1 < n && peaks[lastFundamental + 1].frequency <= maximumFundamental)
        ++lastFundamental;
    // If even the last peak allowed as a fundamental lies above the harmonic limit, nothing is
    // searched.
    if (! (peaks[lastFundamental].frequency <= kMaximumHarmonicFrequency))
        return;
    int lastHarmonic = lastFundamental;
    while (lastHarmonic + 1 < n && peaks[lastHarmonic + 1].frequency <= kMaximumHarmonicFrequency)
        ++lastHarmonic;
    // The candidate lists hold maxCandidates entries: at low sample rates more
    // peaks can fit below the maximum fundamental; the highest ones are left out.
    lastFundamental = std::min (lastFundamental, first + maxCandidates - 1);

    const Vector<float>& magnitude = frame.magnitude;
    const int bins = magnitude.size();
    float loudest = 0.0f;
    for (int i = first; i <= lastHarmonic; ++i)
    {
        const int b = peaks[i].bin;
        // A peak whose bin lies outside the spectrum counts as silent.
        amplitude[i] = (b >= 0 && b < bins) ? magnitude[b] : 0.0f;
        loudest = std::max (loudest, amplitude[i]);
    }
    // A candidate this far below the frame's loudest peak is noise, however
    // well the frame's real partials line up as its harmonics.
    const float floorLevel = kCandidateFloor * loudest;
    // Ineligible peaks keep their harmonic lists but can never win a round below.
    for (int i = first; i <= lastFundamental; ++i)
        eligible[i] = amplitude[i] >= floorLevel ? 1 : 0;

    // Harmonic lists.
    const float ratio = static_cast<float> (std::pow (2.0, kToleranceCents / 1200.0));
    for (int i = first; i <= lastFundamental; ++i)
    {
        const int c = i - first;
        int* list = harmonicPeaks.data() + c * maxPeaks;
        float* weights = harmonicWeights.data() + c * maxPeaks;
        int listCount = 0;
        const float f0 = peaks[i].frequency;
        const float lo = f0 / ratio;
        const float hi = f0 * ratio;
        for (int j = i; j <= lastHarmonic; ++j)
        {
            const float fj = peaks[j].frequency;
            // qb and qa bound the harmonic number fj could have within tolerance. The peak joins
            // the list when floor(qa) equals ceil(qb), that is, when exactly one integer h lies in
            // [qb, qa]. For example, f0 = 100 Hz and fj = 201 Hz give qa ≈ 2.044 and qb ≈ 1.977,
            // so h = 2 with weight 1/3. The candidate's own peak gets h = 1.
            const float qa = fj / lo;
            const float qb = fj / hi;
            // Compared as floats first: a non-finite quotient never becomes an index.
            if (! (qa >= 1.0f && qa < static_cast<float> (kMaxHarmonic + 1)) || ! (qb >= 0.0f))
                continue;
            const int a = static_cast<int> (qa);
            const float tb = std::trunc (qb);
            const int b = static_cast<int> (tb) + (qb == tb ? 0 : 1);
            if (a == b && a >= 1 && a <= kMaxHarmonic)
            {
                list[listCount] = j;
                weights[listCount] = harmonicWeight[a - 1];
                ++listCount;
            }
        }
        harmonicCount[c] = listCount;
    }

    // Salience by estimation and cancellation.
    float total = 0.0f;
    for (int i = first; i <= lastHarmonic; ++i)
        total += amplitude[i];
    for (int i = first; i <= lastFundamental; ++i)
        salienceByPeak[i] = 0.0f;
    // Rounds stop once the residual falls to 1% of the starting total, or after 30 rounds.
    const float stopLevel = kStopFraction * total;

    for (int iteration = 1; iteration <= kMaxIterations; ++iteration)
    {
        float residual = 0.0f;
        for (int i = first; i <= lastHarmonic; ++i)
            residual += amplitude[i];
        if (! (residual > stopLevel))
            break;

        int winner = -1;
        float best = 0.0f;
        for (int i = first; i <= lastFundamental; ++i)
        {
            if (! eligible[i])
                continue;
            const int c = i - first;
            const int* list = harmonicPeaks.data() + c * maxPeaks;
            const float* weights = harmonicWeights.data() + c * maxPeaks;
            const int m = harmonicCount[c];
            for (int k = 0; k < m; ++k)
                gathered[k] = amplitude[list[k]];
            float s = 0.0f;
            for (int k = 0; k < m; ++k)
                s += weights[k] * gathered[k];
            // Strict comparison: a tie keeps the lower peak, and a zero sum never wins.
            if (s > best)
            {
                best = s;
                winner = i;
            }
        }
        if (winner < 0)
            continue;

        const int c = winner - first;
        const int* list = harmonicPeaks.data() + c * maxPeaks;
        const float* weights = harmonicWeights.data() + c * maxPeaks;
        float taken = 0.0f;
        for (int k = 0; k < harmonicCount[c]; ++k)
        {
            const float a = amplitude[list[k]];
            taken += weights[k] * a;
            // The fundamental's own peak (weight 1) is emptied, while a second harmonic keeps two
            // thirds of its amplitude, so one peak can feed several winners over the rounds.
            amplitude[list[k]] = (1.0f - weights[k]) * a;
        }
        salienceByPeak[winner] += taken;
    }

    // Candidates come out in ascending peak order; a peak that never won keeps salience 0 and is
    // left out.
    for (int i = first; i <= lastFundamental; ++i)
        if (salienceByPeak[i] != 0.0f)
            candidates[count++] = i;
}
