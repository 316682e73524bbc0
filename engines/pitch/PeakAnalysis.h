#pragma once

// The analysis half of the pitch-correction engine.
//
// Once per hop the engine hands analyze() a free AnalysisFrame and the newest
// N samples of every channel (mid and side for stereo). The analysis fills the
// frame with the spectra of all channels and the spectral peaks of channel 0,
// decides each peak's transient state, gives every peak the ratio of its pitch
// region, finds the fundamental candidates, tracks them, and decides the
// ratios and weights of the frame one lookahead (D hops) old, which it
// returns: that frame goes to the synthesis.
//
// Threading: construction, init and destruction allocate and belong to the
// thread that builds the engine (init throws std::bad_alloc). analyze, reset,
// getChroma and every setter run on the audio thread, never concurrently with
// each other; they take no lock and allocate nothing, with one exception:
// setPitchRegions grows its copy of the region list when it is handed more
// regions than any list before (init reserves room for a full table of
// kPitchRegionOctaves octaves, as many as the engine's table ever holds).

#include "engines/base/ComplexVector.h"
#include "engines/base/Vector.h"
#include "engines/pitch/FrameRing.h"
#include "engines/pitch/HarmonicMatching.h"
#include "engines/pitch/PeakContinuation.h"
#include "engines/pitch/PeakPicking.h"
#include "engines/pitch/PitchRegion.h"
#include "engines/pitch/PitchTracking.h"
#include "engines/pitch/QuadraticPeakInterpolation.h"
#include "engines/pitch/SpectralEnvelopeEstimation.h"

class AnalysisFrame;
class CvtlfFFT_If;

struct PeakAnalysisSettings
{
    float sampleRate = 44100.0f;       // Hz
    int frameSize = 4096;              // N, a power of two
    int hopSize = 512;                 // N / 8
    int channels = 1;                  // channels analysed
    const PitchRegion* regions = nullptr; // initial region list (may be empty)
    int regionCount = 0;
    float candidateRangeTop = 1000.0f; // Hz; sizes the candidate lists
    int transientVoteLength = 30;      // vote window length
    float maxSmoothingTime = 300.0f;   // ms; sizes the frame history
    float vibratoRate = 5.9f;          // Hz
    float vibratoDepth = 98.0f;        // cents
    float vibratoThreshold = 50.0f;    // cents
    float trackSpanTime = 23.0f;       // ms; sizes the track pool
};

class PeakAnalysis
{
public:
    PeakAnalysis();
    ~PeakAnalysis();
    PeakAnalysis (const PeakAnalysis&) = delete;
    PeakAnalysis& operator= (const PeakAnalysis&) = delete;

    void init (const PeakAnalysisSettings& settings);

    // input: one vector of N samples per channel, oldest first. Returns the
    // frame analysed D hops before this one, or null while there is none.
    AnalysisFrame* analyze (AnalysisFrame* frame, const Vector<float>* input);

    void reset();

    int getLatency() const;       // N/2 + D * hop, D from the settings given to init
    int getHistoryLength() const { return historyLength; }
    int getMaxPeaks() const { return settings.frameSize / 4; }
    int getLookahead() const { return lookahead; }

    // 12 entries; entry 0 is pitch class C when referenceHz is the frequency of A.
    void getChroma (Vector<float>& out, float referenceHz) const;

    // Tuning values; none of them validates (the engine's setters do).
    void setMinimumFundamental (float hz) { minimumFundamental = hz; }
    void setSalienceThreshold (float dB) { salienceThreshold = dB; }
    void setCorrectionAmount (float x) { correctionAmount = x; }
    float getCorrectionAmount() const { return correctionAmount; }
    void setSmoothingTime (float ms) { smoothingTime = ms; }
    void setMaximumHarmonic (int h) { maximumHarmonic = h; }
    void setHarmonicFrequencyLimit (float hz) { harmonicFrequencyLimit = hz; }
    void setHarmonicToleranceCents (float cents) { harmonicToleranceCents = cents; }
    void setVibratoRate (float hz);
    void setVibratoDepth (float cents);
    void setTransientGain (float gain) { transientGain = gain; }
    void setTransientHoldTime (float ms);
    void setTrackGapTime (float ms);
    void setEnvelopeCutoffFrequency (float hz);
    float getEnvelopeCutoffFrequency() const { return envelopeCutoff; }
    void setEnvelopeShiftFactor (float f) { envelopeShiftFactor = f; }
    float getEnvelopeShiftFactor() const { return envelopeShiftFactor; }
    void setGlobalShiftRatio (float r) { globalShiftRatio = r; }
    void setEnvelopePreservation (bool on) { envelopePreservation = on; }
    bool getEnvelopePreservation() const { return envelopePreservation; }
    void setTransientThreshold (float t) { continuation.setTransientThreshold (t); }
    void setTransientVoteLength (int n) { continuation.setTransientVoteLength (n); }
    void setTrackToleranceCents (float cents) { tracking.setToleranceCents (cents); }
    void setMaximumFundamental (float hz);

    // Replaces the region list with a sorted (by centre) copy of count records.
    void setPitchRegions (const PitchRegion* regions, int count);
    int getRegionCount() const { return regionCount; }
    const PitchRegion* getRegions() const { return regionList; }

    // The filtered candidates of the newest frame (peak indices).
    int getCandidateCount() const { return candidateCount; }
    const int* getCandidates() const { return candidates.data(); }
    const PitchTracking& getTracking() const { return tracking; }

    // Vibrato excursion time in ms: how long one half period of a sinusoidal
    // vibrato of the given rate and depth stays beyond the threshold.
    static float vibratoExcursionTime (float thresholdCents, float depthCents, float rateHz);

private:
    void releaseAll();
    void assignRegionRatios (AnalysisFrame& frame) const;
    void filterCandidates (const AnalysisFrame& frame);
    void correctEnvelope (AnalysisFrame& frame);

    bool initialised = false;
    PeakAnalysisSettings settings;
    int bins = 0;
    int historyLength = 0;
    int lookahead = 0;          // D, from the stored vibrato values
    int outputDelay = 0;        // D from the settings given to init
    float vibratoRate = 5.9f;
    float vibratoDepth = 98.0f;

    float minimumFundamental = 20.0f;
    float salienceThreshold = -10.0f;
    float correctionAmount = 0.0f;
    float smoothingTime = 46.0f;
    int maximumHarmonic = 40;
    float harmonicFrequencyLimit = 3000.0f;
    float harmonicToleranceCents = 25.0f;
    float transientGain = 1.0f;
    float transientHoldTime = 30.0f;
    float trackGapTime = 23.0f;
    float envelopeCutoff = 350.0f;
    float envelopeShiftFactor = 1.0f;
    float globalShiftRatio = 1.0f;
    bool envelopePreservation = false;

    PitchRegion* regionList = nullptr;
    int regionCount = 0;
    int regionCapacity = 0;

    PeakPicking picking;
    QuadraticPeakInterpolation interpolation;
    PeakContinuation continuation;
    HarmonicMatching matching;
    PitchTracking tracking;
    SpectralEnvelopeEstimation envelopeEstimation;

    CvtlfFFT_If* fft = nullptr;
    FrameRing history;
    Vector<int> candidates;
    int candidateCount = 0;
    ComplexVector phaseRamp;
    Vector<float> claimDistance;
    Vector<float> centroidProduct;
    Vector<float> binFrequency;
    Vector<float> medianScratch;
    Vector<float> transformOut;   // N floats
    Vector<float> weightedFrame;  // N floats
    ComplexVector weightedSpectrum;
};
