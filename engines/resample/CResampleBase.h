#pragma once
// CResampleBase: band-limited sample-rate converter for interleaved
// multichannel streams.
//
// Every output sample is a sum over nearby input samples weighted by a
// Kaiser-windowed sinc impulse response, read from a one-sided table
// (256 entries per zero crossing, quality q zero crossings) with linear
// interpolation between entries and a 15-bit fixed-point fractional
// position. The converter keeps its own buffer with history and lookahead,
// so a stream may be converted in calls of any size, and the ratio may be
// given anew with every call. Output frame k is the input interpolated at
// input frame k / factor (factor = outputRate / inputRate), without a time
// shift; the converter holds back `reach` input frames as lookahead, so the
// output of every call ends about reach input frames short of its input.
//
// Variants: CResampleFloat (float samples) and CResampleInt (16-bit samples,
// integer accumulation), both created through createInstance.
//
// Results: 0 no error, 1000001 out of memory, 5000003 invalid argument.
//
// Threads and real-time behaviour: no locking; one converter is used by one
// thread at a time. All storage is allocated by createInstance; process,
// outputFramesFor, preload and reset allocate nothing and are real-time safe.
// process refuses (returns 0 and consumes nothing) a frame count outside
// 0 … maxFrames, a channel count other than the one of creation, a
// non-finite or non-positive rate, and a ratio whose filter reach would not
// fit the history area (below about 1/500).

#include <cstdint>

class CResampleBase
{
public:
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kOutOfMemory = 1000001;
    static constexpr int32_t kInvalidArgument = 5000003;

    static constexpr int32_t kTypeFloat = 0;
    static constexpr int32_t kTypeInt = 1;

    static constexpr int32_t kMinQuality = 1;
    static constexpr int32_t kMaxQuality = 120;

    // Creates a converter of the given quality (1 … 120) for calls of up to
    // maxFrames frames of `channels` interleaved channels; type 0 float,
    // type 1 16-bit integer. On any failure *converter is null. A
    // std::bad_alloc raised while the object itself is allocated propagates.
    static int32_t createInstance (CResampleBase** converter, int32_t quality, int32_t maxFrames,
                                   int32_t channels, int32_t type);

    // Deletes the converter (when not null) and clears the pointer. Returns 0.
    static int32_t destroyInstance (CResampleBase** converter);

    virtual ~CResampleBase() = default;

    // Converts `frames` interleaved input frames (float* for the float
    // variant, int16_t* for the integer variant) and writes the output
    // frames interleaved; returns their count per channel. The output must
    // hold outputFramesFor (frames, inputRate, outputRate) frames.
    virtual int32_t process (const void* input, void* output, float inputRate, float outputRate,
                             int32_t channels, int32_t frames) = 0;

    // Back to the state after creation (buffers zeroed, first call pending).
    virtual int32_t reset() { return 0; }

    // Stores `frames` interleaved frames at the buffer head as history;
    // returns the number of samples stored (0 when refused).
    virtual int32_t preload (const void* samples, int32_t channels, int32_t frames) = 0;

    // The number of frames the next process call with these arguments
    // would produce.
    virtual int32_t outputFramesFor (int32_t frames, float inputRate, float outputRate) const = 0;

protected:
    CResampleBase() = default;
    CResampleBase (const CResampleBase&) = delete;
    CResampleBase& operator= (const CResampleBase&) = delete;

    virtual int32_t init() = 0;
    virtual void freeBuffers() = 0;
    virtual void makeFilterTable (int32_t n) = 0;
};
