#pragma once
// MelvaneIf: the pitch-correction engine behind an abstract interface.
//
// An engine moves every note of a mono or stereo signal towards a target
// pitch given per pitch class (0..11, C = 0) as a shift in semitones and an
// enable flag. It is created for a maximum frame count per call, a sample
// rate (at least 11025 Hz) and a channel count by createInstance and
// destroyed only by destroyInstance (the interface has no public virtual
// destructor). Every process call delivers the fixed number of frames set
// by setBlockSize: the input delayed by exactly getInternalLatency frames.
// A call without input drains the engine one hop at a time.
//
// Results: 0 no error, 1 out of memory, 2 invalid argument or refused value
// (a refused value changes nothing).
//
// Threads: the engine holds no lock and no atomic. All calls on one engine
// come from one thread at a time: create and destroy on the preparing
// thread, everything else on the audio thread, setters between process
// calls. After creation nothing allocates except reset (which re-allocates
// the input and output FIFOs) and the analysis's copy of the region table
// when it grows.

#include <cstdint>

class MelvaneIf
{
public:
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kOutOfMemory = 1;
    static constexpr int32_t kInvalidArgument = 2;

    static int32_t createInstance(MelvaneIf** instance, int32_t maxFramesPerCall, float sampleRate,
                                  int32_t channels);
    static int32_t destroyInstance(MelvaneIf** instance);

    virtual int32_t process(const float* const* input, int32_t frames, float* const* output) = 0;
    virtual int32_t flush(float* const* output) = 0;
    virtual int32_t reset() = 0;
    virtual int32_t setBlockSize(int32_t frames) = 0;
    virtual int32_t getLatency() = 0;
    virtual int32_t getInternalLatency() = 0;
    virtual int32_t setPitchClassOffset(int32_t pitchClass, float semitones) = 0;
    virtual float getPitchClassOffset(int32_t pitchClass) = 0;
    virtual int32_t setPitchClassActive(int32_t pitchClass, bool active) = 0;
    virtual bool isPitchClassActive(int32_t pitchClass) = 0;
    virtual int32_t setInputReferenceFrequency(float hz) = 0;
    virtual float getInputReferenceFrequency() = 0;
    virtual int32_t setOutputReferenceFrequency(float hz) = 0;
    virtual float getOutputReferenceFrequency() = 0;
    virtual int32_t setSensitivity(float x) = 0;
    virtual float getSensitivity() = 0;
    virtual int32_t setTransientMode(bool mode) = 0;
    virtual int32_t setTransients(float x) = 0;
    virtual float getTransients() = 0;
    virtual int32_t setSmoothing(float ms) = 0;
    virtual float getSmoothing() = 0;
    virtual int32_t setCorrectionAmount(float x) = 0;
    virtual float getCorrectionAmount() = 0;
    virtual int32_t setEnvelopeCutoffFrequency(float hz) = 0;
    virtual float getEnvelopeCutoffFrequency() = 0;
    virtual int32_t setEnvelopeShiftFactor(float f) = 0;
    virtual float getEnvelopeShiftFactor() = 0;
    virtual void setEnvelopePreservation(bool on) = 0;
    virtual bool getEnvelopePreservation() = 0;

protected:
    MelvaneIf() = default;
    ~MelvaneIf() = default;
};
