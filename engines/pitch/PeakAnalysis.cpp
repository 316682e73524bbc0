/*
 * Runs the per-hop analysis of the pitch engine. analyze pushes a frame into the history ring,
 * transforms every channel, picks and refines peaks on channel 0, then derives transient states,
 * region ratios and fundamental candidates. It then lets the tracker decide ratios across the
 * history and returns the frame outputDelay hops old. init must run before analyze: it sizes the
 * history, candidate lists and scratch vectors from the settings, while later setters only change
 * values or forward them to the helper objects. The region list is an owned, centre-sorted copy
 * that both the per-peak ratio walk and the tracker read.
 */
#include "engines/pitch/PeakAnalysis.h"

#include "engines/base/VectorKernels.h"
#include "engines/base/VtlAlloc.h"
#include "engines/fft/CvtlfFFT_If.h"
#include "engines/pitch/AnalysisFrame.h"
#include "engines/pitch/AnalysisTiming.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Room for one region per pitch class in every octave, reserved once by init so that
// setPitchRegions normally needs no allocation.
constexpr int kReservedRegions = 12 * kPitchRegionOctaves;

float logMagnitude (float m)
{
    // The 1e-30 floor keeps a zero magnitude from giving minus infinity (about -69 instead), so
    // the log parabola stays finite next to silent bins.
    return std::log (std::max (m, 1.0e-30f));
}

bool peakLess (const SpectralPeak& a, const SpectralPeak& b)
{
    // Frequencies are finite after analyze's clean-up; NaN still sorts last.
    return std::isnan (b.frequency) ? ! std::isnan (a.frequency) : a.frequency < b.frequency;
}
} // namespace

PeakAnalysis::PeakAnalysis()
{
    vtlInitCpuDispatch (-1);
}

PeakAnalysis::~PeakAnalysis()
{
    releaseAll();
}

void PeakAnalysis::releaseAll()
{
    // Also after an init that failed half-way.
    if (fft != nullptr)
        VectorKernels.destroyFft (&fft);
    fft = nullptr;
    vtlFree (regionList);
    regionList = nullptr;
    regionCount = 0;
    regionCapacity = 0;
    initialised = false;
}

float PeakAnalysis::vibratoExcursionTime (float threshold, float depth, float rate)
{
    // A threshold at or above the depth is never exceeded, so there is no excursion and no delay.
    if (threshold >= depth)
        return 0.0f;
    // Half a vibrato period minus twice the time the sine needs to climb to the threshold, in
    // seconds, then scaled to ms. With threshold 50, depth 98 and rate 5.9 Hz this gives 84.7 ms
    // minus asin(0.510) / (5.9 pi) s (about 28.9 ms), so roughly 55.9 ms.
    return 1000.0f * (1.0f / (2.0f * rate) - std::asin (threshold / depth) * (1.0f / (rate * 3.1415927f)));
}

