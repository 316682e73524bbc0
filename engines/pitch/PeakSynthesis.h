#pragma once
// PeakSynthesis: the resynthesis half of the pitch-correction engine.
//
// Once per hop the engine hands synthesize() the frame that the analysis has
// just decided (its peaks carry target ratios and weights). Every peak region
// of the frame's spectra is moved by each of its ratios, weighted and summed
// into one output spectrum per channel; moved regions get a phase that
// continues the previous hop at the target frequency, so partials stay
// coherent from hop to hop. Transient regions are rebuilt from the frame in
// which they were last stationary, post-transient regions have that older
// content (moved on by the hops since) replaced by its shifted versions and,
// as far as that copy's phase allows, no louder than their current content.
// The output spectrum is inverse transformed, windowed and overlap-added;
// one hop per channel comes out.
//
// The synthesis keeps a history of frame pointers (the frames belong to the
// engine's pool); synthesize returns the frame that has just left it, which
// the engine hands back to its pool.
//
// Threads: init allocates and throws std::bad_alloc (engine initialisation
// only). synthesize, reset and getLatency run on the audio thread: no lock,
// no allocation.

#include "engines/base/ComplexVector.h"
#include "engines/base/Vector.h"
#include "engines/pitch/ChannelArray.h"
#include "engines/pitch/FrameRing.h"

#include <cstdint>

class AnalysisFrame;
class CvtlfFFT_If;
struct SpectralPeak;

struct PeakSynthesisSettings
{
    float sampleRate = 44100.0f;
    int32_t frameSize = 4096;
    int32_t hopSize = 512;
    int32_t channels = 1;
    float maxSmoothingTime = 300.0f; // ms; sizes the history
};

class PeakSynthesis
{
public:
    // A bin range [first, last]; empty when first > last.
    struct BinRange
    {
        int32_t first;
        int32_t last;
    };

    PeakSynthesis() = default;
    ~PeakSynthesis();

    PeakSynthesis(const PeakSynthesis&) = delete;
    PeakSynthesis& operator=(const PeakSynthesis&) = delete;

    void init(const PeakSynthesisSettings& settings);

    // Writes one hop per channel into out (channels vectors of hop samples)
    // and returns the frame that has just left the history, or null. A null
    // frame writes silence and returns null.
    AnalysisFrame* synthesize(AnalysisFrame* frame, Vector<float>* out);

    // Empties the history and the overlap accumulators.
    void reset();

    int32_t getLatency() const { return frameSize / 2; }
    int32_t getHistoryLength() const { return history.getLength(); }
    int32_t getBins() const { return bins; }

    // Region helpers; each works on every channel and does nothing unless
    // 0 <= first <= last < bins.
    void accumulate(ComplexVector* dst, const ComplexVector* src, int32_t first, int32_t last, float weight);
    void copyRegion(ComplexVector* dst, const ComplexVector* src, int32_t first, int32_t last);
    void rotateRegion(ComplexVector* dst, int32_t first, int32_t last, float angle);
    // Moves the peak's region of src by its pair-th ratio into dst and
    // returns the bins written (empty when nothing lies inside the spectrum).
    BinRange shiftRegion(ComplexVector* dst, const ComplexVector* src, const SpectralPeak& peak, int32_t pair);

    // Scratch spectra, exposed for tests of the helpers.
    ComplexVector* shiftedSpectra() { return shifted.data(); }
    ComplexVector* outputSpectra() { return output.data(); }
    Vector<float>& previousPhaseOf(int32_t channel) { return previousPhase[channel]; }

private:
    bool validRange(int32_t first, int32_t last) const { return 0 <= first && first <= last && last < bins; }
    void synthesizeTransient(AnalysisFrame& frame, SpectralPeak& p, int32_t owner, int32_t age);
    void synthesizePostTransient(AnalysisFrame& frame, SpectralPeak& p, int32_t owner, int32_t age);
    void releaseAll() noexcept;

    bool initialised = false;
    int32_t bins = 0;
    float sampleRate = 0.0f;
    int32_t frameSize = 0;
    int32_t hopSize = 0;
    int32_t channels = 0;
    float maxSmoothingTime = 0.0f;
    float binHz = 0.0f;

    CvtlfFFT_If* fft = nullptr;
    FrameRing history;
    ComplexVector phaseRamp;
    ChannelArray<ComplexVector> shifted;
    ChannelArray<ComplexVector> older;
    ChannelArray<ComplexVector> regionSum; // a post-transient region's current + shifted content; zero outside use
    ChannelArray<ComplexVector> scaled;
    Vector<int> binOwner;
    ChannelArray<Vector<float>> previousPhase; // phases of the last output; only channel 0 is kept up to date
    Vector<float> packed;
    ChannelArray<ComplexVector> output;
    Vector<float> normalisation;
    Vector<float> frameOut;
    ChannelArray<Vector<float>> overlap;
};
