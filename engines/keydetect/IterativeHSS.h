#pragma once
// IterativeHSS: iterative harmonic subtraction. Turns a log-frequency
// spectrum into a pitch salience vector: it repeatedly finds the pitch whose
// harmonics carry the most weighted energy, credits a share of that energy to
// the pitch and removes it from the spectrum, until little energy is left or
// the iteration limit is reached.
//
// Threads and real-time behaviour: no locking; one thread at a time.
// `configure` allocates; `process` allocates nothing and is real-time safe
// (at most maxIterations passes over the candidates). `getOutput` and
// `getResidual` allocate only when the target has the wrong size.

#include "engines/keydetect/CvtlFeatureBase.h"

#include <cfloat>
#include <cstdint>

struct HarmonicSubtractionConfig
{
    using WeightFunction = float (*) (int k);

    HarmonicSubtractionConfig (float lowestFrequency_, int32_t binsPerSemitone_, int32_t numBins_)
        : lowestFrequency (lowestFrequency_), binsPerSemitone (binsPerSemitone_), numBins (numBins_)
    {
    }

    float lowestFrequency;                  // centre of bin 0, Hz
    int32_t binsPerSemitone;
    int32_t numBins;
    float minCandidateFrequency = 0.0f;     // lowest pitch considered
    float maxCandidateFrequency = FLT_MAX;  // highest pitch considered
    float maxHarmonicFrequency = FLT_MAX;   // highest frequency a harmonic may sit at
    int32_t numHarmonics = 20;              // fundamental included
    float stopFraction = 0.01f;             // stop at this share of the input energy
    int32_t maxIterations = 30;
    WeightFunction harmonicWeight = nullptr;    // harmonic k + 1's weight; null: 1 / (k + 1)
    WeightFunction subtractionFactor = nullptr; // share that stays; null: 0.5
};

class IterativeHSS : public CvtlFeatureBase
{
public:
    IterativeHSS();
    ~IterativeHSS() override = default;

    // 0 on success; 3 when the configuration is refused (nothing changes):
    // lowestFrequency, minCandidateFrequency and stopFraction must be finite,
    // and every value must pass its range test (a NaN fails every test).
    // Throws std::bad_alloc when memory runs out.
    int configure (const HarmonicSubtractionConfig& config);

    // One spectrum of numBins values to the pitch salience. 0; 3 (nothing
    // done) when unconfigured or the input is shorter than numBins.
    int process (const Vector<float>& input) override;

    // Copies the salience (getOutput) or what the iterations left of the
    // spectrum (getResidual) into target, resizing it to numBins first when
    // its size differs.
    int getOutput (Vector<float>& target) override;
    int getResidual (Vector<float>& target);

    int32_t getFirstCandidate() const { return firstCandidate; }
    int32_t getLastCandidate() const { return lastCandidate; }
    int32_t getHarmonicLimit() const { return harmonicLimit; }
    int32_t getHarmonicCount (int32_t bin) const { return harmonicCounts[bin]; }
    int32_t getHarmonicOffset (int32_t k) const { return harmonicOffsets[k]; }

private:
    static int copyOut (const Vector<float>& from, Vector<float>& target);

    HarmonicSubtractionConfig config;
    bool configured = false;
    int32_t firstCandidate = 0;
    int32_t lastCandidate = -1;
    int32_t harmonicLimit = -1;
    Vector<float> working;
    Vector<float> salience;
    Vector<float> output;
    Vector<float> harmonicWeights;
    Vector<int> harmonicOffsets;
    Vector<float> subtractionFactors;
    Vector<int> harmonicCounts;
};
