#include "model/plugin/KeyDetectionDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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
        lastPieces.push_back (frames);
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
    void setEmphasis (float weight) override { lastEmphasis.push_back (weight); }

    int framesFed = 0, calls = 0, feeds = 0;
    static inline std::vector<float> lastEmphasis;   // every weight set, by any fake
    static inline std::vector<int> lastPieces;       // every piece fed, by any fake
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
        FakeDetector::lastEmphasis.clear();
        FakeDetector::lastPieces.clear();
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
            if (d.process (block, stable, KeyDetectionDriver::unknownPosition, key))
                return i;
        return -1;
    }
};
} // namespace

TEST_F (KeyDetectionDriverTest, ASteadyKeyEndsOnceEnoughIsHeardAndItHeldForTheWindow)
{
    // 1000 frames per second, blocks of 100 frames. The first feed has no
    // previous key, so the key has held for (blocks - 1) x 100 frames.
    struct Case
    {
        float bar;   // host's bar in seconds; 0 unknown
        int blocks;  // block in which the run ends
    };
    const Case cases[] = {
        { 0.0f, 70 },   // 7 s heard (the key has held 6.9 s > 2 s)
        { 2.0f, 80 },   // four bars of 2 s = 8 s
        { 1.5f, 60 },   // four bars of 1.5 s = 6 s
        { 0.5f, 30 },   // four bars would be 2 s: at least 3 s
        { 3.0f, 80 },   // four bars would be 12 s: at most 8 s
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.bar);
        KeyDetectionDriver driver (createFake);
        driver.prepare (1000.0, 2, 100, 10.0f);
        EXPECT_EQ (driver.getMaxFrames(), 10000);
        driver.setEnabled (true);
        FakeDetector::script = { DetectedKey (9, 1) };
        KeyDetectionDriver::LearnedKey key;
        EXPECT_EQ (feedUntilEnd (driver, 100, 200, c.bar, key), c.blocks);
        EXPECT_EQ (key.tonic, 9);
        EXPECT_FALSE (key.major);
        EXPECT_FALSE (driver.isEnabled());
        ASSERT_TRUE (driver.getResult().has_value());
        EXPECT_EQ (driver.getResult()->tonic, 9);
        EXPECT_TRUE (driver.isCurrentRun (key.run));
    }
}

TEST_F (KeyDetectionDriverTest, TheKeyMustHoldForTheWholeWindowAfterItsLastChange)
{
    // Bar unknown: 7 s heard and 2 s unchanged. The key changes at feed 65
    // (6.5 s), so it has held long enough only after feed 65 + 21.
    KeyDetectionDriver driver (createFake);
    driver.prepare (1000.0, 1, 100, 10.0f);
    driver.setEnabled (true);
    FakeDetector::script.assign (64, DetectedKey (7, 0));
    FakeDetector::script.push_back (DetectedKey (0, 0));
    KeyDetectionDriver::LearnedKey key;
    EXPECT_EQ (feedUntilEnd (driver, 100, 200, 0.0f, key), 86);
    EXPECT_EQ (key.tonic, 0);
    EXPECT_TRUE (key.major);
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
    const int blocks = feedUntilEnd (driver, 250, 100, 0.5f, key);
    EXPECT_EQ (blocks, 9);   // 9 x 250 = 2250 > 2000 frames
    EXPECT_EQ (key.tonic, 8 % 12);
    EXPECT_TRUE (key.major);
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
        EXPECT_FALSE (driver.process (block, 1.0f, KeyDetectionDriver::unknownPosition, key));
    driver.setEnabled (false);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE (driver.process (block, 1.0f, KeyDetectionDriver::unknownPosition, key));
    EXPECT_FALSE (driver.getResult().has_value());
}

