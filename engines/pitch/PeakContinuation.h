#pragma once

// Transient states of the spectral regions of a frame.
//
// For every peak of a frame this stage decides whether its region is
// stationary (1), in a transient (2) or just after one (3), from the time
// centroid of the region's energy within the analysis frame and a vote among
// neighbouring peaks, and carries the state from frame to frame through the
// frames' per-bin states.
//
// Threading: init allocates (std::bad_alloc on failure) on the thread that
// builds the engine. update, reset and the setters run on the audio thread;
// they allocate nothing and take no lock.

#include "engines/base/Vector.h"

class AnalysisFrame;

class PeakContinuation
{
public:
    PeakContinuation();
    ~PeakContinuation();
    PeakContinuation (const PeakContinuation&) = delete;
    PeakContinuation& operator= (const PeakContinuation&) = delete;

    void init (int bins, int maxPeaks, int historyLength, int voteLength);

    // frame: the frame being analysed, with its peaks; previous: the frame
    // analysed one hop earlier; centroidProduct: per bin Re X * Re R + Im X * Im R
    // with X the spectrum and R the spectrum of the ramp-weighted frame.
    // Sets every peak's kind and onset mark and the frame's bin states.
    void update (AnalysisFrame& frame, const AnalysisFrame& previous, const Vector<float>& centroidProduct);

    // Forgets when the regions last changed state.
    void reset();

    // Flag threshold; the engine keeps it in -1..0.
    void setTransientThreshold (float threshold) { this->threshold = threshold; }
    // Hops a region stays post-transient.
    void setTransientHoldTime (int hops) { holdHops = hops; }
    // Vote-window entries cleared before each vote, limited to the window length.
    void setTransientVoteLength (int length);

    // The vote over the flags of n peaks, in place (exposed for tests).
    void vote (int* flags, int n);

    int getVoteLength() const { return voteLength; }

private:
    void push (int value);

    bool initialised = false;
    int bins = 0;
    int maxPeaks = 0;
    int historyLength = 0;
    int voteLength = 0;
    int half = 0;
    int clearLength = 0;
    float threshold = -0.3f;
    int holdHops = 0;

    Vector<int> flags;      // per peak (0 or 1)
    Vector<int> window;     // the vote window, voteLength entries
    Vector<int> lastChange; // per bin: history position of the last state change
};
