/*
 * Checks buildPitchRegions, which lays one region per pitch class per octave around centres set by
 * the input reference and gives each region a ratio from its class offset and the two references.
 * Each test fills a Table with twelve offsets and activity flags and calls run() to build into a
 * record array. It then reads the returned count, installable flag and global ratio, and the
 * records themselves. Records come out class by class, not by frequency, which the index-based
 * checks rely on.
 */
#include "engines/pitch/PitchRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Default inputs are zero offsets, every class active and both references at 440 Hz; tests change
// fields before calling run().
struct Table
{
    std::array<float, 12> offsets {};
    std::array<bool, 12> active {};
    float inRef = 440.0f;
    float outRef = 440.0f;
    // Sized for twelve classes times kPitchRegionOctaves; run() passes this size as the capacity.
    std::vector<PitchRegion> records = std::vector<PitchRegion> (12 * kPitchRegionOctaves);
    PitchRegionBuild build;

    Table() { active.fill (true); }

    // Rebuilds from the current fields with a 50-cent tolerance and returns the table so a test
    // can chain reads.
    Table& run()
    {
        build = buildPitchRegions (offsets.data(), active.data(), inRef, outRef, kPitchRegionOctaves, 50.0f,
                                   records.data(), static_cast<int> (records.size()));
        return *this;
    }
};
} // namespace

TEST (PitchRegionTest, RegionCountDependsOnInputReference)
{
    // Raising the reference shifts every centre up, so fewer stay at or below kPitchRegionTop: 108
    // at 440 Hz, 104 just under 540 Hz, 112 just over 340 Hz.
    const struct { float ref; int count; } cases[] = { { 440.0f, 108 }, { 539.99f, 104 }, { 340.01f, 112 } };
    for (const auto& c : cases)
    {
        Table t;
        t.inRef = t.outRef = c.ref;
        t.run();
        EXPECT_EQ (t.build.count, c.count) << c.ref;
        EXPECT_TRUE (t.build.installable) << c.ref;
        for (int i = 0; i < t.build.count; ++i)
            EXPECT_LE (t.records[i].centre, kPitchRegionTop);
    }
}

TEST (PitchRegionTest, InitialTableAtA440)
{
    Table t;
    t.run();
    ASSERT_EQ (t.build.count, 108);
    EXPECT_FLOAT_EQ (t.build.globalRatio, 1.0f);

    const PitchRegion& lowest = t.records[0]; // C, lowest octave
    EXPECT_NEAR (lowest.centre, 32.703f, 0.001f);
    // The edges lie 50 cents either side of the centre: 32.703 × 2^(-50/1200) ≈ 31.772 and 32.703
    // × 2^(50/1200) ≈ 33.661.
    EXPECT_NEAR (lowest.lower, 31.772f, 0.001f);
    EXPECT_NEAR (lowest.upper, 33.661f, 0.001f);

    float highest = 0.0f;
    for (int i = 0; i < t.build.count; ++i)
    {
        EXPECT_FLOAT_EQ (t.records[i].ratio, 1.0f);
        EXPECT_TRUE (t.records[i].active);
        highest = std::max (highest, t.records[i].centre);
    }
    // B of the ninth octave, the last class below 16 kHz.
    EXPECT_NEAR (highest, 32.703f * 256.0f * std::pow (2.0f, 11.0f / 12.0f), 0.5f);

    // Neighbouring classes meet: the upper edge of one is the lower edge of the next.
    std::vector<PitchRegion> sorted (t.records.begin(), t.records.begin() + t.build.count);
    // Sorting by centre is needed because the build orders records by class.
    std::sort (sorted.begin(), sorted.end(), [] (auto& a, auto& b) { return a.centre < b.centre; });
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_NEAR (sorted[i - 1].upper / sorted[i].lower, 1.0f, 1e-5f) << i;
}

