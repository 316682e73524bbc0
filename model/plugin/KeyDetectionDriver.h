// Runs the key detector while the user has the input's key learned.
//
// The driver owns every detector it holds in three atomic slots:
// - pending: a fresh detector, created off the audio thread, waiting;
// - active: the detector the audio thread feeds;
// - retired: a detector the audio thread gave back, waiting to be destroyed.
// The audio thread only moves detectors from pending to active and from
// active to retired; detectors are created and destroyed only by prepare,
// release and setEnabled. Every move is one atomic exchange (or a
// compare-and-swap into an empty slot), so a detector is never lost, leaked
// or destroyed twice.
//
// Threads:
// - prepare, release: the processor's preparation calls (its audio callback
//   is not running). They allocate.
// - setEnabled, createPendingDetector: message thread (also prepare). They
//   allocate and destroy detectors. These four calls are serialised with
//   each other by a mutex that the audio thread never takes.
// - process: audio thread. No lock, no allocation (the detector's own feed
//   and ranking allocate nothing), never waits.
// - isEnabled, getResult: any thread (atomics).
#pragma once

#include "engines/base/CTBuffer.h"
#include "engines/keydetect/ClavorIf.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vantrel::melvane
{
class KeyDetectionDriver
{
public:
    // Builds a detector; the same contract as ClavorIf::createInstance.
    using DetectorFactory = int32_t (*) (ClavorIf*& handle, float sampleRate, int32_t channels);

    // A learned key: tonic pitch class 0..11 (C = 0) and its mode.
    struct LearnedKey
    {
        int tonic = -1;
        bool major = false;
    };

    explicit KeyDetectionDriver (DetectorFactory factory = &ClavorIf::createInstance);
    ~KeyDetectionDriver();

    KeyDetectionDriver (const KeyDetectionDriver&) = delete;
    KeyDetectionDriver& operator= (const KeyDetectionDriver&) = delete;

    // Stores rate and channel count, gives back every detector it holds
    // (one built for an earlier rate must not be fed at the new one), builds
    // a fresh pending detector, sets the run's frame limit to maxSeconds
    // (at least 0.01 s) of audio and sizes the work buffers for blockSize
    // frames per channel. Throws std::bad_alloc when the buffers cannot be had.
    void prepare (double sampleRate, int channels, int blockSize, float maxSeconds);

    // Builds a detector into the empty pending slot (nothing when the slot
    // is full, or before the first prepare). A failed build leaves the slot
    // empty; a run then waits without feeding.
    void createPendingDetector();

    // Requests (true) or cancels (false) a learning run. Switching on
    // destroys the retired detector, makes sure a fresh one is pending and
    // forgets the last result.
    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_acquire); }

    // Audio thread, once per non-silent block. Feeds the block to the active
    // detector (taking over the pending one first when there is none) and
    // checks whether its top key has been stable for stableSeconds or the
    // frame limit has passed. Returns true exactly when a run ended in this
    // call; the key found is then in learned (tonic -1 when none was found).
    // A run the message thread cancelled meanwhile never reports an end.
    // While disabled, hands the active detector back to the retired slot.
    bool process (const juce::AudioBuffer<float>& block, float stableSeconds, LearnedKey& learned) noexcept;

    // The key of the last run that ended; nothing before one ended or after
    // learning was switched on again.
    std::optional<LearnedKey> getResult() const noexcept;

    // Destroys every detector and forgets the previous top key.
    void release();

    // For tests.
    bool hasPendingDetector() const noexcept { return pending.load() != nullptr; }
    bool hasActiveDetector() const noexcept { return active.load() != nullptr; }
    bool hasRetiredDetector() const noexcept { return retired.load() != nullptr; }
    int getMaxFrames() const noexcept { return maxFrames; }

private:
    void createPendingDetectorLocked();
    void releaseLocked();
    static int encode (const LearnedKey& key) noexcept { return key.tonic < 0 ? -2 : key.tonic * 2 + (key.major ? 0 : 1); }

    std::atomic<ClavorIf*> active { nullptr };
    std::atomic<ClavorIf*> pending { nullptr };
    std::atomic<ClavorIf*> retired { nullptr };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> channels { 0 };
    int framesFed = 0;
    int stableFrames = 0;
    int maxFrames = 0;
    std::atomic<int> result { -1 };   // -1 none; -2 a run that found no key; else tonic * 2 + minor
    std::optional<DetectedKey> previousKey;
    std::atomic<bool> enabled { false };
    CTBuffer<float> workBuffers;

    DetectorFactory factory;
    std::mutex controlLock;   // never taken by the audio thread
};
} // namespace vantrel::melvane
