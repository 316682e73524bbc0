#pragma once
// The 24 keys the detector decides between, their templates and scoring.
//
// Every key carries two 12-bin templates (set 0: Krumhansl–Kessler probe-tone
// profiles with the out-of-scale bins at 0; set 1: the full profiles), each
// reinforced by the key's own overtones (harmonics 1–6 folded onto pitch
// classes), rotated to the tonic and scaled to a sum of 1. A key's raw score
// for a chroma is (1 − distance to its template)² plus its tonic triad's
// weighted energy; scores are smoothed over the dominant, subdominant and
// relative keys and turned into confidences (S − min S)^8 / Σ that sum to 1.
//
// Order of the keys (and of every score list): 0–11 major on C, D flat, D,
// E flat, E, F, G flat, G, A flat, A, B flat, B; 12–23 minor on the same
// tonics.
//
// Threads and real-time behaviour: construction builds music-theory objects
// and allocates. Everything a score needs (templates, triad pitch classes,
// related keys) is computed then, so scoreKeys, smoothScores and rankKeys
// allocate nothing and are real-time safe. One thread at a time.

#include "engines/base/Vector.h"
#include "engines/keydetect/ClavorResult.h"
#include "engines/musictheory/Key.h"

#include <array>
#include <cstdint>
#include <vector>

// One template pair: the major table, then the minor table (12 values each,
// indexed by semitones above the tonic).
struct KeyProfilePair
{
    std::array<float, 12> major;
    std::array<float, 12> minor;
};

// Set 0 (in-scale bins only) and set 1 (full profiles).
const KeyProfilePair& keyProfileSet (int32_t set);

class Key : public vantrel::MusicTheory::Key
{
public:
    Key (const vantrel::MusicTheory::PitchClass& tonic, const vantrel::MusicTheory::KeyType& keyType);

    // The raw score for a chroma already scaled to a sum of magnitudes of 1.
    float score (const float* chroma, int32_t profileSet) const;

    // The key's template of one set (12 values summing to 1).
    const std::array<float, 12>& getProfile (int32_t profileSet) const { return profiles[profileSet == 0 ? 0 : 1]; }

    int32_t getTonicIndex() const { return tonicIndex; }
    int32_t getMode() const { return mode; }
    // Dictionary indices of the dominant, subdominant and relative keys.
    int32_t getDominant() const { return related[0]; }
    int32_t getSubdominant() const { return related[1]; }
    int32_t getRelative() const { return related[2]; }

private:
    std::array<std::array<float, 12>, 2> profiles {};
    std::array<int32_t, 3> triad {};   // pitch classes of root, third, fifth
    std::array<int32_t, 3> related {}; // dominant, subdominant, relative
    int32_t tonicIndex = 0;
    int32_t mode = 0;
};

class KeyDictionary
{
public:
    static constexpr int32_t kNumKeys = 24;

    KeyDictionary();
    virtual ~KeyDictionary() = default;

    int32_t size() const { return static_cast<int32_t> (keys.size()); }
    vantrel::MusicTheory::Key getKey (int32_t index) const { return keys[static_cast<size_t> (index)]; }
    const Key& key (int32_t index) const { return keys[static_cast<size_t> (index)]; }

    // The 24 confidences for the first 12 chroma bins (set 0 or 1; any other
    // value is taken as 1).
    void scoreKeys (const float* chroma, int32_t profileSet, float* scores) const;
    void scoreKeys (const Vector<float>& chroma, int32_t profileSet, Vector<float>& scores) const
    {
        scoreKeys (chroma.data(), profileSet, scores.data());
    }

    // Related-key smoothing of 24 scores, in place.
    void smoothScores (float* scores) const;

    // All 24 keys with their confidences, highest first; equal confidences
    // keep dictionary order.
    std::array<KeyCandidate, kNumKeys> rankKeys (const float* chroma, int32_t profileSet) const;

private:
    std::vector<Key> keys;
};