void PeakAnalysis::init (const PeakAnalysisSettings& s)
{
    if (fft != nullptr)
        VectorKernels.destroyFft (&fft);
    fft = nullptr;
    initialised = false;

    settings = s;
    // The stored copy drops the caller's region pointer; setPitchRegions copies the regions into
    // regionList at the end of init.
    settings.regions = nullptr;
    settings.regionCount = 0;
    const int N = settings.frameSize;
    const int hop = settings.hopSize;
    const float sr = settings.sampleRate;
    bins = N / 2 + 1;

    vibratoRate = settings.vibratoRate;
    vibratoDepth = settings.vibratoDepth;
    const float T = vibratoExcursionTime (settings.vibratoThreshold, settings.vibratoDepth, settings.vibratoRate);
    // outputDelay is fixed here from the init settings and sets getLatency; later vibrato setters
    // change only lookahead.
    outputDelay = msToHops (T, sr, hop);
    // The ring must hold the smoothing span, one frame's worth of hops (N / hop, 8 by default),
    // the current frame and the output delay, so the frame returned outputDelay hops back is still
    // stored.
    historyLength = msToHops (settings.maxSmoothingTime, sr, hop) + N / hop + 1 + outputDelay;
    // Capped one below the history length so the lookahead frame stays inside the ring.
    lookahead = std::min (outputDelay, historyLength - 1);

    if (VectorKernels.createFft (&fft, N, 1, CvtlfFFT_If::kHann) != 0 || fft == nullptr)
        throw std::bad_alloc();
    // Hann to the fourth power.
    for (int k = 0; k < 2; ++k)
        VectorKernels.mul (fft->window, fft->window, N);

    // Envelope values return to neutral on every init, replacing earlier setter calls.
    envelopeShiftFactor = 1.0f;
    globalShiftRatio = 1.0f;
    envelopeCutoff = 350.0f;
    envelopeEstimation.init (N, sr);
    envelopeEstimation.setCutoffFrequency (envelopeCutoff);

    if (! history.isAllocated())
        history.allocate (historyLength);

    // Peak arrays are sized to N / 4 peaks, which is 1024 for the default 4096-sample frame.
    const int maxPeaks = getMaxPeaks();
    picking.init (1, N);
    matching.init (sr, maxPeaks, settings.candidateRangeTop);
    continuation.init (bins, maxPeaks, historyLength, settings.transientVoteLength);
    const int maxCandidates = matching.getMaxCandidates();
    // The track pool holds maxCandidates tracks for each hop of lookahead plus track span, and the
    // tracker shares this object's history ring.
    tracking.init (maxCandidates, maxPeaks,
                   maxCandidates * (lookahead + msToHops (settings.trackSpanTime, sr, hop)),
                   history.getLength(), history);
    tracking.setLookahead (lookahead);

    candidates.allocate (maxCandidates);
    candidateCount = 0;
    claimDistance.allocate (maxPeaks);
    centroidProduct.allocate (bins);
    binFrequency.allocate (bins);
    medianScratch.allocate (history.getLength());
    transformOut.allocate (N);
    weightedFrame.allocate (N);
    weightedSpectrum.resize (bins);
    phaseRamp.resize (bins);
    // Rotating bin k by k * theta moves the phase reference from the first sample to the frame
    // centre, (N - 1) / 2 samples later. For N = 4096, theta = 2047.5 * 2 pi / 4096, about 3.1408
    // rad.
    const float theta = static_cast<float> (N - 1) * 0.5f * 6.2831855f / static_cast<float> (N);
    for (int k = 0; k < bins; ++k)
    {
        const float a = static_cast<float> (k) * theta;
        phaseRamp.re()[2 * k] = std::cos (a);
        phaseRamp.im()[2 * k] = std::sin (a);
        binFrequency[k] = static_cast<float> (k) * sr / static_cast<float> (N);
    }

    // The region buffer is reserved only on the first init and kept afterwards; setPitchRegions
    // grows it when a longer list arrives.
    if (regionList == nullptr)
    {
        regionList = static_cast<PitchRegion*> (vtlMalloc (static_cast<int32_t> (sizeof (PitchRegion)) * kReservedRegions, 8));
        regionCapacity = kReservedRegions;
    }
    regionCount = 0;
    setPitchRegions (s.regions, s.regionCount);
    initialised = true;
}

void PeakAnalysis::setPitchRegions (const PitchRegion* regions, int count)
{
    if (regions == nullptr || count <= 0)
    {
        regionCount = 0;
        return;
    }
    if (count > regionCapacity)
    {
        auto* grown = static_cast<PitchRegion*> (vtlMalloc (static_cast<int32_t> (sizeof (PitchRegion)) * count, 8));
        vtlFree (regionList);
        regionList = grown;
        regionCapacity = count;
    }
    std::memcpy (regionList, regions, sizeof (PitchRegion) * static_cast<size_t> (count));
    regionCount = count;
    // assignRegionRatios relies on this centre order when it walks the regions and the
    // frequency-sorted peaks together.
    std::sort (regionList, regionList + count,
               [] (const PitchRegion& a, const PitchRegion& b) { return a.centre < b.centre; });
}