TEST_F (KeyDetectionDriverTest, EveryRunStartsFromAFreshDetector)
{
    // A run that reached its limit, or one cancelled between two blocks,
    // must not hand its detector and its counts to the next run.
    enum class Between { limitThenNothing, limitThenDisabledBlock, cancelBetweenBlocks };
    for (Between between : { Between::limitThenNothing, Between::limitThenDisabledBlock, Between::cancelBetweenBlocks })
    {
        SCOPED_TRACE ((int) between);
        KeyDetectionDriver driver (createFake);
        driver.prepare (1000.0, 1, 100, 1.0f);
        driver.setEnabled (true);
        KeyDetectionDriver::LearnedKey key;
        juce::AudioBuffer<float> block (1, 100);
        block.clear();
        if (between == Between::cancelBetweenBlocks)
        {
            for (int i = 0; i < 8; ++i)
                ASSERT_FALSE (driver.process (block, 0.0f, KeyDetectionDriver::unknownPosition, key));
            driver.setEnabled (false);
        }
        else
        {
            ASSERT_EQ (feedUntilEnd (driver, 100, 20, 0.0f, key), 11);   // 1100 frames > 1000
            if (between == Between::limitThenDisabledBlock)
                driver.process (block, 0.0f, KeyDetectionDriver::unknownPosition, key);
        }
        const uint32_t firstRun = key.run;
        driver.setEnabled (true);
        EXPECT_FALSE (driver.process (block, 0.0f, KeyDetectionDriver::unknownPosition, key)) << "the new run ended at once";
        EXPECT_TRUE (driver.isEnabled());
        EXPECT_TRUE (driver.hasActiveDetector());
        EXPECT_LE (FakeDetector::alive.load(), 2);

        // The new run needs its own full count of frames.
        const int blocks = feedUntilEnd (driver, 100, 20, 0.0f, key);
        EXPECT_EQ (blocks, 10);   // 1 + 10 blocks = 1100 frames
        EXPECT_NE (key.run, firstRun);
    }
}

TEST_F (KeyDetectionDriverTest, AResultCarriesItsRunAndOnlyTheCurrentRunsResultIsShown)
{
    KeyDetectionDriver driver (createFake);
    driver.prepare (1000.0, 1, 100, 0.5f);
    driver.setEnabled (true);
    KeyDetectionDriver::LearnedKey first;
    ASSERT_GT (feedUntilEnd (driver, 100, 20, 0.0f, first), 0);
    ASSERT_TRUE (driver.getResult().has_value());
    EXPECT_TRUE (driver.isCurrentRun (first.run));

    // Cancelled and started again before anyone took the result.
    driver.setEnabled (false);
    driver.setEnabled (true);
    EXPECT_FALSE (driver.isCurrentRun (first.run));
    EXPECT_FALSE (driver.getResult().has_value());

    FakeDetector::script = { DetectedKey (2, 0) };
    KeyDetectionDriver::LearnedKey second;
    ASSERT_GT (feedUntilEnd (driver, 100, 20, 0.0f, second), 0);
    EXPECT_TRUE (driver.isCurrentRun (second.run));
    EXPECT_FALSE (driver.isCurrentRun (first.run));
    ASSERT_TRUE (driver.getResult().has_value());
    EXPECT_EQ (driver.getResult()->tonic, 2);
    EXPECT_EQ (driver.getResult()->run, second.run);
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
    driver.process (longBlock, 1.0f, KeyDetectionDriver::unknownPosition, key);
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
        ASSERT_FALSE (driver.process (block, 1.0f, KeyDetectionDriver::unknownPosition, key));
    EXPECT_TRUE (driver.isEnabled());
}

namespace
{
// A chord loop through the real detector: chords as MIDI notes, one chord
// every chordSeconds, the audio starting at chord `start` of the loop, at a
// concert pitch of a4 Hz. A plain tone has four harmonics falling as 1/h; an
// organ-like one ten of equal strength.
std::vector<float> chordLoop (const std::vector<std::vector<int>>& chords, size_t start, double chordSeconds,
                              double rate, double seconds, double a4 = 440.0, bool organ = false)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    const auto per = (size_t) (chordSeconds * rate);
    for (size_t c = 0; c * per < out.size(); ++c)
        for (int note : chords[(c + start) % chords.size()])
        {
            const double f0 = a4 * std::pow (2.0, (note - 69) / 12.0);
            const size_t n = std::min (per, out.size() - c * per);
            for (int h = 1; h <= (organ ? 10 : 4); ++h)
                for (size_t i = 0; i < n; ++i)
                {
                    const double fade = std::min (1.0, (double) std::min (i, n - i) / 200.0);
                    const double gain = organ ? 0.03 : 0.05 / h;
                    out[c * per + i] += (float) (gain * fade * std::sin (2.0 * M_PI * f0 * h * (double) i / rate));
                }
        }
    return out;
}
} // namespace

