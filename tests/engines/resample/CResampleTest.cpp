/*
 * Checks the sample-rate converters made by CResampleBase::createInstance: refused and failed
 * creation, the float converter's derived sizes and filter table, per-call output counts, equal
 * output across block partitions, frequency response, reset, channel interleaving, refused calls,
 * preload and the 16-bit integer variant. A converter is created with a quality, a largest block
 * size, a channel count and a type, and destroyed through the factory. Type 0 is used as
 * CResampleFloat and type 1 as CResampleInt. process() takes one block with its input and output
 * rates and returns the frames written, holding back reach input frames as lookahead, so output
 * stops short of the input's end.
 */
#include "engines/resample/CResampleBase.h"
#include "engines/resample/CResampleFloat.h"
#include "engines/resample/CResampleInt.h"

#include "engines/base/VtlAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Owns one converter for the length of a test.
struct Converter
{
    // Keeps createInstance's result so a test can check refusals; object is expected to stay null
    // when creation fails.
    explicit Converter (int32_t quality = 6, int32_t maxFrames = 16384, int32_t channels = 1, int32_t type = 0)
    {
        result = CResampleBase::createInstance (&object, quality, maxFrames, channels, type);
    }
    // Destruction goes through the factory on every path, including after a refused creation.
    ~Converter() { CResampleBase::destroyInstance (&object); }

    // Only meaningful for type 0 converters.
    CResampleFloat& f() { return *static_cast<CResampleFloat*> (object); }

    CResampleBase* object = nullptr;
    int32_t result = -1;
};

// Samples amp·sin(2π·freq·i/rate) for i in [0, n), computed in double and narrowed to float.
std::vector<float> sine (double freq, double rate, int n, double amp = 0.5)
{
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = static_cast<float> (amp * std::sin (2.0 * kPi * freq * i / rate));
    return x;
}

// Runs a whole mono stream through a fresh converter in the given block
// sizes (cycled); returns every output frame.
std::vector<float> convert (const std::vector<float>& in, float inRate, float outRate,
                            const std::vector<int>& blocks, int quality = 6)
{
    // A fresh converter per stream, so each stream starts from an empty history.
    Converter c (quality);
    std::vector<float> out;
    std::vector<float> buf;
    size_t pos = 0;
    size_t b = 0;
    while (pos < in.size())
    {
        // Block sizes cycle through the list and the last block is cut to what remains; zero-sized
        // blocks are passed as they are.
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (blocks[b++ % blocks.size()]),
                                                          in.size() - pos));
        // The count is predicted before each call, the buffer is one frame larger than the
        // prediction, and the frames written must equal it.
        const int expected = c.object->outputFramesFor (n, inRate, outRate);
        buf.assign (static_cast<size_t> (expected) + 1, 0.0f);
        const int got = c.object->process (in.data() + pos, buf.data(), inRate, outRate, 1, n);
        EXPECT_EQ (got, expected) << "block at " << pos << " of " << n;
        out.insert (out.end(), buf.begin(), buf.begin() + got);
        pos += static_cast<size_t> (n);
    }
    return out;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += static_cast<double> (x[i]) * x[i];
    return std::sqrt (s / static_cast<double> (to - from));
}
} // namespace

TEST (CResampleFactory, RefusesBadQualityTypeAndSizes)
{
    struct Case
    {
        int32_t quality, maxFrames, channels, type, result;
    };
    // Quality must be 1 to 120 and type 0 or 1; zero frames or zero channels give the same code as
    // bad quality. 1<<30 frames by 8 channels returns 1000001, the result the out-of-memory test
    // also expects.
    const Case cases[] = {
        { 0, 1024, 1, 0, 5000003 }, { 121, 1024, 1, 0, 5000003 }, { 1, 1024, 1, 0, 0 },
        { 120, 1024, 1, 0, 0 },     { 6, 1024, 1, 2, 5000003 },   { 6, 1024, 1, -1, 5000003 },
        { 6, 1024, 2, 1, 0 },       { 6, 0, 1, 0, 5000003 },      { 6, 1024, 0, 0, 5000003 },
        { 6, 1 << 30, 8, 0, 1000001 },
    };
    for (const auto& k : cases)
    {
        Converter c (k.quality, k.maxFrames, k.channels, k.type);
        EXPECT_EQ (c.result, k.result) << k.quality << " " << k.maxFrames << " " << k.type;
        EXPECT_EQ (c.object != nullptr, k.result == 0);
    }
    EXPECT_EQ (CResampleBase::destroyInstance (nullptr), 0);
}

