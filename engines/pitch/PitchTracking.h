#pragma once

// Pitch tracks over the fundamental candidates, ratio smoothing and harmonic
// ratio assignment.
//
// update() follows the candidates of each new frame as tracks: it matches
// candidates (then, for tracks in a gap, other peaks) to the tracks' predicted
// frequencies, bridges short gaps, ends and removes tracks and starts new
// ones. assignRatios() decides the frame one lookahead old: for every track
// present there it takes the median frequency around that frame, finds its
// pitch region, smooths the track's target ratio in time and writes the ratio
// into the fundamental's peak and the peaks at its harmonics, then normalises
// every peak's weights to sum 1. A peak claimed by several notes goes to the
// note whose harmonic lies nearest; notes too close to be resolved move only
// by the class ratio they agree on.
//
// Threading: init allocates everything (std::bad_alloc on failure) on the
// thread that builds the engine, including the working tables of the
// assignments and the list of collected tracks, so update, assignRatios,
// reset and the setters allocate nothing on the audio thread and take no
// lock.

#include "engines/base/Vector.h"
#include "engines/pitch/PitchRegion.h"

class AnalysisFrame;
class FrameRing;
struct SpectralPeak;

// One pitch track. The per-position histories are indexed by frame-history
// position (0 .. historyLength - 1).
struct PitchTrack
{
    bool inUse = false;
    int age = 0;                     // hops since creation
    int gapStart = -1;               // age when the current gap began
    int endStart = -1;               // age when the track began to end
    float predictedFrequency = 0.0f; // expected frequency in the next frame
    float previousFrequency = 0.0f;  // frequency in the last matched frame
    float growth = 1.0f;             // frequency ratio from hop to hop
    Vector<int> peakIndex;           // -1 for none
    Vector<float> frequency;         // 0 for none
    Vector<float> amplitude;         // 0 for none
    Vector<int> state;               // 0 none, 1 candidate, 2 gap, 3 other peak, 4 ending
    Vector<float> ratio;             // 0 when never computed
    // Decided with the ratio of the frame being decided: the median frequency
    // around it, the note's frequency
    // from its partials, and the factor from the ratio of its own peak to the
    // ratio of its harmonics.
    float medianFrequency = 0.0f;
    float noteFrequency = 0.0f;
    float harmonicScale = 1.0f;

    void allocate (int historyLength);
    void clearHistory();
    void setEntry (int position, int peak, float f, float a, int s);
};

// What the delayed-frame processing needs from the analysis.
struct RatioAssignmentSettings
{
    const PitchRegion* regions = nullptr; // sorted by centre, ascending
    int regionCount = 0;
    float correctionAmount = 0.0f;      // 0..1
    float smoothingTime = 0.0f;         // ms
    float sampleRate = 44100.0f;        // Hz
    int hopSize = 512;                  // samples
    int maximumHarmonic = 40;
    float harmonicFrequencyLimit = 3000.0f; // Hz
    float harmonicToleranceCents = 25.0f;
    int frameSize = 4096;               // samples; sets the spectral resolution
};

class PitchTracking;

// Matching of a list of peaks (ascending frequency) to the active tracks that
// pass a test: each track keeps the cheapest peak within its tolerance, a peak
// goes to the track with the lower |delta amplitude| * |delta frequency|, and a
// displaced track searches again from the shared cursor.
class TrackAssignment
{
public:
    enum class Test { alive, aliveInGap };

    // Results are written to tracks / peaks (active-list positions and peak
    // indices, in active-list order); returns their number.
    static int assign (PitchTracking& tracking, const AnalysisFrame& frame, int idx,
                       const int* list, int n, Test test, int* tracks, int* peaks);
};

class PitchTracking
{
public:
    PitchTracking();
    ~PitchTracking();
    PitchTracking (const PitchTracking&) = delete;
    PitchTracking& operator= (const PitchTracking&) = delete;