void PeakAnalysis::setVibratoRate (float hz)
{
    vibratoRate = hz;
    // Only lookahead follows the new rate, clamped to the ring; outputDelay, and so getLatency,
    // keep their init values.
    lookahead = std::min (msToHops (vibratoExcursionTime (settings.vibratoThreshold, vibratoDepth, vibratoRate),
                                    settings.sampleRate, settings.hopSize),
                          std::max (historyLength - 1, 0));
    tracking.setLookahead (lookahead);
}

void PeakAnalysis::setVibratoDepth (float cents)
{
    vibratoDepth = cents;
    setVibratoRate (vibratoRate);
}

void PeakAnalysis::setTransientHoldTime (float ms)
{
    transientHoldTime = ms;
    continuation.setTransientHoldTime (msToHops (ms, settings.sampleRate, settings.hopSize));
}

void PeakAnalysis::setTrackGapTime (float ms)
{
    trackGapTime = ms;
    tracking.setGapHops (msToHops (ms, settings.sampleRate, settings.hopSize));
}

void PeakAnalysis::setEnvelopeCutoffFrequency (float hz)
{
    envelopeCutoff = hz;
    envelopeEstimation.setCutoffFrequency (hz);
}

void PeakAnalysis::setMaximumFundamental (float hz)
{
    matching.setMaximumFundamental (hz);
    tracking.setMaximumFundamental (hz);
}

int PeakAnalysis::getLatency() const
{
    return settings.frameSize / 2 + outputDelay * settings.hopSize;
}

void PeakAnalysis::reset()
{
    // Every allocation is kept. Reset also turns envelope preservation off and sets the envelope
    // shift factor back to 1, while the cutoff and all other tuning values stay.
    if (history.isAllocated())
        history.clear();
    continuation.reset();
    tracking.reset();
    candidateCount = 0;
    envelopePreservation = false;
    envelopeShiftFactor = 1.0f;
}