namespace
{
// How many more allocations limitedAllocate lets through.
int allowedAllocations = 0;
void* limitedAllocate (int32_t size, int32_t alignment)
{
    // With a count of 2, the first two calls succeed and the third returns null.
    if (allowedAllocations-- <= 0)
        return nullptr;
    return vtlDefaultAllocate (size, alignment);
}
} // namespace

TEST (CResampleFactory, OutOfMemoryAtEveryStepLeavesNoConverterAndNoLeak)
{
    // The object, the buffer and the two tables: fail each in turn (the
    // AddressSanitizer run checks that nothing leaks or is freed twice).
    for (int32_t type : { 0, 1 })
        for (int allowed = 0; allowed < 5; ++allowed)
        {
            // allowed runs from 0 to 4, so each of the four allocations fails in turn, and 4
            // allows all four.
            allowedAllocations = allowed;
            // The previous hooks are kept so they can be restored before any check or
            // destroyInstance runs.
            const VtlAllocHooks previous = vtlSetAllocHooks ({ &limitedAllocate, &vtlDefaultRelease });
            CResampleBase* object = nullptr;
            int32_t result = -1;
            // A bad_alloc escaping createInstance is mapped to the same 1000001, so both ways of
            // failing are checked alike.
            try
            {
                result = CResampleBase::createInstance (&object, 6, 512, 1, type);
            }
            catch (const std::bad_alloc&)
            {
                result = 1000001;
            }
            vtlSetAllocHooks (previous);
            if (object != nullptr)
            {
                EXPECT_EQ (result, 0);
                CResampleBase::destroyInstance (&object);
            }
            else
            {
                EXPECT_EQ (result, 1000001) << "allowed " << allowed;
            }
        }
}

TEST (CResampleFloat, DerivedConstantsAndFilterTable)
{
    Converter q6;
    ASSERT_EQ (q6.result, 0);
    // Quality 6 gives 6 × 256 = 1536 entries, 256 per input-sample step; reach 14 is twice the
    // half width 7.
    EXPECT_EQ (q6.f().getTableLength(), 1536);
    EXPECT_EQ (q6.f().getHalfWidth(), 7);
    EXPECT_EQ (q6.f().getReach(), 14);
    EXPECT_FLOAT_EQ (q6.f().getCutoff(), 0.9046875f);
    EXPECT_EQ (q6.f().getHistorySize(), 7001);
    EXPECT_EQ (q6.f().getBufferSize(), 23399);

    Converter q120 (120, 256);
    EXPECT_FLOAT_EQ (q120.f().getCutoff(), 0.99375f);

    const float* table = q6.f().getTable();
    const float* diff = q6.f().getTableDiff();
    // The centre tap equals the cutoff, as for a sinc low-pass.
    EXPECT_EQ (table[0], q6.f().getCutoff());
    // Each diff entry is the step to the next table entry; the last entry has no successor and is
    // 0.
    EXPECT_EQ (diff[1535], 0.0f);
    for (int i = 0; i < 1535; ++i)
        ASSERT_FLOAT_EQ (diff[i], table[i + 1] - table[i]) << i;
    // Zero crossings near every multiple of 256 / cutoff entries.
    for (int z = 1; z < 6; ++z)
    {
        // For z = 1, 256 / 0.9046875 ≈ 282.97 rounds to 283; the entries 8 either side straddle
        // the crossing, and 128 entries earlier lies midway between crossings.
        const int i = static_cast<int> (std::lround (256.0 * z / 0.9046875));
        EXPECT_LT (table[i - 8] * table[i + 8], 0.0f) << z; // the sign changes there
        EXPECT_LT (std::fabs (table[i]), 0.01f * std::fabs (table[i - 128])) << z;
    }
}