TEST_F (KeyDetectionDriverTest, ALoopIsLearnedInItsKeyWhereverItStartsAndASteadyKeyStillEndsEarly)
{
    // Chords with a bass note, in D major and E minor.
    const std::vector<std::vector<int>> dMajorLoop { { 50, 62, 66, 69 }, { 45, 61, 64, 69 }, { 47, 59, 62, 66 }, { 43, 59, 62, 67 } }; // I V vi IV
    const std::vector<std::vector<int>> cadence { { 48, 60, 64, 67 }, { 53, 60, 65, 69 }, { 55, 59, 62, 67 }, { 48, 60, 64, 67 } };    // I IV V I in C
    const std::vector<std::vector<int>> eMinorLoop { { 40, 55, 59, 64 }, { 50, 57, 62, 66 }, { 48, 55, 60, 64 }, { 47, 54, 59, 63 } }; // i VII VI V
    // In C minor with the major dominant. On an organ-like sound a little off
    // 440 Hz, the full probe-tone templates call it C major: keys are ranked
    // with the in-scale ones.
    const std::vector<std::vector<int>> cMinorCadence { { 48, 60, 63, 67 }, { 53, 60, 65, 68 }, { 43, 59, 62, 67 }, { 48, 60, 63, 67 } }; // i iv V i
    struct Case
    {
        const char* name;
        const std::vector<std::vector<int>>* chords;
        size_t start;
        double chordSeconds, bar;
        int tonic;
        bool major;
        double latestEnd;   // seconds
        double a4 = 440.0;
        bool organ = false;
    };
    const Case cases[] = {
        { "I-V-vi-IV from V, one chord a bar", &dMajorLoop, 1, 2.0, 2.0, 2, true, 10.1 },
        { "I-V-vi-IV from IV, one chord a bar", &dMajorLoop, 3, 2.0, 2.0, 2, true, 10.1 },
        { "i-VII-VI-V from VI, one chord a bar", &eMinorLoop, 2, 2.0, 2.0, 4, false, 10.1 },
        { "I-IV-V-I from IV, no tempo", &cadence, 1, 1.0, 0.0, 0, true, 10.1 },
        { "I-IV-V-I, two chords a bar", &cadence, 0, 1.0, 2.0, 0, true, 8.5 },
        { "I-IV-V-I, no tempo", &cadence, 0, 1.0, 0.0, 0, true, 7.5 },
        { "I-IV-V-I, fast bars", &cadence, 0, 0.5, 1.0, 0, true, 5.0 },
        { "i-iv-V-i from iv, organ, 18 cents sharp", &cMinorCadence, 1, 2.0, 2.0, 0, false, 10.1, 444.6, true },
        { "i-iv-V-i from V, organ, 16 cents flat", &cMinorCadence, 2, 2.0, 2.0, 0, false, 10.1, 436.0, true },
    };
    const double rate = 44100.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<float> x = chordLoop (*c.chords, c.start, c.chordSeconds, rate, 10.5, c.a4, c.organ);
        KeyDetectionDriver driver;
        driver.prepare (rate, 1, 256, 10.0f);
        driver.setEnabled (true);
        KeyDetectionDriver::LearnedKey key;
        juce::AudioBuffer<float> block (1, 256);
        double ended = -1.0;
        for (size_t pos = 0; pos + 256 <= x.size() && ended < 0.0; pos += 256)
        {
            block.copyFrom (0, 0, x.data() + pos, 256);
            if (driver.process (block, (float) c.bar, KeyDetectionDriver::unknownPosition, key))
                ended = (double) (pos + 256) / rate;
        }
        ASSERT_GT (ended, 0.0);
        EXPECT_LE (ended, c.latestEnd);
        EXPECT_GE (ended, 3.0);   // never on the first chords
        EXPECT_EQ (key.tonic, c.tonic);
        EXPECT_EQ (key.major, c.major);
    }
}

