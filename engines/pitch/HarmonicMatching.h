#pragma once

// Fundamental-frequency candidates of one analysis frame.
//
// Every low peak of the frame is a candidate fundamental; each candidate
// collects the peaks near integer multiples of its frequency. Then,
// repeatedly, the candidate whose weighted harmonic amplitudes sum highest
// takes its share of those amplitudes (estimation and cancellation) and adds
// it to its salience. Candidates that gained salience are the result.
//
// Threading: init allocates (std::bad_alloc on failure) and runs on the
// thread that builds the engine. findCandidates runs on the audio thread; it
// allocates nothing, takes no lock and never writes more than
// getMaxCandidates() candidates, whatever the sample rate and peak layout.

#include "engines/base/Vector.h"

class AnalysisFrame;

class HarmonicMatching
{
public:
    HarmonicMatching();
    ~HarmonicMatching();
    HarmonicMatching (const HarmonicMatching&) = delete;
    HarmonicMatching& operator= (const HarmonicMatching&) = delete;

    // candidateRangeTop (Hz) only sizes the candidate lists.
    void init (float sampleRate, int maxPeaks, float candidateRangeTop);

    // frame: peaks sorted by frequency, magnitude filled. Writes the candidate
    // peak indices in ascending order into candidates (room for
    // getMaxCandidates() entries) and their number into count; leaves the
    // salience of every candidate peak in salience().
    void findCandidates (const AnalysisFrame& frame, int* candidates, int& count);

    int getMaxCandidates() const { return maxCandidates; }
    const Vector<float>& salience() const { return salienceByPeak; }
    void setMaximumFundamental (float hz) { maximumFundamental = hz; }
    float getMaximumFundamental() const { return maximumFundamental; }

    static constexpr float kMinimumFundamental = 20.0f;
    static constexpr float kMaximumHarmonicFrequency = 10000.0f;
    static constexpr float kToleranceCents = 29.0f;
    static constexpr int kMaxHarmonic = 40;
    static constexpr float kStopFraction = 0.01f;
    static constexpr int kMaxIterations = 30;
    // Candidates more than 90 dB below the frame's loudest peak never win.
    static constexpr float kCandidateFloor = 3.1622776e-5f;

private:
    float sampleRate = 0.0f;
    int maxPeaks = 0;
    float candidateRangeTop = 0.0f;
    float maximumFundamental = 1000.0f;
    int maxCandidates = 0;

    Vector<float> harmonicWeight;   // entry h - 1 = 1 / (2h - 1)
    Vector<float> amplitude;        // residual amplitude per peak
    Vector<float> gathered;         // amplitudes of one candidate's harmonics
    Vector<float> salienceByPeak;   // salience per peak
    Vector<int> eligible;           // per peak: loud enough to be a candidate
    Vector<int> harmonicCount;      // per candidate
    // maxCandidates lists of maxPeaks entries each, list c at c * maxPeaks.
    Vector<int> harmonicPeaks;
    Vector<float> harmonicWeights;
};