TEST (CResampleFloat, OutputCountsPerCallAt44100To11025)
{
    Converter c;
    std::vector<float> in (4096, 0.25f), out (2048);
    // At ratio 4 a full call would give 4096 / 4 = 1024 frames; the first gives 7 fewer, since 29
    // input frames of reach is about 7 output frames.
    EXPECT_EQ (c.object->outputFramesFor (4096, 44100.0f, 11025.0f), 1017);
    EXPECT_EQ (c.object->process (in.data(), out.data(), 44100.0f, 11025.0f, 1, 4096), 1017);
    EXPECT_EQ (c.f().getReach(), 29);
    EXPECT_EQ (c.f().getTableStep(), 8192);
    // Once the lookahead is filled, each 4096-frame call yields exactly 1024.
    for (int call = 0; call < 4; ++call)
    {
        EXPECT_EQ (c.object->outputFramesFor (4096, 44100.0f, 11025.0f), 1024);
        EXPECT_EQ (c.object->process (in.data(), out.data(), 44100.0f, 11025.0f, 1, 4096), 1024);
    }
}

TEST (CResampleFloat, PredictedCountsMatchAndBlockPartitionsGiveTheSameStream)
{
    // The whole stream in one call is the reference; every partition (tiny
    // first blocks included, which must not spend the lookahead early) must
    // give the same frames. convert() also checks outputFramesFor per call.
    struct Case
    {
        float inRate, outRate;
    };
    // The rates span downsampling up to 192000 → 11025, equal rates and upsampling from 11025 to
    // 44100.
    const Case rates[] = { { 44100, 11025 }, { 48000, 11025 }, { 96000, 11025 }, { 22050, 11025 },
                           { 11025, 11025 }, { 8000, 11025 },  { 11025, 44100 }, { 192000, 11025 } };
    // Partitions include zero-length blocks and very small first blocks; each list cycles until
    // all 12000 inputs are used.
    const std::vector<std::vector<int>> partitions = {
        { 1 }, { 3, 1, 0, 7 }, { 16 }, { 5, 512 }, { 0, 0, 13, 4096 }, { 1000, 1 }, { 16384 },
    };
    // A fixed seed keeps the noise input the same on every run.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> in (12000);
    for (auto& v : in)
        v = dist (rng);

    for (const auto& r : rates)
    {
        const std::vector<float> whole = convert (in, r.inRate, r.outRate, { static_cast<int> (in.size()) });
        for (const auto& p : partitions)
        {
            const std::vector<float> parts = convert (in, r.inRate, r.outRate, p);
            // Every partition ends short of the input by the lookahead, so
            // compare on the common part.
            const size_t n = std::min (whole.size(), parts.size());
            // At most 40 trailing frames may be missing from a partitioned run.
            ASSERT_GT (n, whole.size() - 40) << r.inRate << " -> " << r.outRate << " first block " << p[0];
            for (size_t i = 0; i < n; ++i)
                ASSERT_NEAR (parts[i], whole[i], 1e-5f)
                    << r.inRate << " -> " << r.outRate << " first block " << p[0] << " frame " << i;
        }
    }
}

TEST (CResampleFloat, ShortFirstCallsKeepTheLookahead)
{
    // 10 frames, then nothing, then the rest: the first output frame is the
    // first input frame (no time shift), computed against real lookahead.
    std::vector<float> in = sine (440.0, 11025.0, 400);
    Converter c;
    std::vector<float> out (512);
    // Ten frames are fewer than the 14 of reach, so nothing can be produced yet.
    EXPECT_EQ (c.object->process (in.data(), out.data(), 11025.0f, 11025.0f, 1, 10), 0);
    EXPECT_EQ (c.object->process (in.data() + 10, out.data(), 11025.0f, 11025.0f, 1, 0), 0);
    const int n = c.object->process (in.data() + 10, out.data(), 11025.0f, 11025.0f, 1, 390);
    // At an equal rate the reach is 14 input frames, so 400 inputs give 386 outputs.
    EXPECT_EQ (n, 400 - 14);
    // At an equal rate the converter is a low-pass with gain 0.99 and no delay.
    for (int i = 30; i < n; ++i)
        ASSERT_NEAR (out[static_cast<size_t> (i)], 0.99f * in[static_cast<size_t> (i)], 0.01f) << i;
}

