#pragma once
// ClavorIf: the key detector. It listens to audio and estimates the key
// (tonic and major/minor) of everything fed since creation or the last
// reset, together with the concert-pitch tuning frequency.
//
// Results of the calls: 0 success, 1 out of memory, 2 invalid argument.
//
// Threads and real-time behaviour: no locks, no threads; one thread at a
// time per instance. createInstance and destroyInstance allocate and free
// (never on the audio thread). process, getResult and reset allocate
// nothing, take no lock and are real-time safe.

#include "engines/keydetect/ClavorResult.h"

#include <cstdint>

class ClavorIf
{
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kOutOfMemory = 1;
    static constexpr int32_t kInvalidArgument = 2;

    static constexpr float kMinSampleRate = 1000.0f;
    static constexpr float kMaxSampleRate = 768000.0f;

    // Builds a detector for `channels` channels (1 … 64) at sampleRate Hz
    // (1 kHz … 768 kHz, finite) and stores it in handle. On failure the
    // handle is left as it was: 1 when memory ran out, 2 for a refused
    // argument.
    static int32_t createInstance (ClavorIf*& handle, float sampleRate, int32_t channels);

    // Deletes the detector (if any) and sets the handle to null.
    static void destroyInstance (ClavorIf*& handle);

    virtual int32_t getMaxNumFrames() const = 0;

    // channels: one read-only array of `frames` samples per channel. Returns
    // 2 (doing nothing) for a negative frame count or missing arrays; blocks
    // longer than getMaxNumFrames() are analysed in pieces.
    virtual int32_t process (const float* const* channels, int32_t frames) = 0;

    // The tuning frequency and the 24 keys ranked by confidence for the
    // audio fed so far (profileSet 0: in-scale templates, 1: full templates;
    // other values count as 1). Does not change the detector.
    virtual ClavorResultIf getResult (int32_t profileSet) = 0;

    // Forgets all evidence.
    virtual void reset() = 0;

    // Marks the frames analysed from now on as heard at the start of a
    // phrase, with a weight 0 … 1 (0, or anything not finite: not at all).
    // A frame is analysed kAnalysisLagSeconds after the moment it is centred
    // on, so a caller that knows where phrases begin asks for the weight of
    // the moment that far back. Between two keys that share their scale (a
    // major key and its relative minor) the ranking follows the one whose
    // tonic chord sounds more at the phrase starts.
    virtual void setEmphasis (float weight) = 0;

    static constexpr double kAnalysisLagSeconds = 2048.0 / 11025.0;
    // Frames are analysed this often: a caller that wants each frame's own
    // weight feeds at most this much audio per call.
    static constexpr double kAnalysisHopSeconds = 512.0 / 11025.0;

    virtual ~ClavorIf() = default;
};
