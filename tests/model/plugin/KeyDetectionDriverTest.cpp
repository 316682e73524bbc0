#include "model/plugin/KeyDetectionDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using vantrel::melvane::KeyDetectionDriver;

namespace
{
// A detector whose top key is scripted per fed block; counts instances.
struct FakeDetector : ClavorIf
{
    static inline std::atomic<int> alive { 0 };
    static inline std::vector<DetectedKey> script;   // top key after feed i (last repeats)
    static inline float confidence = 0.9f;
    static inline float lastRate = 0.0f;

    FakeDetector() { ++alive; }
    ~FakeDetector() override { --alive; }

    int32_t getMaxNumFrames() const override { return 16384; }
    int32_t process (const float* const* channels, int32_t frames) override
    {
        if (channels == nullptr || frames < 0 || frames > 16384)
            return 2;
        framesFed += frames;
        ++calls;
        return 0;
    }
    ClavorResultIf getResult (int32_t) override
    {
        ClavorResult r;
        if (! script.empty())
        {
            const size_t i = std::min ((size_t) std::max (0, feeds++), script.size() - 1);
            r.numCandidates = 1;
            r.candidates[0] = KeyCandidate (script[i], confidence);
        }
        return ClavorResultIf (r);
    }
    void reset() override {}

    int framesFed = 0, calls = 0, feeds = 0;
};

int32_t createFake (ClavorIf*& handle, float rate, int32_t channels)
{
    if (channels < 1 || rate <= 0.0f)
        return 2;
    FakeDetector::lastRate = rate;
    handle = new FakeDetector();
    return 0;
}

int32_t failToCreate (ClavorIf*&, float, int32_t) { return 1; }

struct KeyDetectionDriverTest : ::testing::Test
{
    void SetUp() override
    {
        FakeDetector::alive = 0;
        FakeDetector::script = { DetectedKey (0, 0) };
        FakeDetector::confidence = 0.9f;
    }
    void TearDown() override { EXPECT_EQ (FakeDetector::alive.load(), 0) << "detector leaked"; }

    // Feeds blocks until a run ends or the count runs out; returns blocks fed.
    int feedUntilEnd (KeyDetectionDriver& d, int blockFrames, int maxBlocks, float stable,
                      KeyDetectionDriver::LearnedKey& key)
    {
        juce::AudioBuffer<float> block (2, blockFrames);
        block.clear();
        for (int i = 1; i <= maxBlocks; ++i)
            if (d.process (block, stable, key))
                return i;
        return -1;
    }
};
} // namespace

TEST_F (KeyDetectionDriverTest, ASteadyKeyEndsTheRunJustAfterTheStableTime)
{
    KeyDetectionDriver driver (createFake);
    driver.prepare (1000.0, 2, 100, 10.0f);
    EXPECT_EQ (driver.getMaxFrames(), 10000);
    EXPECT_TRUE (driver.hasPendingDetector());
    driver.setEnabled (true);

    FakeDetector::script = { DetectedKey (9, 1) };
    KeyDetectionDriver::LearnedKey key;
    // The first feed has no previous key; every later one is stable. The run
    // ends once more than one second (1000 frames) has been stable.
    const int blocks = feedUntilEnd (driver, 100, 200, 1.0f, key);
    EXPECT_EQ (blocks, 12);   // 11 stable blocks = 1100 frames > 1000
    EXPECT_EQ (key.tonic, 9);
    EXPECT_FALSE (key.major);
    EXPECT_FALSE (driver.isEnabled());
    ASSERT_TRUE (driver.getResult().has_value());
    EXPECT_EQ (driver.getResult()->tonic, 9);

    // The next (disabled) block hands the detector back; enabling destroys it.
    juce::AudioBuffer<float> block (2, 100);
    block.clear();
    EXPECT_FALSE (driver.process (block, 1.0f, key));
    EXPECT_FALSE (driver.hasActiveDetector());
    EXPECT_TRUE (driver.hasRetiredDetector());
    driver.setEnabled (true);
    EXPECT_FALSE (driver.hasRetiredDetector());
    EXPECT_TRUE (driver.hasPendingDetector());
    EXPECT_FALSE (driver.getResult().has_value());
    EXPECT_EQ (FakeDetector::alive.load(), 1);
}