TEST (CResampleFloat, DownsamplingResponseAt44100To11025)
{
    const int n = 44100;
    // rms × √2 is the peak amplitude of a sine; 200 frames at each end are skipped so the start
    // and the missing tail do not lower it.
    auto gainAt = [&] (double freq) {
        const std::vector<float> out = convert (sine (freq, 44100.0, n, 1.0), 44100.0f, 11025.0f, { 4096 });
        return rms (out, 200, out.size() - 200) * std::sqrt (2.0);
    };
    std::vector<float> dc (static_cast<size_t> (n), 1.0f);
    const std::vector<float> dcOut = convert (dc, 44100.0f, 11025.0f, { 4096 });
    // DC passes at gain 0.99 once the first 100 frames are past.
    for (size_t i = 100; i < dcOut.size(); ++i)
        ASSERT_NEAR (dcOut[i], 0.99f, 2e-3f) << i;

    // Up to 3 kHz the gain stays within 0.1 dB of the 0.99 DC gain.
    for (double f : { 100.0, 1000.0, 2000.0, 3000.0 })
        EXPECT_NEAR (20.0 * std::log10 (gainAt (f) / 0.99), 0.0, 0.1) << f;
    // 7 kHz and 9 kHz lie above the 5512.5 Hz output Nyquist frequency, so they must drop by at
    // least 40 dB and 60 dB rather than fold back.
    EXPECT_LT (20.0 * std::log10 (gainAt (7000.0)), -40.0);
    EXPECT_LT (20.0 * std::log10 (gainAt (9000.0)), -60.0);
}

TEST (CResampleFloat, UpsamplingFollowsTheSignal)
{
    const std::vector<float> in = sine (500.0, 11025.0, 11025);
    const std::vector<float> out = convert (in, 11025.0f, 44100.0f, { 1000 });
    // A fourfold rise over 11025 inputs would ideally give 44100 outputs; the bound of 40000
    // leaves room for the held-back reach.
    ASSERT_GT (out.size(), 40000u);
    for (size_t k = 200; k < out.size(); k += 7)
    {
        // The expected output is the same sine at the output rate, scaled by 0.99 and not shifted
        // in time.
        const double expected = 0.99 * 0.5 * std::sin (2.0 * kPi * 500.0 * static_cast<double> (k) / 44100.0);
        ASSERT_NEAR (out[k], expected, 5e-3) << k;
    }
}

TEST (CResampleFloat, ResetEqualsAFreshConverter)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> a (3000), b (3000);
    for (auto& v : a)
        v = dist (rng);
    for (auto& v : b)
        v = dist (rng);

    Converter used, fresh;
    std::vector<float> out1 (2000), out2 (2000);
    used.object->process (a.data(), out1.data(), 48000.0f, 11025.0f, 1, 3000);
    // Stream a is dropped by reset(); from then on, used must match fresh bit for bit over calls
    // of 1000, 1001 and 1002 frames.
    used.object->reset();
    for (int call = 0; call < 3; ++call)
    {
        const int n1 = used.object->process (b.data(), out1.data(), 48000.0f, 11025.0f, 1, 1000 + call);
        const int n2 = fresh.object->process (b.data(), out2.data(), 48000.0f, 11025.0f, 1, 1000 + call);
        ASSERT_EQ (n1, n2);
        for (int i = 0; i < n1; ++i)
            ASSERT_EQ (out1[static_cast<size_t> (i)], out2[static_cast<size_t> (i)]) << call << " " << i;
    }
}

TEST (CResampleFloat, StereoChannelsAreConvertedIndependently)
{
    // Different frequencies and amplitudes per channel, so any mixing between channels would show.
    const std::vector<float> left = sine (300.0, 48000.0, 4800), right = sine (1200.0, 48000.0, 4800, 0.25);
    std::vector<float> inter (9600);
    for (size_t i = 0; i < 4800; ++i)
    {
        inter[2 * i] = left[i];
        inter[2 * i + 1] = right[i];
    }
    // Interleaved stereo with maxFrames 4800, the whole block in one call.
    Converter stereo (6, 4800, 2);
    std::vector<float> out (2 * 1200);
    const int n = stereo.object->process (inter.data(), out.data(), 48000.0f, 11025.0f, 2, 4800);
    const std::vector<float> l = convert (left, 48000.0f, 11025.0f, { 4800 });
    const std::vector<float> r = convert (right, 48000.0f, 11025.0f, { 4800 });
    // Each channel of the stereo output must equal exactly a mono conversion of that channel
    // alone.
    ASSERT_EQ (static_cast<size_t> (n), l.size());
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ (out[2 * static_cast<size_t> (i)], l[static_cast<size_t> (i)]);
        ASSERT_EQ (out[2 * static_cast<size_t> (i) + 1], r[static_cast<size_t> (i)]);
    }
}

