#pragma once
// Melvane: the pitch-correction engine (the one implementation of MelvaneIf).
//
// Processing frame: every call appends its input to an input FIFO, which is
// read one hop (N/8 frames) at a time; each hop slides a window of N samples
// (mid and side for stereo), which is analysed (PeakAnalysis), and the frame
// the analysis hands back is resynthesised (PeakSynthesis) into one hop of
// output, appended to an output FIFO. Each call then delivers exactly
// framesPerCall frames. A fixed head of the output stream is dropped at the
// start, so the delivered signal is the input delayed by exactly
// getInternalLatency frames, whatever the (constant) call size. The window
// starts as silence (after creation and after reset), so a note that sounds
// from the first sample comes in exactly as it would after any stretch of
// silence.
//
// Threads and real time: see MelvaneIf. After creation process, flush, the
// getters and the setters allocate nothing (the analysis's copy of the region
// table grows only if a rebuild ever holds more regions than before, which
// the engine's table never does); reset re-allocates the input and output
// FIFOs. No lock anywhere.

#include "engines/base/CBuffSrc.h"
#include "engines/base/CTBuffer.h"
#include "engines/base/Vector.h"
#include "engines/pitch/ChannelArray.h"
#include "engines/pitch/FramePool.h"
#include "engines/pitch/MelvaneIf.h"
#include "engines/pitch/MidSideConverter.h"
#include "engines/pitch/PeakAnalysis.h"
#include "engines/pitch/PeakSynthesis.h"
#include "engines/pitch/PitchRegion.h"

#include <cstddef>
#include <cstdint>

struct MelvaneSettings
{
    float sampleRate;
    int32_t channels;
    int32_t frameSize;
    int32_t hopSize;
    int32_t maxFramesPerCall;
    float maxSmoothingTime;
    float candidateRangeTop;
    int32_t transientVoteLength;
    float vibratoThreshold;
    float vibratoRate;
    float vibratoDepth;
    float trackSpanTime;
};

class Melvane : public MelvaneIf
{
public:
    // Accepted ranges of the factory and the setters.
    static constexpr float kMinSampleRate = 11025.0f;
    static constexpr float kMaxSampleRate = 768000.0f;
    static constexpr float kMaxOffsetSemitones = 48.0f;
    // Highest fundamental the analysis tracks, Hz (F sharp 7 lies just below).
    static constexpr float kMaximumFundamental = 3000.0f;

    // The frame size for a sample rate.
    static int32_t frameSizeFor(float sampleRate);
    // The largest frame count per call the FIFOs serve at a frame size.
    static int32_t maxFramesPerCallFor(int32_t frameSize);

    int32_t process(const float* const* input, int32_t frames, float* const* output) override;
    int32_t flush(float* const* output) override;
    int32_t reset() override;
    int32_t setBlockSize(int32_t frames) override;
    int32_t getLatency() override;
    int32_t getInternalLatency() override;
    int32_t setPitchClassOffset(int32_t pitchClass, float semitones) override;
    float getPitchClassOffset(int32_t pitchClass) override;
    int32_t setPitchClassActive(int32_t pitchClass, bool active) override;
    bool isPitchClassActive(int32_t pitchClass) override;
    int32_t setInputReferenceFrequency(float hz) override;
    float getInputReferenceFrequency() override;
    int32_t setOutputReferenceFrequency(float hz) override;
    float getOutputReferenceFrequency() override;
    int32_t setSensitivity(float x) override;
    float getSensitivity() override;
    int32_t setTransientMode(bool mode) override;
    int32_t setTransients(float x) override;
    float getTransients() override;
    int32_t setSmoothing(float ms) override;
    float getSmoothing() override;
    int32_t setCorrectionAmount(float x) override;
    float getCorrectionAmount() override;
    int32_t setEnvelopeCutoffFrequency(float hz) override;
    float getEnvelopeCutoffFrequency() override;
    int32_t setEnvelopeShiftFactor(float f) override;
    float getEnvelopeShiftFactor() override;
    void setEnvelopePreservation(bool on) override;
    bool getEnvelopePreservation() override;

    // The 12-bin chroma of the newest analysed frame (entry 0 = C).
    virtual void getChroma(float* out);
    virtual ~Melvane();

    // Inspection for tests and tools.
    int32_t getFrameSize() const { return frameSize; }
    int32_t getHopSize() const { return hopSize; }
    int32_t getChannels() const { return channels; }
    int32_t getBlockSize() const { return framesPerCall; }
    bool isInitialised() const { return initialised; }
    bool areRegionsDirty() const { return regionsDirty; }
    const PeakAnalysis& getAnalysis() const { return analysis; }
    const FramePool& getFramePool() const { return framePool; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

private:
    friend class MelvaneIf;

    explicit Melvane(const MelvaneSettings& settings);
    int32_t initialise();
    void resetLatencyBookkeeping();
    // Frames of silence the analysis window holds after initialisation and
    // reset: all but one hop, so the first frame analysed is silent and
    // every later one sees exactly what an engine fed silence before would.
    int32_t silentWindowLead() const { return frameSize - hopSize; }
    void updateRegions();
    void processHopBlock(int32_t& k);
    void deliverSilence(float* const* output) const;
    void runHops();

    const int32_t octaves = kPitchRegionOctaves;
    float sampleRate;
    int32_t frameSize;
    int32_t hopSize;
    int32_t channels;
    float vibratoRate;
    float vibratoDepth;
    float vibratoThreshold;
    float maxSmoothingTime;
    int32_t transientVoteLength;
    float candidateRangeTop;
    float trackSpanTime;
    MidSideConverter midSide;
    PeakAnalysis analysis;
    PeakSynthesis synthesis;
    FramePool framePool;
    int32_t framesPerCall;
    int32_t producedFrames = 0;
    int32_t latencyBalance = 0;
    int32_t headToDrop = 0;      // output-stream frames still to drop at the start
    int64_t receivedFrames = 0;  // input frames since the last reset
    int64_t deliveredFrames = 0; // frames delivered since the last reset
    bool primed = false;
    bool initialised = false;
    CBuffSrc windowFifo, outputFifo, inputFifo;
    CTBuffer<float> hopIn, hopOut, silenceHop;
    ChannelArray<Vector<float>> blockVectors;
    ChannelArray<Vector<float>> hopVectors;
    ChannelArray<Vector<float>::Section> hopOutViews;
    ChannelArray<float*> blockChannels;
    ChannelArray<float*> inputChannels;
    float sensitivity = 0.0f;
    float transients = 0.0f;
    float smoothing = 0.0f;
    float inputReference = 440.0f;
    float outputReference = 440.0f;
    bool transientMode = false;
    bool regionsDirty = true;
    CTBuffer<PitchRegion> regions;
    CTBuffer<float> offsets;
    CTBuffer<bool> active;
};
