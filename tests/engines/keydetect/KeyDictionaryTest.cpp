/*
 * Checks the 24-key dictionary. Keys 0–11 are major on tonics C through B, and keys 12–23 are
 * minor on the same tonics. Each key has two sets of 12-bin profiles. rankKeys turns a chroma
 * vector into all 24 keys, sorted by a confidence that sums to 1. scoreKeys writes raw scores into
 * a caller's 24-float array.
 */
#include "engines/keydetect/KeyDictionary.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
// Builds a binary chroma: each listed pitch class gets 1 and the rest 0, and a duplicate just sets
// 1 again.
std::array<float, 12> chromaOf (std::initializer_list<int> classes)
{
    std::array<float, 12> c {};
    for (int pc : classes)
        c[static_cast<size_t> (pc)] = 1.0f;
    return c;
}
} // namespace

TEST (KeyDictionary, OrderTemplatesAndRelatedKeys)
{
    KeyDictionary d;
    ASSERT_EQ (d.size(), 24);
    for (int i = 0; i < 24; ++i)
    {
        // The index encodes tonic and mode together: key 14 has tonic 2 (D) in mode 1 (minor).
        EXPECT_EQ (d.key (i).getTonicIndex(), i % 12);
        EXPECT_EQ (d.key (i).getMode(), i < 12 ? 0 : 1);
        EXPECT_EQ (d.getKey (i).getTonic().getChromaticIndex(), i % 12);
    }
    // Every template sums to 1 and is a rotation of the one on C.
    for (int set : { 0, 1 })
        for (int i = 0; i < 24; ++i)
        {
            const auto& p = d.key (i).getProfile (set);
            // Each template is the C template of its mode rotated by i mod 12 steps: bin (j + i)
            // mod 12 of key i equals bin j of the base.
            const auto& base = d.key (i < 12 ? 0 : 12).getProfile (set);
            float s = 0.0f;
            for (int j = 0; j < 12; ++j)
            {
                s += p[static_cast<size_t> (j)];
                ASSERT_FLOAT_EQ (p[static_cast<size_t> ((j + i) % 12)], base[static_cast<size_t> (j)]) << set << " " << i;
            }
            EXPECT_NEAR (s, 1.0f, 1e-6f);
        }
    // Set 0 drops the out-of-scale weights: C sharp in C major keeps only
    // the overtone share of A (its major third below).
    EXPECT_LT (d.key (0).getProfile (0)[1], 0.5f * d.key (0).getProfile (1)[1]);

    // C major: G major, F major, A minor; A minor: E minor, D minor, C major.
    EXPECT_EQ (d.key (0).getDominant(), 7);
    EXPECT_EQ (d.key (0).getSubdominant(), 5);
    // Relations come back as dictionary indices, so A minor is 12 + 9 = 21 and its dominant E
    // minor is 12 + 4.
    EXPECT_EQ (d.key (0).getRelative(), 12 + 9);
    EXPECT_EQ (d.key (12 + 9).getDominant(), 12 + 4);
    EXPECT_EQ (d.key (12 + 9).getSubdominant(), 12 + 2);
    EXPECT_EQ (d.key (12 + 9).getRelative(), 0);
}

TEST (KeyDictionary, RankingOfTriadChromas)
{
    KeyDictionary d;
    struct Case
    {
        std::initializer_list<int> classes;
        int set;
        DetectedKey first;
        float confidence;
        DetectedKey second;
    };
    // A default-built DetectedKey is invalid, and it marks cases where the runner-up is not
    // checked.
    const Case cases[] = {
        { { 0, 4, 7 }, 0, DetectedKey (0, 0), 0.84f, DetectedKey() },
        { { 0, 4, 7 }, 1, DetectedKey (0, 0), 0.84f, DetectedKey() },
        { { 9, 0, 4 }, 0, DetectedKey (9, 1), 0.80f, DetectedKey (0, 0) },
        { { 9, 0, 4 }, 1, DetectedKey (9, 1), 0.82f, DetectedKey (0, 0) },
        { { 2, 6, 9 }, 1, DetectedKey (2, 0), 0.84f, DetectedKey() }, // D major
    };
    for (const Case& c : cases)
    {
        const auto chroma = chromaOf (c.classes);
        const auto ranked = d.rankKeys (chroma.data(), c.set);
        EXPECT_EQ (ranked[0].getKey(), c.first) << c.set;
        EXPECT_NEAR (ranked[0].getConfidence(), c.confidence, 0.02f) << c.set;
        if (c.second.isValid())
            EXPECT_EQ (ranked[1].getKey(), c.second) << c.set;

        float sum = 0.0f;
        for (const auto& k : ranked)
            sum += k.getConfidence();
        // Confidences are normalized over all 24 keys, the worst key gets exactly 0, and the list
        // never rises.
        EXPECT_NEAR (sum, 1.0f, 1e-5f);
        EXPECT_EQ (ranked[23].getConfidence(), 0.0f);
        for (size_t i = 1; i < ranked.size(); ++i)
            ASSERT_GE (ranked[i - 1].getConfidence(), ranked[i].getConfidence());
    }
}

TEST (KeyDictionary, AllZeroChromaFavoursNoMajorKeyAndTiesKeepOrder)
{
    KeyDictionary d;
    const std::array<float, 12> zero {};
    for (int set : { 0, 1 })
    {
        std::array<float, 24> scores {};
        // With an all-zero chroma, every major key scores 0 and every minor key scores 1/12.
        d.scoreKeys (zero.data(), set, scores.data());
        for (int i = 0; i < 12; ++i)
        {
            EXPECT_EQ (scores[static_cast<size_t> (i)], 0.0f);
            EXPECT_NEAR (scores[static_cast<size_t> (12 + i)], 1.0f / 12.0f, 1e-4f);
        }
        // Equal confidences stay in dictionary order: C minor first.
        const auto ranked = d.rankKeys (zero.data(), set);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ (ranked[static_cast<size_t> (i)].getKey(), DetectedKey (i, 1));
    }
}
