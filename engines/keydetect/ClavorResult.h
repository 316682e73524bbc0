#pragma once
// Result types of the key detector.
//
// DetectedKey: tonic pitch class 0–11 (C = 0) and mode 0 = major ("maj"),
// 1 = minor ("min"); an invalid key (tonic −1) stands for "no key".
// KeyCandidate: one ranked key with its confidence (0 … 1).
// ClavorResultIf: the tuning-frequency estimate and the 24 keys ranked by
// confidence (the confidences sum to 1), or no candidates at all when the
// detector has heard nothing it could analyse.
//
// All three hold their values inline: copying, moving and assigning them
// never allocate and cannot fail, so a result can be produced and passed on
// the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>

class DetectedKey
{
public:
    static constexpr int32_t kMajor = 0;
    static constexpr int32_t kMinor = 1;

    DetectedKey() = default;
    DetectedKey (int32_t tonic_, int32_t mode_) : tonic (tonic_), mode (mode_) {}

    int32_t getTonic() const { return tonic; }
    int32_t getMode() const { return mode; }
    bool isValid() const { return tonic >= 0 && tonic < 12 && (mode == kMajor || mode == kMinor); }
    // "maj" or "min" ("" for an invalid key).
    const char* getModeName() const;

    bool operator== (const DetectedKey& other) const { return tonic == other.tonic && mode == other.mode; }
    bool operator!= (const DetectedKey& other) const { return ! (*this == other); }

private:
    int32_t tonic = -1;
    int32_t mode = -1;
};

class KeyCandidate
{
public:
    KeyCandidate() = default;
    KeyCandidate (const DetectedKey& key_, float confidence_) : key (key_), confidence (confidence_) {}

    DetectedKey getKey() const { return key; }
    float getConfidence() const { return confidence; }

private:
    DetectedKey key;
    float confidence = 0.0f;
};

struct ClavorResult
{
    static constexpr int32_t kMaxCandidates = 24;

    float tuningFrequency = 440.0f;
    int32_t numCandidates = 0;
    std::array<KeyCandidate, kMaxCandidates> candidates {};
};

class ClavorResultIf
{
public:
    ClavorResultIf() = default;
    explicit ClavorResultIf (const ClavorResult& r) : result (r) {}
    virtual ~ClavorResultIf() = default;

    ClavorResultIf (const ClavorResultIf&) = default;
    ClavorResultIf& operator= (const ClavorResultIf&) = default;

    // False when there was no evidence (nothing analysed but silence).
    bool hasKey() const { return result.numCandidates > 0; }
    // The candidate with the highest confidence; an invalid key with
    // confidence 0 when there is none.
    KeyCandidate getTopCandidate() const { return hasKey() ? result.candidates[0] : KeyCandidate(); }
    float getTuningFrequency() const { return result.tuningFrequency; }
    int32_t getNumCandidates() const { return result.numCandidates; }
    // Candidate i (0 = highest); an invalid key outside the range.
    KeyCandidate getCandidate (int32_t i) const
    {
        return i >= 0 && i < result.numCandidates ? result.candidates[static_cast<size_t> (i)] : KeyCandidate();
    }

private:
    ClavorResult result;
};