AnalysisFrame* PeakAnalysis::analyze (AnalysisFrame* frame, const Vector<float>* input)
{
    // A missing argument, or a frame shaped for another bin count or fewer channels, is refused
    // with null before the history is touched.
    if (! initialised || frame == nullptr || input == nullptr || frame->getBins() != bins
        || frame->getChannels() < settings.channels)
        return nullptr;
    const int N = settings.frameSize;

    // 1. History.
    const int position = history.push (frame);
    // The ring position becomes the frame's analysis index; continuation uses it to time transient
    // holds.
    frame->setAnalysisIndex (position);
    frame->clearPeaks();

    // 2. Spectra of every channel.
    for (int c = 0; c < settings.channels; ++c)
    {
        fft->forward (transformOut.data(), input[c].data());
        frame->spectrum (c).fromPacked (transformOut.data());
    }

    // 3. Magnitude of channel 0. A non-finite value (from a non-finite input)
    // counts as silence so that it cannot disturb the peak search.
    frame->spectrum (0).magnitudeTo (frame->magnitude);
    for (int k = 0; k < bins; ++k)
        if (! std::isfinite (frame->magnitude[k]))
            frame->magnitude[k] = 0.0f;

    // 4. Spectrum of the ramp-weighted frame for the time centroid.
    const float* x0 = input[0].data();
    // The weight ramps linearly from -1 at the first sample to +1 at the last, so the frame's
    // midpoint weighs zero.
    const float step = 2.0f / static_cast<float> (N - 1);
    for (int i = 0; i < N; ++i)
        weightedFrame[i] = (static_cast<float> (i) * step - 1.0f) * x0[i];
    fft->forward (transformOut.data(), weightedFrame.data());
    weightedSpectrum.fromPacked (transformOut.data());
    const ComplexVector& X = frame->spectrum (0);
    // Per bin, the real part of X times the conjugate of the weighted spectrum. It is taken before
    // step 7 rotates X, and continuation sums it over each peak's bins against their energy.
    for (int k = 0; k < bins; ++k)
        centroidProduct[k] = X.re()[2 * k] * weightedSpectrum.re()[2 * k] + X.im()[2 * k] * weightedSpectrum.im()[2 * k];

    // 5. Peaks.
    const Vector<float>& magnitude = frame->magnitude;
    const int found = picking.findPeaks (magnitude);
    const auto first = picking.getFirstBins();
    const auto peakBins = picking.getPeakBins();
    const auto last = picking.getLastBins();
    for (int j = 0; j < found; ++j)
    {
        SpectralPeak* added = frame->addPeak();
        if (added == nullptr)
            break;
        SpectralPeak& peak = *added;
        const int b = peakBins[j];
        peak.firstBin = first[j];
        peak.bin = b;
        peak.lastBin = last[j];
        const auto vertex = interpolation.interpolate ({ binFrequency[b], magnitude[b] },
                                                       { binFrequency[b - 1], magnitude[b - 1] },
                                                       { binFrequency[b + 1], magnitude[b + 1] });
        // The frequency comes from the parabola through the log magnitudes:
        // the window's main lobe is close to a Gaussian, whose log is a
        // parabola, so its vertex is all but unbiased. Through the linear
        // magnitudes it lies up to a few hundredths of a bin off, several
        // cents for a low note, and every partial would carry that error.
        const auto logVertex = interpolation.interpolate ({ binFrequency[b], logMagnitude (magnitude[b]) },
                                                          { binFrequency[b - 1], logMagnitude (magnitude[b - 1]) },
                                                          { binFrequency[b + 1], logMagnitude (magnitude[b + 1]) });
        // Extreme (finite) magnitudes can still overflow the parabola.
        peak.frequency = std::isfinite (logVertex.x) ? logVertex.x : binFrequency[b];
        peak.amplitude = std::isfinite (vertex.y) ? vertex.y : magnitude[b];
    }
    auto& peaks = frame->peaks();
    // Frequency order is needed by the single walk in assignRegionRatios, and every later index
    // into the peaks (flags, candidates) refers to this sorted order.
    std::sort (peaks.begin(), peaks.end(), peakLess);

    // 6. Transient states. A frame without peaks (silence) is stationary
    // throughout: the frames of the pool carry the states of their last use,
    // and a silent frame that kept them would hand a state of a sound long
    // gone to the next onset.
    if (peaks.size() == 0)
        std::fill (frame->binState.begin(), frame->binState.end(), SpectralPeak::kStationary);
    else if (AnalysisFrame* previous = history.get (1))
        continuation.update (*frame, *previous, centroidProduct);
    else
        for (int k = 0; k < frame->binState.size(); ++k)
            frame->binState[k] = 3;

    // 7. Phase reference at the frame centre.
    for (int c = 0; c < settings.channels; ++c)
        frame->spectrum (c).mul (phaseRamp);

    // 8. Region ratios.
    assignRegionRatios (*frame);

    // 9.-10. Candidates.
    matching.findCandidates (*frame, candidates.data(), candidateCount);
    // Drops candidates below the minimum fundamental, then those more than salienceThreshold dB
    // under the strongest remaining one.
    filterCandidates (*frame);

    // 11. Pitch tracking and the decision of the frame D hops old.
    tracking.update (*frame, candidates.data(), candidateCount);
    RatioAssignmentSettings ratioSettings;
    ratioSettings.regions = regionList;
    ratioSettings.regionCount = regionCount;
    ratioSettings.correctionAmount = correctionAmount;
    ratioSettings.smoothingTime = smoothingTime;
    ratioSettings.sampleRate = settings.sampleRate;
    ratioSettings.hopSize = settings.hopSize;
    ratioSettings.frameSize = settings.frameSize;
    ratioSettings.maximumHarmonic = maximumHarmonic;
    ratioSettings.harmonicFrequencyLimit = harmonicFrequencyLimit;
    ratioSettings.harmonicToleranceCents = harmonicToleranceCents;
    // The tracker decides ratios and weights across the history and uses claimDistance and
    // medianScratch as preallocated scratch.
    tracking.assignRatios (history, ratioSettings, claimDistance, medianScratch);

    // 12. Envelope.
    correctEnvelope (*frame);

    // 13. Post-transient gain.
    for (auto& peak : peaks)
        if (peak.kind == 3)
            for (float& w : peak.weight)
                w *= transientGain;

    // 14. The frame one output delay old.
    return history.get (outputDelay);
}

