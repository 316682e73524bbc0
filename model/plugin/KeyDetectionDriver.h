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
// Runs: every setEnabled (true) starts a new run with its own number. The
// number and the enabled flag live in one atomic word, so the audio thread
// can end exactly the run it fed and no other. A detector belongs to the
// run that took it over: a later run never feeds it, however quickly the
// user cancelled and restarted, and starts from a fresh detector. A learned
// key carries its run's number; only the current run's key is ever shown.
//
// Threads:
// - prepare, release: the processor's preparation calls (its audio callback
//   is not running). They allocate.
// - setEnabled, createPendingDetector: message thread (also prepare). They
//   allocate and destroy detectors. These four calls are serialised with
//   each other by a mutex that the audio thread never takes.
// - process: audio thread. No lock, no allocation (the detector's own feed
//   and ranking allocate nothing), never waits.
// - isEnabled, isCurrentRun, getResult: any thread (atomics).
#pragma once

#include "engines/base/CTBuffer.h"
#include "engines/keydetect/ClavorIf.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

namespace vantrel::melvane
{
class KeyDetectionDriver
{
public:
    // Builds a detector; the same contract as ClavorIf::createInstance.
    using DetectorFactory = int32_t (*) (ClavorIf*& handle, float sampleRate, int32_t channels);

    // A learned key: tonic pitch class 0..11 (C = 0; -1 when the run found
    // none), its mode, the run that learned it and the concert pitch the
    // detector heard (Hz; 0 when unknown).
    struct LearnedKey
    {
        int tonic = -1;
        bool major = false;
        uint32_t run = 0;
        float tuning = 0.0f;
    };

    // The detector's template set the driver ranks keys with: the
    // in-scale set (see KeyDetectionDriver.cpp for why not the full one).
    static constexpr int32_t kProfileSet = 0;

    // When a run may end before its frame limit (see process). With the
    // host's bar length known: at least minBars bars heard and the top key
    // unchanged for the last windowBars bars, each kept within its bounds in
    // seconds; without it, the fixed times.
    struct EarlyStop
    {
        static constexpr double minBars = 4.0;
        static constexpr double minSecondsLow = 3.0, minSecondsHigh = 8.0;
        static constexpr double windowBars = 1.5;
        static constexpr double windowSecondsLow = 1.5, windowSecondsHigh = 4.0;
        static constexpr double minSecondsWithoutTempo = 7.0;
        static constexpr double windowSecondsWithoutTempo = 2.0;

        // The two times in seconds for a bar of barSeconds (0 or less, or
        // not finite: unknown).
        static double minSeconds (double barSeconds) noexcept;
        static double windowSeconds (double barSeconds) noexcept;
    };

    // Where phrases begin, from the host's bar position: in the first bar of
    // every four (bars counted from the song's first bar, 0-based), from a
    // tenth to four tenths of the bar (see KeyDetectionDriver.cpp).
    struct PhraseStart
    {
        static constexpr int barsPerPhrase = 4;
        static constexpr double windowStart = 0.1, windowEnd = 0.4; // in bars

        // Emphasis 0 … 1 for the moment `bars` bars after the song's start
        // (not finite: unknown, 0).
        static float emphasis (double bars) noexcept;
    };

    // A bar position for process when none is known.
    static constexpr double unknownPosition = std::numeric_limits<double>::quiet_NaN();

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

    // Requests (true) or cancels (false) a learning run. Switching on starts
    // a new run: it destroys the retired detector, makes sure a fresh one is
    // pending and forgets the last result.
    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return (runState.load (std::memory_order_acquire) & 1u) != 0; }

    // True while `run` is the latest run started (running or ended, but not
    // replaced by a newer one).
    bool isCurrentRun (uint32_t run) const noexcept { return (runState.load (std::memory_order_acquire) >> 1) == run; }

    // Audio thread, once per non-silent block; barSeconds is the host's bar
    // length (0 when unknown), barPosition where the block starts, in bars
    // from the song's first bar (not finite when the host is not playing or
    // does not say). Feeds the block to the current run's detector
    // (taking over the pending one first, and giving back one that an
    // earlier run fed) and ends the run when the frame limit has passed or
    // the key is settled (EarlyStop). Returns true exactly when a run ended
    // in this call; the key found is then in learned. A run the message
    // thread cancelled or replaced meanwhile never reports an end. While
    // disabled, hands the active detector back to the retired slot.
    bool process (const juce::AudioBuffer<float>& block, float barSeconds, double barPosition, LearnedKey& learned) noexcept;

    // The key of the current run once it ended; nothing before then.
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
    void startRun (uint32_t run) noexcept;
    ClavorIf* detectorForRun (uint32_t run) noexcept;
    static int encode (const LearnedKey& key) noexcept { return key.tonic < 0 ? -2 : key.tonic * 2 + (key.major ? 0 : 1); }

    std::atomic<ClavorIf*> active { nullptr };
    std::atomic<ClavorIf*> pending { nullptr };
    std::atomic<ClavorIf*> retired { nullptr };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> channels { 0 };
    int framesFed = 0;
    int stableFrames = 0;
    int maxFrames = 0;
    // The run's number (upper 32 bits) and its key (lower: -2 a run that
    // found no key; else tonic * 2 + minor). Nothing before a run ended.
    std::atomic<uint64_t> result { noResult };
    static constexpr uint64_t noResult = ~uint64_t (0);
    std::atomic<float> resultTuning { 0.0f };   // written before result
    std::optional<DetectedKey> previousKey;
    // Run number * 2 + enabled. Written by setEnabled; the audio thread only
    // clears the enabled bit of the run it fed.
    std::atomic<uint32_t> runState { 0 };
    uint32_t activeRun = 0;   // audio thread: the run the active detector belongs to
    CTBuffer<float> workBuffers;

    DetectorFactory factory;
    std::mutex controlLock;   // never taken by the audio thread
};
} // namespace vantrel::melvane