    void init (int maxCandidates, int maxPeaks, int maxTracks, int historyLength, const FrameRing& history);

    // Advances every track by one hop with the frame's candidates (peak
    // indices ascending). idx = frame's analysis index.
    void update (const AnalysisFrame& frame, const int* candidates, int count);

    // The delayed-frame processing: decides the history entry D positions
    // older than the newest (position newest). claimDistance (scratch) holds
    // at least maxPeaks entries and medianScratch at least historyLength.
    //
    // Every tracked note claims its own peak and the peaks near its
    // harmonics for its ratio. Where several notes claim one peak, the claim
    // whose harmonic lies nearest to the peak (in cents) wins; claims within
    // kSharedClaimCents of each other share the peak by weight.
    void assignRatios (const FrameRing& history, const RatioAssignmentSettings& settings,
                       Vector<float>& claimDistance, Vector<float>& medianScratch);

    static constexpr float kSharedClaimCents = 3.0f;
    // Two notes closer than this many analysis bins share their peaks'
    // regions: neither frequency can be measured, so neither is snapped.
    static constexpr float kResolvedBins = 4.5f;

    // Frees every track and clears their histories; sizes stay.
    void reset();

    void setGapHops (int hops) { gapHops = hops; }
    void setToleranceCents (float cents) { toleranceCents = cents; }
    void setLookahead (int hops);
    void setMaximumFundamental (float hz) { maximumFundamental = hz; }

    int getGapHops() const { return gapHops; }
    int getLookahead() const { return lookahead; }
    int getMaxTracks() const { return maxTracks; }
    int getHistoryLength() const { return historyLength; }

    // Active tracks in order of creation.
    int getActiveCount() const { return activeCount; }
    const PitchTrack& getActiveTrack (int i) const { return pool[activeList[i]]; }

private:
    friend class TrackAssignment;

    void removeActive (int listPosition);
    static const PitchRegion* regionOf (float f, const RatioAssignmentSettings& s);
    bool widenToUnresolvedNeighbours (const PitchTrack& t, int g, float f, const RatioAssignmentSettings& s,
                                      float& lowest, float& highest) const;
    void takeMedian (PitchTrack& t, int newest, Vector<float>& scratch) const;
    void smooth (PitchTrack& t, int g, const RatioAssignmentSettings& s);
    void assignHarmonics (float x, int s, AnalysisFrame& frame, const RatioAssignmentSettings& settings,
                          Vector<float>& claimDistance);
    static void claim (SpectralPeak& peak, float& nearest, float x, float weight, float distance);

    // TrackAssignment state, preallocated for maxTracks active tracks.
    void match (int track);
    const AnalysisFrame* matchFrame = nullptr;
    const int* matchList = nullptr;
    int matchCount = 0;
    int matchIdx = 0;
    int cursor = 0;
    float relTol = 0.0f;
    float top = 0.0f;
    Vector<int> best;    // per active-list position
    Vector<float> cost;  // per active-list position

    bool initialised = false;
    int maxCandidates = 0;
    int maxPeaks = 0;
    int maxTracks = 0;
    int historyLength = 0;
    const FrameRing* history = nullptr;
    int gapHops = 0;
    float toleranceCents = 50.0f;
    int lookahead = 0;
    float maximumFundamental = 1000.0f;

    Vector<int> candidateList;   // A
    Vector<int> candidateTracks; // assignment of A: active-list positions
    Vector<int> candidatePeaks;  // assignment of A: peak indices
    Vector<int> otherList;       // B
    Vector<int> otherTracks;
    Vector<int> otherPeaks;
    Vector<int> newCandidates;   // U
    Vector<int> assigned;        // per active-list position: matched this hop
    Vector<int> collected;       // pool indices of the tracks decided in assignRatios

    PitchTrack* pool = nullptr;  // maxTracks slots
    Vector<int> activeList;      // pool indices in order of creation
    int activeCount = 0;
};