TEST_F (KeyDetectionDriverTest, PhraseStartsAreTheFirstBarOfEveryFourAsTheDetectorHearsThem)
{
    struct Case
    {
        double bars;
        float emphasis;
    };
    for (const Case& c : { Case { 0.05, 0.0f }, Case { 0.1, 1.0f }, Case { 0.39, 1.0f }, Case { 0.4, 0.0f },
                           Case { 1.2, 0.0f }, Case { 3.2, 0.0f }, Case { 4.2, 1.0f }, Case { 8.3, 1.0f },
                           Case { -3.8, 1.0f }, Case { -0.8, 0.0f }, Case { std::nan (""), 0.0f },
                           Case { HUGE_VAL, 0.0f }, Case { 1.0e300, 0.0f } })
        EXPECT_EQ (KeyDetectionDriver::PhraseStart::emphasis (c.bars), c.emphasis) << c.bars;

    // 1000 frames per second, a bar of 2 s, blocks of 100 frames from bar
    // 3.5. While the bars are known the driver feeds at most one analysis
    // hop (47 frames here) at a time, each piece marked by the moment the
    // detector's lag before its end: the window of bar 4 (0.2 to 0.8 s into
    // it) is marked from the piece that ends at 0.2 s + lag to the one that
    // ends before 0.8 s + lag.
    KeyDetectionDriver driver (&createFake);
    driver.prepare (1000.0, 1, 100, 10.0f);
    driver.setEnabled (true);
    juce::AudioBuffer<float> block (1, 100);
    block.clear();
    KeyDetectionDriver::LearnedKey key;
    const double lag = ClavorIf::kAnalysisLagSeconds;
    const int hop = (int) std::ceil (1000.0 * ClavorIf::kAnalysisHopSeconds);
    for (int b = 0; b < 20; ++b)
        driver.process (block, 2.0f, 3.5 + b * 0.05, key);
    driver.process (block, 2.0f, KeyDetectionDriver::unknownPosition, key);
    driver.process (block, 0.0f, 4.2, key);   // no bar length: no position either
    driver.setEnabled (false);
    driver.process (block, 2.0f, 3.5, key);
    // The fake is gone with the driver's detectors: its record was copied.
    const auto& weights = FakeDetector::lastEmphasis;
    const auto& pieces = FakeDetector::lastPieces;
    ASSERT_EQ (weights.size(), pieces.size());
    size_t call = 0;
    int marked = 0;
    for (int b = 0; b < 20; ++b)
        for (int end = 0; end < 100;)
        {
            end = std::min (100, end + hop);
            const double centre = 3.5 + b * 0.05 + (end / 1000.0 - lag) / 2.0;   // bars
            const bool inWindow = centre >= 4.1 && centre < 4.4;
            ASSERT_LT (call, weights.size());
            EXPECT_EQ (pieces[call], end % hop == 0 ? hop : end % hop) << b << " " << end;
            EXPECT_EQ (weights[call], inWindow ? 1.0f : 0.0f) << b << " " << end;
            marked += inWindow ? 1 : 0;
            ++call;
        }
    EXPECT_GT (marked, 10);
    // Without bars, one piece for the whole block and no mark.
    ASSERT_EQ (weights.size(), call + 2);
    for (size_t i = call; i < call + 2; ++i)
    {
        EXPECT_EQ (weights[i], 0.0f);
        EXPECT_EQ (pieces[i], 100);
    }
}

TEST_F (KeyDetectionDriverTest, TheHostsBarsTellALoopFromTheSameLoopInTheRelativeKey)
{
    // C-G-Am-F is I-V-vi-IV in C major and, started on Am, i-VI-III-VII in
    // A minor: the same chords in the same order. Heard from the same chord,
    // the audio is the same; the host's bars say where the phrases begin.
    const std::vector<std::vector<int>> loop { { 48, 60, 64, 67 }, { 43, 59, 62, 67 }, { 45, 57, 60, 64 }, { 41, 57, 60, 65 } };
    struct Case
    {
        const char* name;
        size_t start;       // chord the audio starts on
        double startBars;   // where the host's bars put it
        int tonic;
        bool major;
    };
    const Case cases[] = {
        { "C major, heard from C", 0, 0.0, 0, true },
        { "C major, heard from Am", 2, 2.0, 0, true },
        { "A minor, heard from Am", 2, 0.0, 9, false },
        { "A minor, heard from C", 0, 2.0, 9, false },
        { "A minor, heard from G", 1, 3.0, 9, false },
    };
    const double rate = 44100.0, bar = 2.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<float> x = chordLoop (loop, c.start, bar, rate, 10.5);
        KeyDetectionDriver driver;
        driver.prepare (rate, 1, 512, 10.0f);
        driver.setEnabled (true);
        KeyDetectionDriver::LearnedKey key;
        juce::AudioBuffer<float> block (1, 512);
        bool ended = false;
        for (size_t pos = 0; pos + 512 <= x.size() && ! ended; pos += 512)
        {
            block.copyFrom (0, 0, x.data() + pos, 512);
            ended = driver.process (block, (float) bar, c.startBars + (double) pos / rate / bar, key);
        }
        ASSERT_TRUE (ended);
        EXPECT_EQ (key.tonic, c.tonic);
        EXPECT_EQ (key.major, c.major);
    }
}
