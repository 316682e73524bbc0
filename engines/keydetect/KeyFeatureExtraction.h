#pragma once
// KeyFeatureExtraction: the key detector's analysis front end. Converts mono
// blocks at the host rate to 11025 Hz, cuts them into frames of 4096 samples
// every 512, skips silent frames (RMS below 2^−15) and frames holding
// non-finite values, turns each remaining frame into a 256-bin pitch vector
// and adds it to two accumulators: the raw one (weighted by level, for the
// tuning estimate) and the normalised one (every frame counts equally, for
// the chroma). A caller that knows where the music's phrases begin can
// mark frames as emphasised (setEmphasis): those are also added to a third
// accumulator, from which a chroma of the phrase starts alone is folded.
//
// Threads and real-time behaviour: the constructor allocates; `feed`,
// `computeChroma`, `computeEmphasisedChroma`, `setEmphasis` and `reset`
// allocate nothing and are real-time safe. One thread at a time.

#include "engines/base/CBuffSrc.h"
#include "engines/base/Vector.h"
#include "engines/keydetect/PitchExtraction.h"
#include "engines/keydetect/Resample.h"
#include "engines/keydetect/SimpleChroma.h"
#include "engines/keydetect/TuningFrequencyEstimation.h"

#include <cstdint>

class KeyFeatureExtraction
{
public:
    static constexpr int32_t kHop = 512;

    // Throws std::invalid_argument "fInputSampleRate" for a sample rate that
    // is not a positive finite number, std::bad_alloc when memory runs out.
    KeyFeatureExtraction (float sampleRate, int32_t maxFrames);

    KeyFeatureExtraction (const KeyFeatureExtraction&) = delete;
    KeyFeatureExtraction& operator= (const KeyFeatureExtraction&) = delete;

    // Consumes one mono block of at most maxFrames samples (longer blocks
    // are fed in pieces).
    void feed (const Vector<float>& block);

    // Fills chroma (12 values, scaled to a sum of magnitudes of 1 unless all
    // are 0) and returns the tuning frequency.
    float computeChroma (Vector<float>& chroma);

    // The same for the emphasised frames alone (all 0 when there were none),
    // folded with the tuning estimated from all frames.
    void computeEmphasisedChroma (Vector<float>& chroma);

    // Weight (0 … 1) with which the frames completed from now on count as
    // emphasised; 0, or anything not finite, for none.
    void setEmphasis (float weight);

    // How many frames' worth of emphasis was heard (the sum of the weights).
    double getEmphasisedFrames() const { return emphasisedFrames; }

    // Forgets all evidence (the emphasis goes back to 0); the FIFO and the
    // converter keep their samples.
    void reset();

    // Frames analysed since construction or the last reset.
    int64_t getAnalysedFrames() const { return analysedFrames; }
    const Vector<float>& getRawAccumulator() const { return rawAccumulator; }
    const Vector<float>& getNormalisedAccumulator() const { return normalisedAccumulator; }

private:
    void feedPiece (const float* samples, int32_t count);

    int32_t maxFrames;
    PitchExtraction extraction;
    Vector<float> binFrequencies;
    Vector<float> framePitch;
    Vector<float> rawAccumulator;
    Vector<float> normalisedAccumulator;
    Vector<float> emphasisedAccumulator;
    CBuffSrc fifo;
    Vector<float> frame;
    int32_t hop = kHop;
    float silenceThreshold;
    Resample resampler;
    Vector<float> resampled;
    TuningFrequencyEstimation tuning;
    SimpleChroma chromaFolder;
    int64_t analysedFrames = 0;
    float emphasis = 0.0f;
    double emphasisedFrames = 0.0;
};