TEST_F (KeyDetectionDriverTest, ChangingKeysEndAfterTheFrameLimitWithTheLastTopKey)
{
    KeyDetectionDriver driver (createFake);
    driver.prepare (1000.0, 1, 256, 2.0f);
    driver.setEnabled (true);
    FakeDetector::script.clear();
    for (int i = 0; i < 100; ++i)
        FakeDetector::script.push_back (DetectedKey (i % 12, i % 2));

    KeyDetectionDriver::LearnedKey key;
    const int blocks = feedUntilEnd (driver, 250, 100, 1.0f, key);
    EXPECT_EQ (blocks, 9);   // 9 x 250 = 2250 > 2000 frames
    EXPECT_EQ (key.tonic, 8 % 12);
    EXPECT_TRUE (key.major);
}

TEST_F (KeyDetectionDriverTest, LowConfidenceNeverCountsAsStable)
{
    KeyDetectionDriver driver (createFake);
    driver.prepare (1000.0, 1, 100, 1.0f);
    driver.setEnabled (true);
    FakeDetector::confidence = 0.75f;   // not above 0.75
    KeyDetectionDriver::LearnedKey key;
    EXPECT_EQ (feedUntilEnd (driver, 100, 100, 0.1f, key), 11);   // only the frame limit ends it
}

TEST_F (KeyDetectionDriverTest, ACancelledRunIsNeverReported)
{
    KeyDetectionDriver driver (createFake);
    driver.prepare (1000.0, 1, 100, 10.0f);
    driver.setEnabled (true);
    KeyDetectionDriver::LearnedKey key;
    juce::AudioBuffer<float> block (1, 100);
    block.clear();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (driver.process (block, 1.0f, key));
    driver.setEnabled (false);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE (driver.process (block, 1.0f, key));
    EXPECT_FALSE (driver.getResult().has_value());
}

TEST_F (KeyDetectionDriverTest, OffAndOnBetweenBlocksKeepsFeedingTheSameDetector)
{
    KeyDetectionDriver driver (createFake);
    driver.prepare (1000.0, 1, 100, 10.0f);
    driver.setEnabled (true);
    KeyDetectionDriver::LearnedKey key;
    juce::AudioBuffer<float> block (1, 100);
    block.clear();
    driver.process (block, 1.0f, key);
    ASSERT_TRUE (driver.hasActiveDetector());
    driver.setEnabled (false);
    driver.setEnabled (true);   // also prepares a fresh pending detector
    driver.process (block, 1.0f, key);
    EXPECT_TRUE (driver.hasActiveDetector());
    EXPECT_FALSE (driver.hasRetiredDetector());
    EXPECT_EQ (FakeDetector::alive.load(), 2);
}

TEST_F (KeyDetectionDriverTest, DetectorsUseThePreparedRateAndBlocksLongerThanPreparedArePieced)
{
    KeyDetectionDriver driver (createFake);
    driver.setEnabled (true);   // before any preparation: nothing can be built yet
    EXPECT_FALSE (driver.hasPendingDetector());
    driver.prepare (48000.0, 2, 64, 10.0f);
    EXPECT_EQ (FakeDetector::lastRate, 48000.0f);
    driver.prepare (96000.0, 2, 64, 10.0f);   // a detector for the old rate is not kept
    EXPECT_EQ (FakeDetector::lastRate, 96000.0f);
    EXPECT_EQ (FakeDetector::alive.load(), 1);

    KeyDetectionDriver::LearnedKey key;
    juce::AudioBuffer<float> longBlock (2, 1000);
    longBlock.clear();
    driver.process (longBlock, 1.0f, key);
    ASSERT_TRUE (driver.hasActiveDetector());
    driver.release();
    EXPECT_EQ (FakeDetector::alive.load(), 0);
}

TEST_F (KeyDetectionDriverTest, AFailedBuildWaitsWithoutFeeding)
{
    KeyDetectionDriver driver (failToCreate);
    driver.prepare (44100.0, 2, 512, 10.0f);
    driver.setEnabled (true);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    KeyDetectionDriver::LearnedKey key;
    for (int i = 0; i < 2000; ++i)
        ASSERT_FALSE (driver.process (block, 1.0f, key));
    EXPECT_TRUE (driver.isEnabled());
}
