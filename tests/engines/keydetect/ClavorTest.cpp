/*
 * Tests the key detector through its ClavorIf handle. progression synthesises harmonic chord
 * audio. Detector owns one handle from createInstance to destroyInstance and feeds it mono audio
 * in blocks. Each test reads a ClavorResultIf from getResult(set), where set picks one of two
 * template sets. The cases cover argument checks, key ranking for progressions and their
 * transpositions, the tuning estimate, and independence from block size and channel layout. They
 * also cover repeated getResult calls, non-finite samples, reset, out-of-memory during creation
 * and phrase-start emphasis.
 */
#include "engines/keydetect/Clavor.h"
#include "engines/keydetect/ClavorIf.h"
#include "engines/base/VtlAlloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Harmonic tones (8 partials at 1/h) of the given chords, one second each,
// with a short fade at both ends of every chord.
std::vector<float> progression (const std::vector<std::vector<int>>& chords, double rate, double a4 = 440.0,
                                double seconds = 1.0)
{
    // per is the number of samples in one chord. Each note adds harmonics f0·h for h up to 8,
    // stopping at the first above 0.45·rate, each with amplitude 0.05/h. Note 69 sounds at a4, and
    // every 12 notes doubles the frequency.
    const int per = static_cast<int> (seconds * rate);
    std::vector<float> out (chords.size() * static_cast<size_t> (per), 0.0f);
    for (size_t c = 0; c < chords.size(); ++c)
        for (int note : chords[c])
        {
            const double f0 = a4 * std::pow (2.0, (note - 69) / 12.0);
            for (int h = 1; h <= 8; ++h)
            {
                const double f = f0 * h;
                if (f > rate * 0.45)
                    break;
                const double amp = 0.05 / h;
                for (int i = 0; i < per; ++i)
                {
                    // The envelope ramps linearly over the first and last 0.01·rate samples of
                    // each chord; at 44100 Hz that is 441 samples.
                    const double env = std::min (1.0, std::min (i, per - i) / (0.01 * rate));
                    out[c * static_cast<size_t> (per) + static_cast<size_t> (i)] +=
                        static_cast<float> (amp * env * std::sin (2.0 * kPi * f * i / rate));
                }
            }
        }
    return out;
}

// Shifts every note by `by` semitones; the chords are taken by value, so the constant tables stay
// unchanged.
std::vector<std::vector<int>> transpose (std::vector<std::vector<int>> chords, int by)
{
    for (auto& c : chords)
        for (int& n : c)
            n += by;
    return chords;
}

// Four chords each; the tests below expect DetectedKey(0, 0) for kCMajor and DetectedKey(9, 1) for
// kAMinor.
const std::vector<std::vector<int>> kCMajor = { { 48, 60, 64, 67 }, { 53, 65, 69, 72 }, { 55, 67, 71, 74 }, { 48, 60, 64, 67 } };
const std::vector<std::vector<int>> kAMinor = { { 45, 57, 60, 64 }, { 50, 62, 65, 69 }, { 52, 64, 68, 71 }, { 45, 57, 60, 64 } };

// Owns one handle, and result keeps createInstance's return code. The destructor hands the handle
// back even if creation failed, which is allowed because destroyInstance accepts null.
struct Detector
{
    Detector (float rate, int channels = 1) { result = ClavorIf::createInstance (handle, rate, channels); }
    ~Detector() { ClavorIf::destroyInstance (handle); }

    // Feeds mono audio (copied to every channel) in blocks of `block`.
    void feed (const std::vector<float>& x, int block, int channels = 1)
    {
        for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t> (block))
        {
            // The last block may be shorter. Four chords at 44100 Hz are 176400 samples, which in
            // blocks of 4096 end with a block of 272.
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (block), x.size() - pos));
            // Every channel pointer points at the same mono data.
            std::vector<const float*> ch (static_cast<size_t> (channels), x.data() + pos);
            ASSERT_EQ (handle->process (ch.data(), n), 0);
        }
    }

    ClavorIf* handle = nullptr;
    int result = -1;
};
} // namespace

