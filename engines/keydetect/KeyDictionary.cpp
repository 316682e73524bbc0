/*
 * Builds the 24 key templates once and scores chroma vectors against them. Each Key constructor
 * takes both probe-tone tables, set 0 with out-of-scale degrees zeroed. It adds their overtone
 * convolution, rotates them to the tonic and normalises them. It also stores the triad pitch
 * classes and the dictionary indices of the dominant, subdominant and relative keys. scoreKeys
 * normalises the chroma, computes each key's raw score, smooths over related keys, then sharpens
 * and normalises the scores into confidences. rankKeys sorts these into candidates.
 */
#include "engines/keydetect/KeyDictionary.h"

#include "engines/base/VectorKernels.h"
#include "engines/musictheory/Chord.h"
#include "engines/musictheory/Interval.h"

#include <algorithm>
#include <cmath>

using vantrel::MusicTheory::ChordType;
using vantrel::MusicTheory::Chord;
using vantrel::MusicTheory::Interval;
using vantrel::MusicTheory::KeyType;
using vantrel::MusicTheory::PitchClass;

namespace
{
// Krumhansl–Kessler probe-tone profiles.
constexpr std::array<float, 12> kKrumhanslMajor { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                  2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
constexpr std::array<float, 12> kKrumhanslMinor { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                                  2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

KeyProfilePair makeInScaleSet()
{
    KeyProfilePair p { kKrumhanslMajor, kKrumhanslMinor };
    // Each entry marks whether that many semitones above the tonic belongs to the scale; unmarked
    // degrees get 0 in set 0.
    constexpr bool inMajor[12] = { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 };
    constexpr bool inMinor[12] = { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1 };
    for (int i = 0; i < 12; ++i)
    {
        if (! inMajor[i])
            p.major[static_cast<size_t> (i)] = 0.0f;
        if (! inMinor[i])
            p.minor[static_cast<size_t> (i)] = 0.0f;
    }
    return p;
}

// Built once at static initialisation: index 0 is the masked set, index 1 the full tables.
const KeyProfilePair kSets[2] = { makeInScaleSet(), KeyProfilePair { kKrumhanslMajor, kKrumhanslMinor } };

// The table plus its circular convolution with the overtones of a tone
// (harmonics 1–6 with weight 1/h folded onto pitch classes).
std::array<float, 12> withOvertones (const std::array<float, 12>& table)
{
    std::array<float, 12> kernel {};
    const Interval* harmonics[6] = { &Interval::unison, &Interval::unison, &Interval::perfectFifth,
                                     &Interval::unison, &Interval::majorThird, &Interval::perfectFifth };
    for (int h = 0; h < 6; ++h)
        kernel[static_cast<size_t> (harmonics[h]->getNumSemitones() % 12)] += 1.0f / static_cast<float> (h + 1);

    std::array<float, 12> out {};
    for (int c = 0; c < 12; ++c)
    {
        // Starting from the table's own value adds the overtone term to the original instead of
        // replacing it.
        float v = table[static_cast<size_t> (c)];
        for (int j = 0; j < 12; ++j)
            v += kernel[static_cast<size_t> (j)] * table[static_cast<size_t> (((c - j) % 12 + 12) % 12)];
        out[static_cast<size_t> (c)] = v;
    }
    return out;
}

int32_t indexOf (const vantrel::MusicTheory::Key& key)
{
    // Majors take 0 to 11 and minors 12 to 23, offset by the tonic's chromatic index, matching the
    // constructor's order.
    return (key.getKeyType() == KeyType::major ? 0 : 12) + key.getTonic().getChromaticIndex();
}

const PitchClass* const kTonics[12] = { &PitchClass::C,     &PitchClass::DFlat, &PitchClass::D, &PitchClass::EFlat,
                                        &PitchClass::E,     &PitchClass::F,     &PitchClass::GFlat, &PitchClass::G,
                                        &PitchClass::AFlat, &PitchClass::A,     &PitchClass::BFlat, &PitchClass::B };
} // namespace

const KeyProfilePair& keyProfileSet (int32_t set)
{
    // Any set other than 0, including negative values, selects the full profiles.
    return kSets[set == 0 ? 0 : 1];
}

::Key::Key (const PitchClass& tonic, const KeyType& keyType) : vantrel::MusicTheory::Key (tonic, keyType)
{
    const bool major = keyType == KeyType::major;
    tonicIndex = tonic.getChromaticIndex();
    mode = major ? 0 : 1;

    for (int s = 0; s < 2; ++s)
    {
        const KeyProfilePair& pair = kSets[s];
        const std::array<float, 12> table = withOvertones (major ? pair.major : pair.minor);
        std::array<float, 12>& profile = profiles[static_cast<size_t> (s)];
        for (int j = 0; j < 12; ++j)
            profile[static_cast<size_t> ((j + tonicIndex) % 12)] = table[static_cast<size_t> (j)];
        // Summing in double and dividing scales the template to a magnitude sum of 1, the same
        // scale as the chroma passed to score.
        double total = 0.0;
        for (float v : profile)
            total += std::fabs (static_cast<double> (v));
        for (float& v : profile)
            v = static_cast<float> (v / total);
    }

    const Chord triadChord (tonic, major ? ChordType::major : ChordType::minor);
    for (int n = 0; n < 3; ++n)
        triad[static_cast<size_t> (n)] = triadChord.getPitchClass (n).getChromaticIndex();

    // Related keys are resolved here, so scoring needs only these stored indices and no
    // music-theory objects.
    related[0] = indexOf (vantrel::MusicTheory::Key (tonic + Interval::perfectFifth, keyType));
    related[1] = indexOf (vantrel::MusicTheory::Key (tonic - Interval::perfectFifth, keyType));
    related[2] = indexOf (getRelativeKey());
}

float ::Key::score (const float* q, int32_t profileSet) const
{
    const std::array<float, 12>& p = getProfile (profileSet);
    float d2 = 0.0f;
    for (size_t i = 0; i < 12; ++i)
    {
        const float d = q[i] - p[i];
        d2 += d * d;
    }
    const float d = std::sqrt (d2);
    // The nearer the chroma is to the template, the larger this term: distance 0.2 gives 0.64.
    const float templateTerm = (1.0f - d) * (1.0f - d);
    // The root counts 0.75 and the third and fifth 0.5 each, taken straight from the chroma bins
    // of the triad.
    const float triadTerm = 0.75f * q[triad[0]] + 0.5f * q[triad[1]] + 0.5f * q[triad[2]];
    return templateTerm + triadTerm;
}

KeyDictionary::KeyDictionary()
{
    // Reserved, then filled majors first and minors second over the same tonic list, so index i
    // matches indexOf.
    keys.reserve (kNumKeys);
    for (const KeyType* type : { &KeyType::major, &KeyType::minor })
        for (const PitchClass* tonic : kTonics)
            keys.emplace_back (*tonic, *type);
}

void KeyDictionary::smoothScores (float* scores) const
{
    const float sum = 1.0f + 0.1f + 0.1f + 0.05f;
    // Divided by their sum 1.25, the weights become 0.8, 0.08, 0.08 and 0.04 and still sum to 1.
    const float w0 = 1.0f / sum, w1 = 0.1f / sum, w2 = 0.1f / sum, w3 = 0.05f / sum;
    std::array<float, kNumKeys> s {};
    // Smoothing reads from this copy, so every key mixes unsmoothed neighbours regardless of the
    // order they are updated in.
    std::copy (scores, scores + kNumKeys, s.begin());
    for (int32_t i = 0; i < kNumKeys; ++i)
    {
        const ::Key& k = keys[static_cast<size_t> (i)];
        scores[i] = w0 * s[static_cast<size_t> (i)] + w1 * s[static_cast<size_t> (k.getDominant())]
                  + w2 * s[static_cast<size_t> (k.getSubdominant())] + w3 * s[static_cast<size_t> (k.getRelative())];
    }
}

void KeyDictionary::scoreKeys (const float* chroma, int32_t profileSet, float* scores) const
{
    std::array<float, 12> q {};
    std::copy (chroma, chroma + 12, q.begin());
    float plain = 0.0f;
    double magnitude = 0.0;
    for (float v : q)
    {
        plain += v;
        magnitude += std::fabs (static_cast<double> (v));
    }
    // Only a chroma with a nonzero sum is scaled; one summing to zero passes to score unchanged.
    if (plain != 0.0f && magnitude > 0.0)
        for (float& v : q)
            v = static_cast<float> (v / magnitude);

    for (int32_t i = 0; i < kNumKeys; ++i)
        scores[i] = keys[static_cast<size_t> (i)].score (q.data(), profileSet);

    smoothScores (scores);

    const float m = *std::min_element (scores, scores + kNumKeys);
    // Subtracting the minimum makes every score non-negative and the lowest 0. Squaring three
    // times raises them to the 8th power, so differences 1 and 0.5 become 1 and 0.0039.
    VectorKernels.addScalar (scores, -m, kNumKeys);
    for (int r = 0; r < 3; ++r)
        VectorKernels.mul (scores, scores, kNumKeys);

    double total = 0.0;
    for (int32_t i = 0; i < kNumKeys; ++i)
        total += std::fabs (static_cast<double> (scores[i]));
    // When all scores are equal the total is 0, and then every confidence is 0, as it is for a
    // non-finite total.
    if (total > 0.0 && std::isfinite (total))
        VectorKernels.mulScalar (scores, static_cast<float> (1.0 / total), kNumKeys);
    else
        VectorKernels.zeroFloats (scores, kNumKeys);
}

std::array<KeyCandidate, KeyDictionary::kNumKeys> KeyDictionary::rankKeys (const float* chroma, int32_t profileSet) const
{
    std::array<float, kNumKeys> scores {};
    scoreKeys (chroma, profileSet, scores.data());
    std::array<KeyCandidate, kNumKeys> ranked {};
    for (int32_t i = 0; i < kNumKeys; ++i)
    {
        const ::Key& k = keys[static_cast<size_t> (i)];
        ranked[static_cast<size_t> (i)] = KeyCandidate (DetectedKey (k.getTonicIndex(), k.getMode()), scores[static_cast<size_t> (i)]);
    }
    // Insertion sort: stable, and unlike std::stable_sort it never asks for
    // a temporary buffer.
    for (size_t i = 1; i < ranked.size(); ++i)
    {
        const KeyCandidate c = ranked[i];
        size_t j = i;
        // The strict comparison never moves a candidate past an equal one, so ties keep dictionary
        // order.
        while (j > 0 && ranked[j - 1].getConfidence() < c.getConfidence())
        {
            ranked[j] = ranked[j - 1];
            --j;
        }
        ranked[j] = c;
    }
    return ranked;
}