void PeakAnalysis::assignRegionRatios (AnalysisFrame& frame) const
{
    auto& peaks = frame.peaks();
    // Without regions or peaks nothing changes; a peak outside every region keeps the ratio it
    // already holds.
    if (regionCount == 0 || peaks.size() == 0)
        return;
    // The last region's upper edge bounds the search, and any peak above it ends the walk because
    // all later peaks lie higher still.
    const float top = regionList[regionCount - 1].upper;
    int i = 0;
    for (auto& peak : peaks)
    {
        const float f = peak.frequency;
        if (f > top)
            return;
        while (i < regionCount)
        {
            const PitchRegion& r = regionList[i];
            // A region starting above f means f lies in a gap. i stays put and never moves back,
            // since the next peak is higher.
            if (r.lower > f)
                break;
            if (r.upper > f)
            {
                peak.ratio[0] = regionTargetRatio (r, f, correctionAmount);
                break;
            }
            ++i;
        }
    }
}

void PeakAnalysis::filterCandidates (const AnalysisFrame& frame)
{
    const auto& peaks = frame.peaks();
    const auto& salience = matching.salience();
    int kept = 0;
    float largest = 0.0f;
    for (int c = 0; c < candidateCount; ++c)
    {
        const int p = candidates[c];
        if (peaks[p].frequency < minimumFundamental)
            continue;
        candidates[kept++] = p;
        largest = std::max (largest, salience[p]);
    }
    // Converts dB to a linear gain: the default -10 dB gives 10^-0.5, about 0.316, so a candidate
    // needs at least 31.6% of the largest salience.
    const float g = static_cast<float> (std::pow (10.0, static_cast<double> (salienceThreshold) / 20.0));
    const float level = g * largest;
    candidateCount = 0;
    for (int c = 0; c < kept; ++c)
        if (! (salience[candidates[c]] < level))
            candidates[candidateCount++] = candidates[c];
}

void PeakAnalysis::correctEnvelope (AnalysisFrame& frame)
{
    envelopeEstimation.correctFrame (frame, envelopePreservation, globalShiftRatio, envelopeShiftFactor);
}

void PeakAnalysis::getChroma (Vector<float>& out, float referenceHz) const
{
    const int n = std::min (out.size(), 12);
    for (int k = 0; k < n; ++k)
        out[k] = 0.0f;
    if (n < 12 || history.getPosition() < 0)
        return;
    const AnalysisFrame* newest = history.get (0);
    if (newest == nullptr)
        return;
    const auto& peaks = newest->peaks();
    for (int c = 0; c < candidateCount; ++c)
    {
        const SpectralPeak& peak = peaks[candidates[c]];
        // Note number with A at 69: 12 * log2(f / referenceHz) + 69. At 440 Hz, 261.63 Hz gives
        // 60.0, which is pitch class 0 (C).
        const float note = std::log (peak.frequency / referenceHz) * 12.0f / 0.693147f + 69.0f;
        // A note that is not finite, or too far out to be a pitch, adds nothing.
        if (! (std::fabs (note) < 1.0e6f))
            continue;
        // Rounds half away from zero before the cast truncates: 60.4 gives 60, and -0.6 gives -1.
        const double rounded = note >= 0.0f ? static_cast<double> (note) + 0.5 : static_cast<double> (note) - 0.5;
        int pitchClass = static_cast<int> (rounded) % 12;
        // C++ % keeps the sign of the dividend, so note -1 gives -1 here and 11 after the wrap.
        if (pitchClass < 0)
            pitchClass += 12;
        out[pitchClass] += peak.amplitude;
    }
    float sum = 0.0f;
    double absSum = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        sum += out[k];
        absSum += std::fabs (static_cast<double> (out[k]));
    }
    // Scales to a unit absolute sum only when the total is positive: amplitudes 3 and 1 become
    // 0.75 and 0.25, and an all-zero chroma stays zero.
    if (sum > 0.0f)
    {
        const float scale = 1.0f / static_cast<float> (absSum);
        for (int k = 0; k < 12; ++k)
            out[k] *= scale;
    }
}