TEST (CResampleFloat, RefusedCallsProduceNothingAndChangeNothing)
{
    // maxFrames 1024 and one channel; each call below breaks one condition.
    Converter c (6, 1024);
    std::vector<float> in (2048, 0.1f), out (4096);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (c.object->process (in.data(), out.data(), nan, 11025.0f, 1, 100), 0);
    EXPECT_EQ (c.object->process (in.data(), out.data(), 44100.0f, inf, 1, 100), 0);
    EXPECT_EQ (c.object->process (in.data(), out.data(), 0.0f, 11025.0f, 1, 100), 0);
    // Two channels on a converter created for one.
    EXPECT_EQ (c.object->process (in.data(), out.data(), 44100.0f, 11025.0f, 2, 100), 0);
    // 1025 frames exceeds maxFrames 1024.
    EXPECT_EQ (c.object->process (in.data(), out.data(), 44100.0f, 11025.0f, 1, 1025), 0);
    EXPECT_EQ (c.object->process (in.data(), out.data(), 44100.0f, 11025.0f, 1, -1), 0);
    EXPECT_EQ (c.object->process (in.data(), out.data(), 1.0e6f, 1.0f, 1, 100), 0); // reach would not fit
    EXPECT_EQ (c.object->outputFramesFor (100, nan, 11025.0f), 0);
    // Refused calls leave nothing pending and the reach at its initial 14. So 1024 frames at ratio
    // 4 then give 1024 / 4 − 7 = 249, the same shortfall as any first call.
    EXPECT_EQ (c.f().getPending(), 0);
    EXPECT_EQ (c.f().getReach(), 14);
    // Still a fresh stream.
    EXPECT_EQ (c.object->process (in.data(), out.data(), 44100.0f, 11025.0f, 1, 1024), 249);
}

TEST (CResampleFloat, PreloadStoresHistory)
{
    Converter c (6, 1024);
    // 28 frames of history for one channel; preload returns how many it stored.
    std::vector<float> hist (28, 1.0f);
    EXPECT_EQ (c.object->preload (hist.data(), 1, 28), 28);
    // A channel count other than the converter's one, or a negative frame count, stores nothing.
    EXPECT_EQ (c.object->preload (hist.data(), 2, 28), 0);
    EXPECT_EQ (c.object->preload (hist.data(), 1, -1), 0);
}

TEST (CResampleInt, MatchesTheFloatConverterWithin16BitRounding)
{
    Converter ci (6, 4096, 1, 1);
    ASSERT_EQ (ci.result, 0);
    auto& conv = *static_cast<CResampleInt*> (ci.object);
    // The integer table is the float table scaled by 32767 and truncated, so table[0] is 0.9046875
    // × 32767 cut to an integer.
    EXPECT_EQ (conv.getTable()[0], static_cast<int16_t> (0.9046875f * 32767.0f));

    const std::vector<float> x = sine (700.0, 44100.0, 4096, 0.5);
    std::vector<int16_t> xi (x.size());
    // Input is rounded to 16 bits, and the 2e-3 tolerance covers that rounding and the integer
    // arithmetic.
    for (size_t i = 0; i < x.size(); ++i)
        xi[i] = static_cast<int16_t> (std::lrint (x[i] * 32767.0f));
    std::vector<int16_t> yi (1100);
    const int n = conv.process (xi.data(), yi.data(), 44100.0f, 11025.0f, 1, 4096);
    const std::vector<float> y = convert (x, 44100.0f, 11025.0f, { 4096 });
    ASSERT_EQ (static_cast<size_t> (n), y.size());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (yi[static_cast<size_t> (i)] / 32767.0, y[static_cast<size_t> (i)], 2e-3) << i;

    // Full-scale input is clipped, not wrapped.
    std::vector<int16_t> loud (4096, 32767), out (4096);
    Converter c2 (6, 4096, 1, 1);
    const int m = c2.object->process (loud.data(), out.data(), 11025.0f, 11025.0f, 1, 4096);
    ASSERT_GT (m, 100);
    for (int i = 0; i < m; ++i)
    {
        // A wrapped sum would turn negative, so every output must stay at or above 0 and, after
        // the first 20 frames, close to full scale.
        ASSERT_GE (out[static_cast<size_t> (i)], 0) << i;
        if (i >= 20)
        {
            ASSERT_GT (out[static_cast<size_t> (i)], 30000) << i;
        }
    }
}