TEST (Clavor, FactoryBounds)
{
    struct Case
    {
        float rate;
        int channels;
        int result;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Code 2 for zero or negative channels and for a zero, negative, NaN, infinite or 1e9 sample
    // rate; code 0 for the three accepted configurations.
    const Case cases[] = { { 44100.0f, 0, 2 }, { 44100.0f, -1, 2 }, { 0.0f, 1, 2 },   { -44100.0f, 1, 2 },
                           { nan, 1, 2 },      { inf, 1, 2 },       { 1.0e9f, 1, 2 }, { 8000.0f, 1, 0 },
                           { 384000.0f, 2, 0 }, { 44100.0f, 2, 0 } };
    for (const Case& c : cases)
    {
        ClavorIf* handle = nullptr;
        EXPECT_EQ (ClavorIf::createInstance (handle, c.rate, c.channels), c.result) << c.rate << " " << c.channels;
        EXPECT_EQ (handle != nullptr, c.result == 0);
        if (handle != nullptr)
            EXPECT_EQ (handle->getMaxNumFrames(), 16384);
        // destroyInstance clears the caller's pointer, and passing a null handle is accepted.
        ClavorIf::destroyInstance (handle);
        EXPECT_EQ (handle, nullptr);
    }
    ClavorIf* none = nullptr;
    ClavorIf::destroyInstance (none);
    EXPECT_EQ (none, nullptr);
}

TEST (Clavor, ProcessBoundsAndSilence)
{
    Detector d (44100.0f);
    ASSERT_EQ (d.result, 0);
    std::vector<float> silence (50000, 0.0f);
    const float* ch[1] = { silence.data() };
    // Negative counts, a null channel array or a null channel pointer give 2. Zero frames and
    // blocks up to and beyond getMaxNumFrames give 0.
    EXPECT_EQ (d.handle->process (ch, -1), 2);
    EXPECT_EQ (d.handle->process (nullptr, 10), 2);
    const float* missing[1] = { nullptr };
    EXPECT_EQ (d.handle->process (missing, 10), 2);
    EXPECT_EQ (d.handle->process (ch, 0), 0);
    EXPECT_EQ (d.handle->process (ch, 16384), 0);
    EXPECT_EQ (d.handle->process (ch, 50000), 0); // longer blocks go in pieces

    // Silence gives no key and the neutral tuning.
    const ClavorResultIf r = d.handle->getResult (1);
    EXPECT_FALSE (r.hasKey());
    EXPECT_EQ (r.getNumCandidates(), 0);
    EXPECT_FALSE (r.getTopCandidate().getKey().isValid());
    // 440 Hz is reported when there is no evidence.
    EXPECT_NEAR (r.getTuningFrequency(), 440.0f, 1e-3f);
}

TEST (Clavor, ChordProgressionsRankTheirKeysFirst)
{
    struct Case
    {
        const std::vector<std::vector<int>>* chords;
        DetectedKey key;
    };
    // Tonic counts semitones from C, so A is 9; mode 1 is minor, as the getModeName check on (7,
    // 1) further down confirms.
    for (const Case& c : { Case { &kCMajor, DetectedKey (0, 0) }, Case { &kAMinor, DetectedKey (9, 1) } })
        for (int set : { 0, 1 })
        {
            Detector d (44100.0f);
            d.feed (progression (*c.chords, 44100.0), 4096);
            const ClavorResultIf r = d.handle->getResult (set);
            ASSERT_TRUE (r.hasKey());
            // All 24 keys are ranked, and their confidences sum to 1.
            ASSERT_EQ (r.getNumCandidates(), 24);
            EXPECT_EQ (r.getTopCandidate().getKey(), c.key) << set << " got " << r.getTopCandidate().getKey().getTonic();
            float sum = 0.0f;
            for (int i = 0; i < 24; ++i)
                sum += r.getCandidate (i).getConfidence();
            EXPECT_NEAR (sum, 1.0f, 1e-4f);
            EXPECT_NEAR (r.getTuningFrequency(), 440.0f, 3.0f);
            // Asking again changes nothing.
            const ClavorResultIf again = d.handle->getResult (set);
            EXPECT_EQ (again.getTopCandidate().getConfidence(), r.getTopCandidate().getConfidence());
        }
}

TEST (Clavor, TranspositionsMoveTheTonic)
{
    for (int t = 1; t < 12; ++t)
    {
        Detector d (22050.0f);
        // Shifts above 6 go down by 12 - t instead of up, keeping notes near their original
        // register. For t = 9 the shift is -3, which still moves the tonic to 9.
        d.feed (progression (transpose (kCMajor, t - (t > 6 ? 12 : 0)), 22050.0), 1024);
        EXPECT_EQ (d.handle->getResult (1).getTopCandidate().getKey(), DetectedKey (t, 0)) << t;

        Detector m (22050.0f);
        m.feed (progression (transpose (kAMinor, t - (t > 6 ? 12 : 0)), 22050.0), 1024);
        // A minor's tonic 9 moves with the shift modulo 12; t = 5 gives tonic 2.
        EXPECT_EQ (m.handle->getResult (1).getTopCandidate().getKey(), DetectedKey ((9 + t) % 12, 1)) << t;
    }
}

TEST (Clavor, TuningEstimateFollowsTheConcertPitch)
{
    struct Case
    {
        double a4;
        float low, high;
    };
    // Each accepted range spans roughly 4 Hz either side of the played a4; the last one is wider
    // at the top.
    for (const Case& c : { Case { 432.0, 428.0f, 436.0f }, Case { 446.0, 442.0f, 450.0f }, Case { 448.5, 444.5f, 452.9f } })
    {
        Detector d (44100.0f);
        d.feed (progression (kCMajor, 44100.0, c.a4), 2048);
        const ClavorResultIf r = d.handle->getResult (1);
        EXPECT_GE (r.getTuningFrequency(), c.low) << c.a4;
        EXPECT_LE (r.getTuningFrequency(), c.high) << c.a4;
        // A shifted concert pitch must not change the detected key.
        EXPECT_EQ (r.getTopCandidate().getKey(), DetectedKey (0, 0)) << c.a4;
    }
}

TEST (Clavor, BlockSizesAndChannelLayoutsGiveTheSameResult)
{
    const std::vector<float> x = progression (kAMinor, 48000.0);
    Detector reference (48000.0f);
    reference.feed (x, 512);
    const ClavorResultIf expected = reference.handle->getResult (1);

    struct Case
    {
        int block, channels;
    };
    // Blocks of 16, of 16384 (the maximum) and of 40000, plus a two-channel copy, must all
    // reproduce the 512-sample mono reference.
    for (const Case& c : { Case { 16, 1 }, Case { 16384, 1 }, Case { 512, 2 }, Case { 40000, 1 } })
    {
        Detector d (48000.0f, c.channels);
        d.feed (x, c.block, c.channels);
        const ClavorResultIf r = d.handle->getResult (1);
        EXPECT_NEAR (r.getTuningFrequency(), expected.getTuningFrequency(), 0.01f) << c.block;
        for (int i = 0; i < 24; ++i)
        {
            EXPECT_EQ (r.getCandidate (i).getKey(), expected.getCandidate (i).getKey()) << c.block << " " << i;
            EXPECT_NEAR (r.getCandidate (i).getConfidence(), expected.getCandidate (i).getConfidence(), 1e-3f)
                << c.block << " " << i;
        }
    }
}

TEST (Clavor, AResultAskedForAfterEverySmallBlockIsTheFreshOne)
{
    // Asked after every block, alternating template sets and with a reset in
    // the middle, each answer equals that of a detector asked only then.
    const std::vector<float> x = progression (kCMajor, 44100.0);
    const std::vector<float> y = progression (kAMinor, 44100.0);
    Detector asked (44100.0f), quiet (44100.0f);
    // Compares tuning, keys and confidences exactly, with no tolerance.
    const auto same = [] (const ClavorResultIf& a, const ClavorResultIf& b) {
        if (a.hasKey() != b.hasKey() || a.getTuningFrequency() != b.getTuningFrequency())
            return false;
        for (int i = 0; i < 24; ++i)
            if (a.getCandidate (i).getKey() != b.getCandidate (i).getKey()
                || a.getCandidate (i).getConfidence() != b.getCandidate (i).getConfidence())
                return false;
        return true;
    };
    int checked = 0;
    for (const std::vector<float>* part : { &x, &y })
    {
        for (size_t pos = 0; pos < part->size(); pos += 96)
        {
            const int n = static_cast<int> (std::min<size_t> (96, part->size() - pos));
            const float* ch[1] = { part->data() + pos };
            asked.handle->process (ch, n);
            quiet.handle->process (ch, n);
            // Every third block asks for set 0; the others ask for set 1.
            const int set = static_cast<int> ((pos / 96) % 3 == 0 ? 0 : 1);
            const ClavorResultIf a = asked.handle->getResult (set);
            // Only every 97th block is compared with the quiet detector, which is asked only then.
            // 176400 samples in 96-sample blocks give 19 comparisons per part, 38 in all.
            if ((pos / 96) % 97 == 0)
            {
                ASSERT_TRUE (same (a, quiet.handle->getResult (set))) << pos;
                ++checked;
            }
        }
        // Both are reset, so they stay in step for the second progression.
        asked.handle->reset();
        quiet.handle->reset();
        EXPECT_FALSE (asked.handle->getResult (1).hasKey());
    }
    EXPECT_GT (checked, 20);
}

TEST (Clavor, NonFiniteSamplesDoNotPoisonTheEvidence)
{
    std::vector<float> x = progression (kCMajor, 44100.0);
    Detector clean (44100.0f);
    clean.feed (x, 4096);
    const ClavorResultIf expected = clean.handle->getResult (1);

    // Three isolated non-finite samples. The result must stay finite and close in tuning, with
    // tonics in 0 to 11 and the same top three keys.
    x[30000] = std::numeric_limits<float>::quiet_NaN();
    x[90000] = std::numeric_limits<float>::infinity();
    x[120000] = -std::numeric_limits<float>::infinity();
    Detector dirty (44100.0f);
    dirty.feed (x, 4096);
    const ClavorResultIf r = dirty.handle->getResult (1);
    ASSERT_TRUE (std::isfinite (r.getTuningFrequency()));
    EXPECT_NEAR (r.getTuningFrequency(), expected.getTuningFrequency(), 0.5f);
    for (int i = 0; i < 24; ++i)
    {
        ASSERT_TRUE (std::isfinite (r.getCandidate (i).getConfidence()));
        EXPECT_GE (r.getCandidate (i).getKey().getTonic(), 0);
        EXPECT_LT (r.getCandidate (i).getKey().getTonic(), 12);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (r.getCandidate (i).getKey(), expected.getCandidate (i).getKey()) << i;
}

TEST (Clavor, ResetForgetsTheEvidence)
{
    Detector d (44100.0f);
    d.feed (progression (kCMajor, 44100.0), 4096);
    ASSERT_TRUE (d.handle->getResult (1).hasKey());
    d.handle->reset();
    EXPECT_FALSE (d.handle->getResult (1).hasKey());
    d.feed (progression (kAMinor, 44100.0), 4096);
    EXPECT_EQ (d.handle->getResult (1).getTopCandidate().getKey(), DetectedKey (9, 1));
}

TEST (ClavorResult, ValuesCopyAndAssignSafely)
{
    // Only the first candidate is set on the raw result. Copy, self-assignment and move are
    // exercised on the wrapper, and self-assignment on KeyCandidate. Index 24 lies past the last
    // candidate and must give an invalid key.
    ClavorResult raw;
    raw.tuningFrequency = 441.0f;
    raw.numCandidates = 24;
    raw.candidates[0] = KeyCandidate (DetectedKey (7, 1), 0.6f);
    ClavorResultIf a (raw);
    ClavorResultIf b = a;
    b = b; // self-assignment keeps the value
    ClavorResultIf c;
    c = std::move (b);
    EXPECT_EQ (c.getTopCandidate().getKey(), DetectedKey (7, 1));
    EXPECT_EQ (c.getTopCandidate().getKey().getModeName(), std::string ("min"));
    EXPECT_EQ (a.getTuningFrequency(), 441.0f);
    EXPECT_FALSE (c.getCandidate (24).getKey().isValid());
    KeyCandidate k = a.getTopCandidate();
    k = k;
    EXPECT_FLOAT_EQ (k.getConfidence(), 0.6f);
}

namespace
{
int allowedAllocations = 0;
void* limitedAllocate (int32_t size, int32_t alignment)
{
    // Post-decrement: with allowedAllocations = 3, the first three requests succeed and every
    // later one returns null.
    if (allowedAllocations-- <= 0)
        return nullptr;
    return vtlDefaultAllocate (size, alignment);
}
} // namespace

TEST (Clavor, OutOfMemoryLeavesTheHandleAlone)
{
    // Fail each of the first allocations in turn (the AddressSanitizer run
    // checks that nothing built so far leaks).
    for (int allowed = 0; allowed < 40; allowed += 3)
    {
        // allowed = 0, 3, ..., 39 lets that many allocations through. Result 0 or 1 is accepted,
        // and the handle must be non-null only on 0.
        allowedAllocations = allowed;
        const VtlAllocHooks previous = vtlSetAllocHooks ({ &limitedAllocate, &vtlDefaultRelease });
        ClavorIf* handle = nullptr;
        const int result = ClavorIf::createInstance (handle, 44100.0f, 2);
        // Hooks are restored right after creation, so destroyInstance and the later tests use the
        // previous allocator.
        vtlSetAllocHooks (previous);
        EXPECT_TRUE (result == 0 || result == 1) << allowed;
        EXPECT_EQ (handle != nullptr, result == 0) << allowed;
        ClavorIf::destroyInstance (handle);
    }
}

TEST (Clavor, PhraseStartsDecideBetweenAKeyAndItsRelativeOnly)
{
    // C-G-Am-F, two seconds a chord, twice: in C major or in A minor
    // depending on which chord the phrases start on. Frames marked while a
    // chord sounds (as a caller that knows the phrase starts marks them).
    const std::vector<std::vector<int>> loop { { 48, 60, 64, 67 }, { 43, 59, 62, 67 }, { 45, 57, 60, 64 }, { 41, 57, 60, 65 } };
    std::vector<std::vector<int>> chords;
    for (int i = 0; i < 2; ++i)
        chords.insert (chords.end(), loop.begin(), loop.end());
    const double rate = 44100.0;
    const std::vector<float> x = progression (chords, rate, 440.0, 2.0);

    struct Case
    {
        const char* name;
        int markedChord;   // -1 none
        float weight;
        DetectedKey expected;
        // By default, 0.3 to 1.7 s of each two-second chord is marked.
        double from = 0.3, to = 1.7;   // seconds into the chord that are marked
    };
    const DetectedKey cMajor (0, DetectedKey::kMajor), aMinor (9, DetectedKey::kMinor);
    const Case cases[] = {
        { "nothing marked", -1, 1.0f, cMajor },
        { "phrases start on C", 0, 1.0f, cMajor },
        { "phrases start on Am", 2, 1.0f, aMinor },
        { "phrases start on Am, lightly marked", 2, 0.25f, aMinor },
        // G is neither key's tonic chord.
        { "phrases start on G", 1, 1.0f, cMajor },
        { "non-finite weight", 2, std::numeric_limits<float>::quiet_NaN(), cMajor },
        // Fewer than four frames' worth of phrase starts are too few to
        // decide on (about five frames at half weight here; eight at full).
        { "too little heard", 2, 0.5f, cMajor, 0.3, 0.4 },
        { "enough heard", 2, 1.0f, aMinor, 0.3, 0.47 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Detector d (static_cast<float> (rate));
        const int block = 512;
        for (size_t pos = 0; pos < x.size(); pos += block)
        {
            // The frames this block completes are centred the lag before its end.
            const double centre = (double) (pos + block) / rate - ClavorIf::kAnalysisLagSeconds;
            const double inChord = std::fmod (centre, 2.0);
            // The chord index within the loop is floor(centre/2) mod 4. For example, a centre of
            // 5.0 s is chord 2 at 1.0 s into it, inside the default span, so it is marked when
            // markedChord is 2.
            const bool marked = centre > 0.0 && static_cast<int> (centre / 2.0) % 4 == c.markedChord && inChord > c.from && inChord < c.to;
            // Emphasis is set before each block, so it weights the frames that block completes; 0
            // leaves them unmarked.
            d.handle->setEmphasis (marked ? c.weight : 0.0f);
            const int n = static_cast<int> (std::min<size_t> (block, x.size() - pos));
            const float* ch[1] = { x.data() + pos };
            ASSERT_EQ (d.handle->process (ch, n), 0);
        }
        const ClavorResultIf r = d.handle->getResult (0);
        EXPECT_EQ (r.getTopCandidate().getKey(), c.expected);
        // Marked evidence is read from the concrete Clavor. For the short spans, reaching
        // kMinPhraseFrames must coincide with A minor winning.
        const double heard = static_cast<Clavor*> (d.handle)->getFeatures().getEmphasisedFrames();
        if (c.to - c.from < 0.5)
            EXPECT_EQ (heard >= Clavor::kMinPhraseFrames, c.expected == aMinor) << heard;
        // Only places change: the confidences stay ranked and sum to 1.
        float sum = 0.0f;
        for (int i = 0; i < r.getNumCandidates(); ++i)
        {
            sum += r.getCandidate (i).getConfidence();
            if (i > 0)
                EXPECT_LE (r.getCandidate (i).getConfidence(), r.getCandidate (i - 1).getConfidence());
        }
        EXPECT_NEAR (sum, 1.0f, 1e-4f);
    }

    // reset forgets the phrase starts and the weight.
    Detector d (static_cast<float> (rate));
    // Emphasis is set and A minor is fed before the reset. Afterwards no emphasised frames may
    // remain, and the unmarked loop must read as C major.
    d.handle->setEmphasis (1.0f);
    d.feed (progression ({ { 45, 57, 60, 64 } }, rate, 440.0, 2.0), 512);
    d.handle->reset();
    d.feed (x, 512);
    EXPECT_EQ (static_cast<Clavor*> (d.handle)->getFeatures().getEmphasisedFrames(), 0.0);
    EXPECT_EQ (d.handle->getResult (0).getTopCandidate().getKey(), cMajor);
}