TEST (PitchRegionTest, RatiosFollowOffsetsAndReferences)
{
    {
        Table t;
        t.offsets[0] = 1.0f;
        t.run();
        int cRegions = 0;
        for (int i = 0; i < t.build.count; ++i)
        {
            const bool isC = i < 9; // class 0 comes first, one record per octave
            // One semitone on C gives 2^(1/12) ≈ 1.0594631 on its nine regions and leaves the
            // other classes at 1.
            EXPECT_FLOAT_EQ (t.records[i].ratio, isC ? 1.0594631f : 1.0f) << i;
            cRegions += isC;
        }
        EXPECT_EQ (cRegions, 9);
        // 1.004825 ≈ 2^(1/144), the geometric mean of eleven ratios of 1 and one of 2^(1/12).
        EXPECT_NEAR (t.build.globalRatio, 1.004825f, 1e-6f);
    }
    {
        Table t;
        // Twelve semitones on every class is one octave, so every ratio and the global ratio are
        // 2.
        t.offsets.fill (12.0f);
        t.run();
        for (int i = 0; i < t.build.count; ++i)
            EXPECT_FLOAT_EQ (t.records[i].ratio, 2.0f);
        EXPECT_FLOAT_EQ (t.build.globalRatio, 2.0f);
    }
    {
        Table t;
        // Only the output reference moves, so each ratio gains 442/440.
        t.outRef = 442.0f;
        t.run();
        EXPECT_NEAR (t.records[0].centre, 32.703f, 0.001f); // centres stay those of 440 Hz
        EXPECT_FLOAT_EQ (t.records[0].ratio, 442.0f / 440.0f);
        EXPECT_FLOAT_EQ (t.build.globalRatio, 442.0f / 440.0f);
    }
}

TEST (PitchRegionTest, DisabledClassKeepsItsRegionsInactive)
{
    Table t;
    t.active[9] = false;
    t.run();
    int inactive = 0;
    for (int i = 0; i < t.build.count; ++i)
    {
        if (! t.records[i].active)
        {
            ++inactive;
            const float note = 12.0f * std::log2 (t.records[i].centre / 440.0f);
            // Adding 1200 keeps the fmod argument positive; an A lies a whole number of octaves
            // from 440 Hz, so its remainder is 0.
            EXPECT_NEAR (std::fmod (note + 1200.0f, 12.0f), 0.0f, 1e-3f);
        }
    }
    EXPECT_EQ (inactive, 9); // A has nine octaves below 16 kHz
}

TEST (PitchRegionTest, NonFiniteOffsetIsTreatedAsZero)
{
    Table t;
    t.offsets[4] = std::numeric_limits<float>::quiet_NaN();
    t.offsets[5] = std::numeric_limits<float>::infinity();
    t.run();
    for (int i = 0; i < t.build.count; ++i)
        EXPECT_FLOAT_EQ (t.records[i].ratio, 1.0f);
    EXPECT_FLOAT_EQ (t.build.globalRatio, 1.0f);
}

TEST (PitchRegionTest, NeverWritesPastCapacity)
{
    Table t;
    t.inRef = t.outRef = 340.01f; // 112 regions
    // A centre of -1 marks entries the build must leave alone.
    const PitchRegion sentinel { -1.0f, -1.0f, -1.0f, -1.0f, true };
    // Fifty writable entries followed by ten guard entries; capacity 50 is passed below, while
    // this reference would produce 112 regions.
    t.records.assign (50, sentinel);
    t.records.resize (60, sentinel);
    t.build = buildPitchRegions (t.offsets.data(), t.active.data(), t.inRef, t.outRef, kPitchRegionOctaves, 50.0f,
                                 t.records.data(), 50);
    EXPECT_EQ (t.build.count, 50);
    for (size_t i = 50; i < t.records.size(); ++i)
        EXPECT_EQ (t.records[i].centre, -1.0f);
}

TEST (PitchRegionTest, NarrowToleranceFailsTheCheck)
{
    Table t;
    // With a 60-cent tolerance, neighbouring regions 100 cents apart overlap by 20 cents; all 108
    // records are still written, but the build is not installable.
    t.build = buildPitchRegions (t.offsets.data(), t.active.data(), 440.0f, 440.0f, kPitchRegionOctaves, 60.0f,
                                 t.records.data(), 12 * kPitchRegionOctaves);
    EXPECT_FALSE (t.build.installable);
    EXPECT_EQ (t.build.count, 108);
}
