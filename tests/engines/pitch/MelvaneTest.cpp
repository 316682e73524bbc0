/*
 * Exercises the Melvane engine through its factory, setters, process and flush. Engines come from
 * makeEngine and go back through EngineDeleter. run feeds a signal in fixed-size calls and drains
 * it with flush. The signal tests align the output by getInternalLatency and compare levels,
 * frequencies or exact samples with the input or with another run. Helpers build multi-sines,
 * harmonic tones, chords, vowels and notes that start or end, and measure them with Hann-windowed
 * single-frequency DFTs and RMS windows. The result codes seen are 0 for success, 1 for an
 * allocation failure and 2 for a refused argument.
 */
#include "engines/pitch/Melvane.h"

#include "engines/base/VtlAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Returns the engine through the factory's destroyInstance, so a unique_ptr can own an engine that
// createInstance made.
struct EngineDeleter
{
    void operator()(Melvane* m) const
    {
        MelvaneIf* p = m;
        MelvaneIf::destroyInstance(&p);
    }
};
using EnginePtr = std::unique_ptr<Melvane, EngineDeleter>;

// Uses EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value. On
// refusal the returned pointer is null.
EnginePtr makeEngine(float sampleRate, int channels = 1, int maxFrames = 1024)
{
    MelvaneIf* p = nullptr;
    const int32_t r = MelvaneIf::createInstance(&p, maxFrames, sampleRate, channels);
    EXPECT_EQ(r, 0);
    return EnginePtr(static_cast<Melvane*>(p));
}

using Signal = std::vector<std::vector<float>>; // [channel][frame]

// Runs the whole signal through the engine in calls of `block` frames, then
// drains it; returns everything delivered.
Signal run(Melvane& engine, const Signal& in, int block, bool drain = true)
{
    // The channel count comes from in and the length from channel 0; every channel must be the
    // same length.
    const int channels = static_cast<int>(in.size());
    const int total = static_cast<int>(in[0].size());
    // The block size is set first, so the engine's latency matches the calls that follow.
    engine.setBlockSize(block);
    Signal out(static_cast<size_t>(channels));
    std::vector<std::vector<float>> buffer(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
    std::vector<const float*> inPtr(static_cast<size_t>(channels));
    std::vector<float*> outPtr(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        outPtr[c] = buffer[c].data();
    // Only whole blocks are processed and a shorter tail is dropped, so callers pass lengths that
    // are whole multiples of block.
    for (int pos = 0; pos + block <= total; pos += block)
    {
        for (int c = 0; c < channels; ++c)
            inPtr[c] = in[c].data() + pos;
        const int n = engine.process(inPtr.data(), block, outPtr.data());
        // process must hand back exactly as many frames as it took.
        EXPECT_EQ(n, block);
        for (int c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), buffer[c].begin(), buffer[c].begin() + n);
    }
    if (drain)
    {
        // Flushes until a call delivers nothing. The guard bounds the loop if the engine never
        // reports that it is empty.
        for (int guard = 0; guard < 10000; ++guard)
        {
            const int n = engine.flush(outPtr.data());
            if (n == 0)
                break;
            for (int c = 0; c < channels; ++c)
                out[c].insert(out[c].end(), buffer[c].begin(), buffer[c].begin() + n);
        }
    }
    return out;
}

std::vector<float> multiSine(int frames, float sampleRate, std::initializer_list<float> freqs, float amp = 0.2f)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        // Each sinusoid starts 0.7 rad later than the one before, so their peaks do not line up at
        // frame 0.
        double v = 0.0;
        int h = 0;
        for (float f : freqs)
            v += amp * std::sin(2.0 * kPi * f * i / sampleRate + 0.7 * h++);
        x[i] = static_cast<float>(v);
    }
    return x;
}

// Frequency of the strongest sinusoid of x[from, from + n) near `guess`,
// from the phase advance of a windowed DFT over two overlapping spans.
double measureFrequency(const std::vector<float>& x, int from, int n, double sampleRate, double guess)
{
    // Correlates n Hann-windowed samples from start with a complex exponential at f, giving that
    // frequency's DFT value.
    auto dft = [&](int start, double f) {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1));
            const double a = -2.0 * kPi * f * (start + i) / sampleRate;
            re += w * x[start + i] * std::cos(a);
            im += w * x[start + i] * std::sin(a);
        }
        return std::make_pair(re, im);
    };
    // Coarse search for the magnitude peak within 60 cents, then refine with
    // the phase slope.
    double best = guess, bestMag = -1.0;
    // Scans from 0.966 to 1.035 of the guess (about ±60 cents) in steps of 0.05 % of the guess and
    // keeps the strongest frequency.
    for (double f = guess * 0.966; f <= guess * 1.035; f += guess * 0.0005)
    {
        const auto [re, im] = dft(from, f);
        const double m = re * re + im * im;
        if (m > bestMag)
        {
            bestMag = m;
            best = f;
        }
    }
    // A quarter-window lag. The phase advance at best over the lag gives the fine offset from
    // best.
    const int lag = n / 4;
    const auto [r0, i0] = dft(from, best);
    const auto [r1, i1] = dft(from + lag, best);
    double dphi = std::atan2(i1, r1) - std::atan2(i0, r0);
    // The phase step is wrapped into [-π, π], so only offsets under half a cycle per lag are
    // resolved. With n = 16384 at 44100 Hz the lag is 4096, and a step of π means 44100 / 8192 ≈
    // 5.4 Hz.
    while (dphi > kPi)
        dphi -= 2.0 * kPi;
    while (dphi < -kPi)
        dphi += 2.0 * kPi;
    return best + dphi * sampleRate / (2.0 * kPi * lag);
}

double cents(double f, double reference)
{
    // For example, 880 against 440 gives 1200, and 445 against 440 gives about 19.6.
    return 1200.0 * std::log2(f / reference);
}
} // namespace

// ---------------------------------------------------------------- factory

TEST(MelvaneFactory, FrameSizeAndRefusalsFollowTheSampleRate)
{
    struct Case
    {
        float rate;
        int channels;
        int maxFrames;
        int32_t result;
        // A frame size of 0 means the engine must be refused.
        int frameSize; // 0: no engine
    };
    // From 11025 Hz to below 32000 Hz the frame is 2048. It is 4096 up to 48000 Hz and doubles for
    // 96, 192 and 256 kHz. Rates below 11025 Hz, non-finite rates and 1e9 are refused. Channels
    // and maxFrames must be positive. At 44.1 kHz maxFrames up to 4 · 4096 - 512 = 15872 is
    // accepted and one more is refused.
    const Case cases[] = {
        { 11024.99f, 1, 1024, 2, 0 },   { 11025.0f, 1, 1024, 0, 2048 }, { 31999.0f, 1, 1024, 0, 2048 },
        { 32000.0f, 2, 1024, 0, 4096 }, { 44100.0f, 1, 1024, 0, 4096 }, { 48000.0f, 2, 1024, 0, 4096 },
        { 96000.0f, 1, 1024, 0, 8192 }, { 192000.0f, 1, 1024, 0, 16384 }, { 256000.0f, 1, 1024, 0, 32768 },
        { kNaN, 1, 1024, 2, 0 },        { kInf, 1, 1024, 2, 0 },        { -kInf, 1, 1024, 2, 0 },
        { 1.0e9f, 1, 1024, 2, 0 },      { 44100.0f, 0, 1024, 2, 0 },    { 44100.0f, -1, 1024, 2, 0 },
        { 44100.0f, 1, 0, 2, 0 },       { 44100.0f, 1, -5, 2, 0 },      { 44100.0f, 1, 4 * 4096 - 511, 2, 0 },
        { 44100.0f, 1, 4 * 4096 - 512, 0, 4096 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.maxFrames);
        // A non-null sentinel, so a refusal is seen to write null instead of leaving the pointer
        // alone.
        MelvaneIf* p = reinterpret_cast<MelvaneIf*>(0x1);
        EXPECT_EQ(MelvaneIf::createInstance(&p, c.maxFrames, c.rate, c.channels), c.result);
        if (c.frameSize == 0)
        {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        auto* m = dynamic_cast<Melvane*>(p);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getFrameSize(), c.frameSize);
        // The hop is an eighth of the frame, for example 512 for a frame of 4096.
        EXPECT_EQ(m->getHopSize(), c.frameSize / 8);
        EXPECT_EQ(MelvaneIf::destroyInstance(&p), 0);
        // destroyInstance clears the caller's pointer.
        EXPECT_EQ(p, nullptr);
    }
}

TEST(MelvaneFactory, ThreeChannelsGiveAnUninitialisedEngineThatOnlyDestroys)
{
    MelvaneIf* p = nullptr;
    // Three channels are refused with 2, yet the pointer is set to an engine that reports not
    // initialised. That engine can only be destroyed.
    EXPECT_EQ(MelvaneIf::createInstance(&p, 1024, 44100.0f, 3), 2);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(static_cast<Melvane*>(p)->isInitialised());
    EXPECT_EQ(MelvaneIf::destroyInstance(&p), 0);
    EXPECT_EQ(p, nullptr);
    // Destroying through a cleared pointer, passing a null pointer-to-pointer, or creating into
    // null all give 2.
    EXPECT_EQ(MelvaneIf::destroyInstance(&p), 2);
    EXPECT_EQ(MelvaneIf::destroyInstance(nullptr), 2);
    EXPECT_EQ(MelvaneIf::createInstance(nullptr, 1024, 44100.0f, 1), 2);
}

namespace
{
// Blocks obtained minus blocks released through the hooks. Zero after a construction attempt means
// nothing leaked.
int64_t liveBlocks = 0;
// How many more allocations may succeed. At 0 every request fails.
int64_t allocationsLeft = -1; // -1: unlimited

void* countingAllocate(int32_t size, int32_t alignment)
{
    // A refused request never reaches the default allocator, so liveBlocks is unchanged.
    if (allocationsLeft == 0)
        return nullptr;
    if (allocationsLeft > 0)
        --allocationsLeft;
    void* p = vtlDefaultAllocate(size, alignment);
    if (p != nullptr)
        ++liveBlocks;
    return p;
}

void countingRelease(void* p)
{
    // Releasing null leaves the count unchanged.
    if (p != nullptr)
        --liveBlocks;
    vtlDefaultRelease(p);
}
} // namespace

TEST(MelvaneFactory, OutOfMemoryAtAnyPointLeaksNothing)
{
    const VtlAllocHooks previous = vtlSetAllocHooks({ countingAllocate, countingRelease });
    // Count the allocations of one whole construction, then fail each of them in turn.
    liveBlocks = 0;
    allocationsLeft = -1;
    MelvaneIf* p = nullptr;
    ASSERT_EQ(MelvaneIf::createInstance(&p, 1024, 22050.0f, 2), 0);
    MelvaneIf::destroyInstance(&p);
    ASSERT_EQ(liveBlocks, 0);

    int64_t total = 0;
    for (allocationsLeft = 0;; ++total)
    {
        // Lets total allocations succeed, so allocation total + 1 fails. With total 0 the very
        // first one fails. The loop ends at the first total that lets construction finish.
        allocationsLeft = total;
        liveBlocks = 0;
        p = nullptr;
        const int32_t r = MelvaneIf::createInstance(&p, 1024, 22050.0f, 2);
        if (r == 0)
        {
            MelvaneIf::destroyInstance(&p);
            break;
        }
        // Each failure must report 1, leave p null and free every block already obtained.
        EXPECT_EQ(r, 1) << "failure at allocation " << total;
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(liveBlocks, 0) << "failure at allocation " << total;
        // Stops the loop if construction never completes.
        if (total > 100000)
            break;
    }
    allocationsLeft = -1;
    vtlSetAllocHooks(previous);
    // More than ten allocations shows that many separate failure points were tried.
    EXPECT_GT(total, 10);
}

// ---------------------------------------------------------------- setters

TEST(MelvaneSetters, DefaultsAfterCreation)
{
    auto m = makeEngine(44100.0f);
    EXPECT_FLOAT_EQ(m->getSensitivity(), 0.25f);
    EXPECT_FLOAT_EQ(m->getTransients(), 1.0f);
    EXPECT_FLOAT_EQ(m->getSmoothing(), 46.0f);
    EXPECT_FLOAT_EQ(m->getCorrectionAmount(), 0.0f);
    EXPECT_FLOAT_EQ(m->getEnvelopeCutoffFrequency(), 350.0f);
    EXPECT_FLOAT_EQ(m->getEnvelopeShiftFactor(), 1.0f);
    EXPECT_FALSE(m->getEnvelopePreservation());
    EXPECT_FLOAT_EQ(m->getInputReferenceFrequency(), 440.0f);
    EXPECT_FLOAT_EQ(m->getOutputReferenceFrequency(), 440.0f);
    EXPECT_EQ(m->getBlockSize(), 1024);
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_EQ(m->getPitchClassOffset(p), 0.0f);
        EXPECT_TRUE(m->isPitchClassActive(p));
    }
    // Class indices outside 0..11 read as offset 0 and inactive.
    EXPECT_EQ(m->getPitchClassOffset(12), 0.0f);
    EXPECT_FALSE(m->isPitchClassActive(12));
    EXPECT_FALSE(m->isPitchClassActive(-1));
}

TEST(MelvaneSetters, RangesAndCodesLeaveTheValueUnchangedOnRefusal)
{
    auto m = makeEngine(44100.0f);
    struct Case
    {
        const char* name;
        // Pointers to member setter and getter let one loop cover every parameter. The getters are
        // non-const members.
        int32_t (Melvane::*set)(float);
        float (Melvane::*get)();
        float value;
        int32_t result;
    };
    // Ranges covered: the reference frequencies lie strictly between 340 and 540, and both ends
    // are refused. Sensitivity is 0..1, transients 0..1.5, smoothing 0..300 and correction 0..1.
    // The cutoff is refused at 80 and at 6000. The shift runs from 0.5 to 2. NaN and infinities
    // are refused.
    const Case cases[] = {
        { "input ref", &Melvane::setInputReferenceFrequency, &Melvane::getInputReferenceFrequency, 340.0f, 2 },
        { "input ref", &Melvane::setInputReferenceFrequency, &Melvane::getInputReferenceFrequency, 340.01f, 0 },
        { "input ref", &Melvane::setInputReferenceFrequency, &Melvane::getInputReferenceFrequency, 539.99f, 0 },
        { "input ref", &Melvane::setInputReferenceFrequency, &Melvane::getInputReferenceFrequency, 540.0f, 2 },
        { "input ref", &Melvane::setInputReferenceFrequency, &Melvane::getInputReferenceFrequency, kNaN, 2 },
        { "output ref", &Melvane::setOutputReferenceFrequency, &Melvane::getOutputReferenceFrequency, 442.0f, 0 },
        { "output ref", &Melvane::setOutputReferenceFrequency, &Melvane::getOutputReferenceFrequency, kInf, 2 },
        { "sensitivity", &Melvane::setSensitivity, &Melvane::getSensitivity, 0.0f, 0 },
        { "sensitivity", &Melvane::setSensitivity, &Melvane::getSensitivity, 1.0f, 0 },
        { "sensitivity", &Melvane::setSensitivity, &Melvane::getSensitivity, 1.01f, 2 },
        { "sensitivity", &Melvane::setSensitivity, &Melvane::getSensitivity, -0.01f, 2 },
        { "sensitivity", &Melvane::setSensitivity, &Melvane::getSensitivity, kNaN, 2 },
        { "transients", &Melvane::setTransients, &Melvane::getTransients, 1.5f, 0 },
        { "transients", &Melvane::setTransients, &Melvane::getTransients, 1.51f, 2 },
        { "transients", &Melvane::setTransients, &Melvane::getTransients, -0.01f, 2 },
        { "transients", &Melvane::setTransients, &Melvane::getTransients, kNaN, 2 },
        { "smoothing", &Melvane::setSmoothing, &Melvane::getSmoothing, 300.0f, 0 },
        { "smoothing", &Melvane::setSmoothing, &Melvane::getSmoothing, 300.01f, 2 },
        { "smoothing", &Melvane::setSmoothing, &Melvane::getSmoothing, 0.0f, 0 },
        { "smoothing", &Melvane::setSmoothing, &Melvane::getSmoothing, -kInf, 2 },
        { "correction", &Melvane::setCorrectionAmount, &Melvane::getCorrectionAmount, 1.0f, 0 },
        { "correction", &Melvane::setCorrectionAmount, &Melvane::getCorrectionAmount, 0.0f, 0 },
        { "correction", &Melvane::setCorrectionAmount, &Melvane::getCorrectionAmount, 1.0001f, 2 },
        { "correction", &Melvane::setCorrectionAmount, &Melvane::getCorrectionAmount, kNaN, 2 },
        { "cutoff", &Melvane::setEnvelopeCutoffFrequency, &Melvane::getEnvelopeCutoffFrequency, 80.0f, 2 },
        { "cutoff", &Melvane::setEnvelopeCutoffFrequency, &Melvane::getEnvelopeCutoffFrequency, 6000.0f, 2 },
        { "cutoff", &Melvane::setEnvelopeCutoffFrequency, &Melvane::getEnvelopeCutoffFrequency, 1000.0f, 0 },
        { "shift", &Melvane::setEnvelopeShiftFactor, &Melvane::getEnvelopeShiftFactor, 0.5f, 0 },
        { "shift", &Melvane::setEnvelopeShiftFactor, &Melvane::getEnvelopeShiftFactor, 2.0f, 0 },
        { "shift", &Melvane::setEnvelopeShiftFactor, &Melvane::getEnvelopeShiftFactor, 2.01f, 2 },
        { "shift", &Melvane::setEnvelopeShiftFactor, &Melvane::getEnvelopeShiftFactor, kNaN, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        // The value is read first, so a refusal can be shown to leave it unchanged.
        const float before = ((*m).*c.get)();
        EXPECT_EQ(((*m).*c.set)(c.value), c.result);
        if (c.result == 0)
            EXPECT_EQ(((*m).*c.get)(), c.value);
        else
            EXPECT_EQ(((*m).*c.get)(), before);
    }
}

TEST(MelvaneSetters, PitchClassOffsetsAndFlags)
{
    auto m = makeEngine(44100.0f);
    float out[1024];
    float* o[1] = { out };
    std::vector<float> silence(1024, 0.0f);
    const float* in[1] = { silence.data() };
    // The first process builds the table from the pitch-class settings and clears the dirty flag.
    m->process(in, 1024, o); // installs the first table
    EXPECT_FALSE(m->areRegionsDirty());

    EXPECT_EQ(m->setPitchClassOffset(12, 1.0f), 2);
    EXPECT_EQ(m->setPitchClassOffset(-1, 1.0f), 2);
    EXPECT_EQ(m->setPitchClassActive(12, false), 2);
    // Setting a class to its current value succeeds but leaves the table clean, so no rebuild
    // follows.
    EXPECT_EQ(m->setPitchClassOffset(3, 0.0f), 0);
    EXPECT_FALSE(m->areRegionsDirty()) << "an unchanged value does not mark the table";
    EXPECT_EQ(m->setPitchClassActive(3, true), 0);
    EXPECT_FALSE(m->areRegionsDirty());

    // Offsets must be finite and within ±48 semitones. Each refusal leaves both the value and the
    // flag untouched.
    for (float bad : { kNaN, kInf, -kInf, 48.01f, -48.01f, 1.0e30f })
    {
        EXPECT_EQ(m->setPitchClassOffset(3, bad), 2) << bad;
        EXPECT_EQ(m->getPitchClassOffset(3), 0.0f);
        EXPECT_FALSE(m->areRegionsDirty());
    }
    EXPECT_EQ(m->setPitchClassOffset(3, 48.0f), 0);
    EXPECT_EQ(m->getPitchClassOffset(3), 48.0f);
    EXPECT_TRUE(m->areRegionsDirty());
    // The next process rebuilds the table and clears the flag. Any real change, including
    // deactivating a class, marks it again.
    m->process(in, 1024, o);
    EXPECT_FALSE(m->areRegionsDirty());
    EXPECT_EQ(m->setPitchClassActive(9, false), 0);
    EXPECT_FALSE(m->isPitchClassActive(9));
    EXPECT_TRUE(m->areRegionsDirty());
}

TEST(MelvaneSetters, BlockSizeReturnsTheLatencyAndRefusesWhatTheFifosCannotServe)
{
    auto m = makeEngine(44100.0f);
    // setBlockSize returns the latency that results, which equals getLatency.
    EXPECT_EQ(m->setBlockSize(1024), m->getLatency());
    // 7680 is the internal latency of 6656 plus the 1024-frame block at 44.1 kHz.
    EXPECT_EQ(m->getLatency(), 7680);
    // Refused: non-positive sizes, and anything above 4 · 4096 - 512 = 15872, the same limit as
    // maxFrames at creation. The block size stays at 1024.
    for (int bad : { 0, -1, 4 * 4096 - 511, 1 << 30 })
    {
        EXPECT_EQ(m->setBlockSize(bad), 2) << bad;
        EXPECT_EQ(m->getBlockSize(), 1024);
    }
    // A 64-frame block adds 512, one hop, instead of 64.
    EXPECT_EQ(m->setBlockSize(64), 6656 + 512);
    EXPECT_EQ(m->getBlockSize(), 64);
}

// ---------------------------------------------------------------- latency and delay

TEST(MelvaneLatency, InternalLatencyPerSampleRate)
{
    // In hops: 11025 Hz is 11 hops of 256, 22050 Hz 13 of 256, 44100 Hz 13 of 512, 48000 Hz 14 of
    // 512, 96000 Hz 14 of 1024 and 192000 Hz 14 of 2048.
    const std::pair<float, int> cases[] = { { 11025.0f, 2816 },  { 22050.0f, 3328 },  { 44100.0f, 6656 },
                                            { 48000.0f, 7168 },  { 96000.0f, 14336 }, { 192000.0f, 28672 } };
    for (const auto& [rate, latency] : cases)
    {
        auto m = makeEngine(rate);
        EXPECT_EQ(m->getInternalLatency(), latency) << rate;
    }
}

namespace
{
// A multi-sine whose level swells and fades, so that its delay is unambiguous.
std::vector<float> swellingChord(int frames, float rate)
{
    std::vector<float> x = multiSine(frames, rate, { 220.0f, 331.0f, 587.0f, 1250.0f });
    for (int i = 0; i < frames; ++i)
        x[i] *= static_cast<float>(0.6 + 0.4 * std::sin(2.0 * kPi * 1.3 * i / rate));
    return x;
}

int bestLag(const std::vector<float>& in, const std::vector<float>& out, int from, int to, int centre)
{
    int lag = 0;
    double best = -1e30;
    // Searches ±300 lags around centre. The inner sum stops where out ends.
    for (int l = centre - 300; l <= centre + 300; ++l)
    {
        double sum = 0.0;
        for (int i = from; i < to && i + l < static_cast<int>(out.size()); ++i)
            sum += static_cast<double>(in[i]) * out[i + l];
        if (sum > best)
        {
            best = sum;
            lag = l;
        }
    }
    return lag;
}

// Level of out[i + lag] - in[i] over [from, to) relative to in, in dB.
double residualDb(const std::vector<float>& in, const std::vector<float>& out, int lag, int from, int to)
{
    // Energy of the difference over the energy of the input. -60 dB means the difference is a
    // thousandth of the input in amplitude.
    double err = 0.0, ref = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double d = out[i + lag] - in[i];
        err += d * d;
        ref += static_cast<double>(in[i]) * in[i];
    }
    return 10.0 * std::log10(err / ref);
}
} // namespace

TEST(MelvaneLatency, DelayIsExactlyTheInternalLatencyForEveryCallSize)
{
    const float rate = 44100.0f;
    // Call sizes fall below, at and above the hop and the frame, including 3000 and 9000, which
    // are not multiples of the hop. maxFrames is 9000, so the largest call is accepted.
    for (const int block : { 64, 512, 1024, 3000, 4096, 9000 })
    {
        SCOPED_TRACE(block);
        auto m = makeEngine(rate, 1, 9000);
        // A whole number of calls. For 9000 that is 90000 frames.
        const int frames = block * (90000 / block);
        Signal in(1, swellingChord(frames, rate));
        const Signal out = run(*m, in, block);
        const int L = m->getInternalLatency();
        // Once drained, the output is exactly L frames longer than the input.
        ASSERT_EQ(static_cast<int>(out[0].size()), frames + L) << "drained to the last input frame";
        EXPECT_EQ(bestLag(in[0], out[0], 10000, 40000, L), L);
        EXPECT_LT(residualDb(in[0], out[0], L, 10000, frames - 5000), -60.0);
        // Everything before L - frameSize comes out exactly zero: 6656 - 4096 = 2560 frames at
        // 44.1 kHz.
        for (int i = 0; i < L - m->getFrameSize(); ++i)
            ASSERT_EQ(out[0][i], 0.0f) << i;
    }
}

TEST(MelvaneLatency, ShortInputFollowedByFlushComesOutWhole)
{
    const float rate = 22050.0f;
    for (const int block : { 64, 1000, 2048 })
    {
        SCOPED_TRACE(block);
        auto m = makeEngine(rate, 1, 4096);
        const int L = m->getInternalLatency();
        // Every block is shorter than the latency of 3328 at 22050 Hz. The input therefore emerges
        // only through flush.
        ASSERT_LT(block, L);
        Signal in(1, multiSine(block, rate, { 440.0f }));
        const Signal out = run(*m, in, block);
        ASSERT_EQ(static_cast<int>(out[0].size()), block + L);
        double energy = 0.0;
        // Energy inside the delayed copy of the input.
        for (int i = L; i < L + block; ++i)
            energy += out[0][i] * out[0][i];
        EXPECT_GT(energy, 0.0);
        // Drained to the end: further flushes deliver nothing and write zeros.
        std::vector<float> buf(static_cast<size_t>(block), 5.0f);
        float* o[1] = { buf.data() };
        EXPECT_EQ(m->flush(o), 0);
        for (float v : buf)
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(MelvaneLatency, FlushDeliversAtMostOneHopPerCallUntilTheInputIsOut)
{
    auto m = makeEngine(44100.0f);
    std::vector<float> buf(1024, 0.0f);
    float* o[1] = { buf.data() };
    const float* in[1] = { buf.data() };
    // Ten calls of silence; process still returns the full count.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(m->process(in, 1024, o), 1024);
    int total = 0;
    for (int i = 0; i < 40; ++i)
    {
        const int n = m->flush(o);
        // One hop at 44.1 kHz is 512 frames.
        EXPECT_LE(n, 512);
        total += n;
        if (n == 0)
            break;
    }
    // Flushing yields exactly the internal latency, 13 hops of 512.
    EXPECT_EQ(total, 6656);
}

TEST(MelvaneLatency, ResetRestoresTheInitialDelay)
{
    const float rate = 44100.0f;
    auto m = makeEngine(rate);
    Signal noise(1, std::vector<float>(20 * 1024));
    uint32_t s = 1;
    for (float& v : noise[0])
    {
        // A linear congruential generator. Its top 24 bits give uniform noise in [-0.5, 0.5).
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
    }
    // Left undrained, so reset meets an engine in mid-stream.
    run(*m, noise, 1024, false);
    EXPECT_EQ(m->reset(), 0);
    // 6656 internal plus the 1024-frame block that run set.
    EXPECT_EQ(m->getLatency(), 7680);
    Signal in(1, swellingChord(60 * 1024, rate));
    const Signal out = run(*m, in, 1024);
    // After reset the first 2560 frames are zero again, as for a fresh engine.
    for (int i = 0; i < 6656 - 4096; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    EXPECT_EQ(bestLag(in[0], out[0], 10000, 40000, 6656), 6656);
    EXPECT_LT(residualDb(in[0], out[0], 6656, 10000, 55000), -60.0);
}

// ---------------------------------------------------------------- signal

TEST(MelvaneSignal, IdentityGivesTheInputBackDelayed)
{
    const float rate = 44100.0f;
    auto m = makeEngine(rate);
    // Three seconds rounded down to whole calls: 129 · 1024 = 132096.
    const int frames = 3 * 44100 / 1024 * 1024;
    Signal in(1, multiSine(frames, rate, { 220.0f, 331.0f, 587.0f, 1250.0f }));
    const Signal out = run(*m, in, 1024);
    const int L = m->getInternalLatency();
    // Cross-correlation peak over a range of lags.
    int bestLag = 0;
    double best = -1e30;
    // The same lag search as bestLag, over a later stretch of input.
    for (int lag = L - 300; lag <= L + 300; ++lag)
    {
        double sum = 0.0;
        for (int i = 20000; i < 60000; ++i)
            sum += static_cast<double>(in[0][i]) * out[0][i + lag];
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, L);
    double err = 0.0, ref = 0.0;
    for (int i = 20000; i < frames - 10000; ++i)
    {
        const double d = out[0][i + L] - in[0][i];
        err += d * d;
        ref += static_cast<double>(in[0][i]) * in[0][i];
    }
    // Default settings (correction 0, all offsets 0) must reproduce the input within -60 dB.
    EXPECT_LT(10.0 * std::log10(err / ref), -60.0);
}

TEST(MelvaneSignal, CallSizeDoesNotChangeTheOutput)
{
    const float rate = 44100.0f;
    // 32 · 4096 frames divides evenly by every block size tried.
    const int frames = 32 * 4096;
    Signal in(1, multiSine(frames, rate, { 196.0f, 247.0f, 294.0f }));
    // A 3 Hz tremolo between 0 and 1, so the level changes within every frame.
    for (int i = 0; i < frames; ++i)
        in[0][i] *= static_cast<float>(0.5 + 0.5 * std::sin(2.0 * kPi * 3.0 * i / rate));
    Signal reference;
    for (const int block : { 1024, 64, 512, 4096 })
    {
        auto m = makeEngine(rate, 1, 4096);
        // Correction is on and class 7 is moved up 2 semitones, so the compared output really is
        // shifted.
        m->setCorrectionAmount(1.0f);
        m->setPitchClassOffset(7, 2.0f);
        const Signal out = run(*m, in, block);
        // The 1024-frame run is the reference. The others must match it sample for sample,
        // compared exactly as floats.
        if (reference.empty())
        {
            reference = out;
            continue;
        }
        ASSERT_EQ(out[0].size(), reference[0].size()) << block;
        for (size_t i = 0; i < out[0].size(); ++i)
            ASSERT_EQ(out[0][i], reference[0][i]) << block << " at " << i;
    }
}

TEST(MelvaneSignal, EqualStereoChannelsStayBitwiseEqual)
{
    const float rate = 48000.0f;
    auto m = makeEngine(rate, 2);
    m->setCorrectionAmount(1.0f);
    // Correction is on and class 0 is moved up 3 semitones, so the processing path that changes
    // pitch runs on both channels.
    m->setPitchClassOffset(0, 3.0f);
    const std::vector<float> x = multiSine(48000, rate, { 261.0f, 523.0f, 700.0f });
    const Signal out = run(*m, Signal { x, x }, 1024);
    ASSERT_EQ(out[0].size(), out[1].size());
    double energy = 0.0;
    for (size_t i = 0; i < out[0].size(); ++i)
    {
        ASSERT_EQ(out[0][i], out[1][i]) << i;
        energy += out[0][i] * out[0][i];
    }
    // The energy bound rules out two equally silent outputs.
    EXPECT_GT(energy, 1.0);
}

namespace
{
struct Partial
{
    float hz;
    float amplitude;
};

// Harmonics 1..count of `cents` away from `note` Hz, amplitude 0.3 / h.
std::vector<Partial> harmonicTone(float note, float cents, int count)
{
    std::vector<Partial> p;
    // f = note · 2^(cents / 1200). Harmonic h lies at h · f with amplitude 0.3 / h.
    const float f = note * std::pow(2.0f, cents / 1200.0f);
    for (int h = 1; h <= count; ++h)
        p.push_back({ f * static_cast<float>(h), 0.3f / static_cast<float>(h) });
    return p;
}

std::vector<Partial> chord(std::initializer_list<std::vector<Partial>> notes)
{
    // Concatenates the partials of several notes in order.
    std::vector<Partial> all;
    for (const auto& n : notes)
        all.insert(all.end(), n.begin(), n.end());
    return all;
}

// Amplitude of the sinusoid at exactly f in x[from, from + n).
double amplitudeAt(const std::vector<float>& x, int from, int n, double sampleRate, double f)
{
    double re = 0.0, im = 0.0, sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // Hann window. Dividing by its sum and doubling turns a sinusoid of amplitude A at exactly
        // f into A.
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1));
        const double a = -2.0 * kPi * f * (from + i) / sampleRate;
        re += w * x[from + i] * std::cos(a);
        im += w * x[from + i] * std::sin(a);
        sum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / sum;
}
} // namespace

TEST(MelvaneSignal, TonesAreMovedToTheirTargets)
{
    struct Check
    {
        float hz;    // where a line belongs
        float cents; // how far from it the line may lie
    };
    struct Case
    {
        const char* name;
        std::vector<Partial> input;
        float correction;
        float smoothing;
        // -1 applies the offset to every class.
        int offsetClass; // -1: every class
        float offset;
        // -1 deactivates no class.
        int inactiveClass;
        std::vector<Check> lines;
        std::vector<float> gone; // input lines that must not remain (40 dB below the loudest line)
    };
    // 466.1638 is 440 · 2^(1/12), A moved up a semitone. 493.8833 is A4 snapped to 440 and moved
    // up 2 semitones. 445.1126 is the unsnapped 440 at +20 cents, which must vanish. 128.5655 is
    // G3 at -30 cents moved down 7 semitones, 730 cents overall.
    const Case cases[] = {
        { "all +12", harmonicTone(220.0f, 0.0f, 3), 0.0f, 46.0f, -1, 12.0f, -1, { { 440.0f, 3.0f } }, {} },
        { "A +1", harmonicTone(440.0f, 0.0f, 3), 0.0f, 46.0f, 9, 1.0f, -1, { { 466.1638f, 3.0f } }, {} },
        { "snap", harmonicTone(445.0f, 0.0f, 3), 1.0f, 46.0f, 9, 0.0f, -1, { { 440.0f, 3.0f } }, {} },
        { "inactive", harmonicTone(445.0f, 0.0f, 3), 1.0f, 46.0f, 9, 0.0f, 9, { { 445.0f, 3.0f } }, {} },
        // A transposition moves a detuned note and all its harmonics: snapped
        // first, or keeping its detune without correction.
        { "A4 +20 cents snapped, every class +2, harmonics 1-8", harmonicTone(440.0f, 20.0f, 8), 1.0f, 0.0f, -1,
          2.0f, -1, { { 493.8833f, 2.0f }, { 987.7666f, 2.0f }, { 2469.417f, 2.0f }, { 3951.066f, 2.0f } },
          { 445.1126f } },
        { "G3 -30 cents, every class -7, harmonics 1-8", harmonicTone(195.9977f, -30.0f, 8), 0.0f, 46.0f, -1, -7.0f,
          -1, { { 128.5655f, 2.0f }, { 642.8274f, 2.0f }, { 1028.524f, 2.0f } }, { 192.6306f } },
        // A noise-floor peak an octave below must not take over the note.
        { "A6 -45 cents snaps up", harmonicTone(1760.0f, -45.0f, 1), 1.0f, 0.0f, 9, 0.0f, -1,
          { { 1760.0f, 2.0f } }, {} },
        // Partials above the tracked range still move with their class.
        { "440 + 3520 Hz down an octave", { { 440.0f, 0.3f }, { 3520.0f, 0.2f } }, 0.0f, 0.0f, -1, -12.0f, -1,
          { { 220.0f, 2.0f }, { 1760.0f, 2.0f } }, { 3520.0f } },
        // Every harmonic follows its corrected note.
        { "A4 -30 cents, harmonics 1-14", harmonicTone(440.0f, -30.0f, 14), 1.0f, 0.0f, 9, 0.0f, -1,
          { { 440.0f, 2.0f }, { 3520.0f, 2.0f }, { 3960.0f, 2.0f }, { 4400.0f, 2.0f }, { 5280.0f, 2.0f },
            { 6160.0f, 2.0f } },
          {} },
        { "D4 +40 cents, harmonics 1-14", harmonicTone(293.6648f, 40.0f, 14), 1.0f, 0.0f, 2, 0.0f, -1,
          { { 293.6648f, 2.0f }, { 2349.318f, 2.0f }, { 2936.648f, 2.0f }, { 3523.978f, 2.0f },
            { 4111.307f, 2.0f } },
          {} },
        // A low note's peak frequencies are measured without bias.
        { "C2 +45 cents, harmonics 1-8", harmonicTone(65.40639f, 45.0f, 8), 1.0f, 0.0f, 0, 0.0f, -1,
          { { 65.40639f, 2.0f }, { 196.2192f, 2.0f }, { 327.0320f, 2.0f }, { 457.8447f, 2.0f } },
          {} },
        // C4's 3rd and G4's 2nd harmonic share a peak: it lands on one of
        // the targets (784.9 / 784.0 Hz), not beyond both.
        { "shared partial of C4/E4/G4",
          chord({ harmonicTone(261.6256f, 15.0f, 6), harmonicTone(329.6276f, -25.0f, 6),
                  harmonicTone(391.9954f, 35.0f, 6) }),
          1.0f, 0.0f, -1, 0.0f, -1, { { 784.4f, 2.0f } }, {} },
        // Close chords too low to be resolved are never pushed further from
        // their targets than they came in.
        { "C3/E3/G3 sines +20/-30/+10",
          chord({ harmonicTone(130.8128f, 20.0f, 1), harmonicTone(164.8138f, -30.0f, 1),
                  harmonicTone(195.9977f, 10.0f, 1) }),
          1.0f, 0.0f, -1, 0.0f, -1, { { 130.8128f, 21.0f }, { 164.8138f, 31.0f }, { 195.9977f, 11.0f } }, {} },
        { "D3/F#3/A3 sines +20/-30/+10",
          chord({ harmonicTone(146.8324f, 20.0f, 1), harmonicTone(184.9972f, -30.0f, 1),
                  harmonicTone(220.0f, 10.0f, 1) }),
          1.0f, 0.0f, -1, 0.0f, -1, { { 146.8324f, 21.0f }, { 184.9972f, 31.0f }, { 220.0f, 11.0f } }, {} },
    };
    const float rate = 44100.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto m = makeEngine(rate);
        m->setCorrectionAmount(c.correction);
        m->setSmoothing(c.smoothing);
        for (int p = 0; p < 12; ++p)
            if (c.offsetClass < 0 || c.offsetClass == p)
                m->setPitchClassOffset(p, c.offset);
        if (c.inactiveClass >= 0)
            m->setPitchClassActive(c.inactiveClass, false);
        // Two seconds of input.
        std::vector<float> x(2 * 44100);
        for (size_t i = 0; i < x.size(); ++i)
        {
            double v = 0.0;
            for (size_t k = 0; k < c.input.size(); ++k)
                v += c.input[k].amplitude * std::sin(2 * kPi * c.input[k].hz * i / rate + 0.7 * static_cast<double>(k));
            // Divides by max(1, partials / 6), so 14 harmonics are halved and an 18-partial chord
            // is divided by 3. This keeps the sum of many partials in range.
            x[i] = static_cast<float>(v / std::max<size_t>(1, c.input.size() / 6));
        }
        const Signal out = run(*m, Signal { x }, 1024);
        // Measurement starts one second into the input, shifted by the latency.
        const int from = 44100 + m->getInternalLatency();
        double loudest = 0.0;
        for (const Check& line : c.lines)
        {
            // Each expected line must lie within its cent tolerance. loudest keeps the amplitude
            // found at the measured frequencies.
            const double f = measureFrequency(out[0], from, 16384, rate, line.hz);
            EXPECT_NEAR(cents(f, line.hz), 0.0, line.cents) << line.hz << " Hz came out at " << f;
            loudest = std::max(loudest, amplitudeAt(out[0], from, 16384, rate, f));
        }
        for (float hz : c.gone)
            EXPECT_LT(20.0 * std::log10(amplitudeAt(out[0], from, 16384, rate, hz) / loudest), -40.0) << hz;
    }
}

// ---------------------------------------------------------------- real time

TEST(MelvaneRealTime, LongRunNeverExhaustsTheFramePool)
{
    auto m = makeEngine(48000.0f, 2);
    m->setCorrectionAmount(1.0f);
    const int count = m->getFramePool().getCount();
    std::vector<float> l(1024), r(1024), ol(1024), orr(1024);
    const float* in[2] = { l.data(), r.data() };
    float* out[2] = { ol.data(), orr.data() };
    uint32_t s = 7;
    for (int call = 0; call < 1500; ++call)
    {
        for (int i = 0; i < 1024; ++i)
        {
            s = s * 1664525u + 1013904223u;
            const float noise = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
            l[i] = 0.3f * std::sin(2.0f * 3.14159f * 330.0f * (call * 1024 + i) / 48000.0f) + 0.05f * noise;
            // Every 50 calls the right channel switches between a copy of the left and independent
            // noise.
            r[i] = (call / 50) % 2 == 0 ? l[i] : noise;
        }
        ASSERT_EQ(m->process(in, 1024, out), 1024);
        // At least one frame of the pool is free after every call.
        ASSERT_LT(m->getFramePool().getInUse(), count) << "call " << call;
    }
}

TEST(MelvaneSignal, StereoEnvelopePreservationStaysWithinTheInputLevel)
{
    // The side channel is loud where the mid channel is all but silent (the
    // channels are almost each other's negative), then both are ordinary.
    for (const float rate : { 11025.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f })
    {
        SCOPED_TRACE(rate);
        auto m = makeEngine(rate, 2);
        m->setEnvelopePreservation(true);
        // Envelope preservation with a 0.5 shift, and offsets alternating +5 and -7 across the
        // classes.
        m->setEnvelopeShiftFactor(0.5f);
        m->setCorrectionAmount(1.0f);
        for (int p = 0; p < 12; ++p)
            m->setPitchClassOffset(p, p % 2 == 0 ? 5.0f : -7.0f);
        // About two seconds in whole calls. At 44100 Hz that is 43 · 1024 · 2 = 88064 frames.
        const int frames = static_cast<int>(rate) / 1024 * 1024 * 2;
        const std::vector<float> tone = multiSine(frames, rate, { 196.0f, 392.0f, 587.0f, 1175.0f, 3520.0f }, 0.2f);
        Signal in(2, std::vector<float>(static_cast<size_t>(frames)));
        float inPeak = 0.0f;
        for (int i = 0; i < frames; ++i)
        {
            const bool antiPhase = i < frames / 2;
            // A residual of 1e-7 times a scattered sample of the tone, so the two channels never
            // sum to exactly zero.
            const float tiny = 1.0e-7f * tone[(i * 7) % frames];
            in[0][i] = tone[i];
            // In the first half the right channel is almost the left's negative; in the second
            // half it is half the left.
            in[1][i] = antiPhase ? -tone[i] + tiny : 0.5f * tone[i];
            inPeak = std::max({ inPeak, std::fabs(in[0][i]), std::fabs(in[1][i]) });
        }
        const Signal out = run(*m, in, 1024);
        float outPeak = 0.0f;
        for (const auto& channel : out)
            for (float v : channel)
                outPeak = std::max(outPeak, std::isfinite(v) ? std::fabs(v) : kInf);
        EXPECT_LT(outPeak, 4.0f * inPeak);
    }
}

namespace
{
// A steady note that then ends: `steady` seconds at full level, a release of
// `release` seconds, silence after it (at least `silence` seconds, up to a
// whole number of 1024-frame calls). A linear release falls straight to
// zero; a fade falls 60 dB over its length (and reaches zero at its end).
enum class Release
{
    // linear falls straight to zero. fade falls 60 dB with an extra (1 - t) factor that reaches
    // zero at the end.
    linear,
    fade
};

std::vector<float> endingNote(const std::vector<Partial>& partials, float rate, double steady, double release,
                              Release shape, double silence)
{
    const int held = static_cast<int>(steady * rate);
    const int falling = static_cast<int>(release * rate);
    const int frames = held + falling + static_cast<int>(silence * rate);
    // The length is rounded up to whole 1024-frame calls, and the padding is silent.
    std::vector<float> x(static_cast<size_t>((frames + 1023) / 1024 * 1024));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const int n = static_cast<int>(i);
        // A 10 ms ramp from zero, 441 frames at 44.1 kHz.
        double gain = std::min(1.0, n / (0.01 * rate)); // 10 ms onset
        if (n >= held + falling)
            gain = 0.0;
        else if (n >= held)
        {
            const double t = static_cast<double>(n - held) / falling;
            // For a fade, 10^(-3t) is -60 dB at t = 1, and (1 - t) forces the gain to zero there.
            gain *= shape == Release::linear ? 1.0 - t : std::pow(10.0, -3.0 * t) * (1.0 - t);
        }
        double v = 0.0;
        for (size_t k = 0; k < partials.size(); ++k)
            v += partials[k].amplitude * std::sin(2.0 * kPi * partials[k].hz * n / rate + 0.7 * static_cast<double>(k));
        x[i] = static_cast<float>(gain * v);
    }
    return x;
}

std::vector<Partial> sine(float hz)
{
    return { { hz, 0.5f } };
}

// A sawtooth through a gentle low-pass (about 12 dB per octave above 1 kHz).
std::vector<Partial> lowPassedSawtooth(float hz)
{
    std::vector<Partial> p;
    for (int h = 1; hz * h < 8000.0f; ++h)
    {
        const float f = hz * static_cast<float>(h);
        // The factor 1 / sqrt(1 + (f/1000)^4) is about 0.24 at 2 kHz and 0.06 at 4 kHz.
        p.push_back({ f, 0.3f / static_cast<float>(h) / std::sqrt(1.0f + std::pow(f / 1000.0f, 4.0f)) });
    }
    return p;
}

// A sung vowel: harmonics up to 4 kHz shaped by three formants.
std::vector<Partial> vowel(float hz, float f1, float f2, float f3)
{
    std::vector<Partial> p;
    for (int h = 1; hz * h < 4000.0f; ++h)
    {
        const float f = hz * static_cast<float>(h);
        float a = 0.0f;
        for (const auto& [centre, width, level] : { std::tuple { f1, 80.0f, 1.0f }, std::tuple { f2, 100.0f, 0.5f },
                                                    std::tuple { f3, 120.0f, 0.25f } })
            a += level / (1.0f + (f - centre) * (f - centre) / (width * width));
        // Three formant peaks, each level / (1 + ((f - centre) / width)^2), scaled by 0.25 /
        // sqrt(h). The 0.002 floor keeps every harmonic present.
        p.push_back({ f, 0.25f * a / std::sqrt(static_cast<float>(h)) + 0.002f });
    }
    return p;
}

double windowRms(const std::vector<float>& x, int from, int n)
{
    double sum = 0.0;
    // Clipped to x but still divided by n, so samples outside x count as silence.
    for (int i = std::max(from, 0); i < from + n && i < static_cast<int>(x.size()); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / n);
}

double toDb(double ratio)
{
    // A floor of 1e-12 makes silence -240 dB instead of minus infinity.
    return 20.0 * std::log10(std::max(ratio, 1.0e-12));
}
} // namespace

// With correction on, the end of a steady note stays within the note's level
// and follows the input down, and little is left once the input has ended.
// Levels are RMS over 10 ms windows, the output's aligned by the engine's
// latency; the output may lag the input's fall by a window (the analysis
// frame smears it).
TEST(MelvaneSignal, NoteEndsStayWithinTheInputLevel)
{
    // The frequency ratio of 24 cents.
    const float cents24 = std::pow(2.0f, 24.0f / 1200.0f);
    struct Case
    {
        const char* name;
        float rate;
        int channels;
        std::vector<Partial> note;
        double release; // seconds
        Release shape;
        double ghostDb; // the most the output may keep after the input ended, re the note
    };
    const Case cases[] = {
        { "C4 sine in tune, linear", 44100.0f, 1, sine(261.63f), 0.15, Release::linear, -20.0 },
        { "C4 sine in tune, fade", 48000.0f, 1, sine(261.63f), 0.3, Release::fade, -40.0 },
        { "C4 sine +24 cents, linear", 44100.0f, 1, sine(261.63f * cents24), 0.15, Release::linear, -20.0 },
        { "C4 sine +24 cents, short linear", 48000.0f, 1, sine(261.63f * cents24), 0.02, Release::linear, -10.0 },
        { "C4 sine +24 cents, fade", 44100.0f, 1, sine(261.63f * cents24), 0.3, Release::fade, -40.0 },
        { "A4 sine -24 cents, linear", 48000.0f, 1, sine(440.0f / cents24), 0.15, Release::linear, -20.0 },
        { "C4 sine +24 cents, linear, stereo", 48000.0f, 2, sine(261.63f * cents24), 0.15, Release::linear, -20.0 },
        { "D4 low-passed sawtooth +10 cents, linear", 44100.0f, 1,
          lowPassedSawtooth(293.66f * std::pow(2.0f, 10.0f / 1200.0f)), 0.15, Release::linear, -20.0 },
        { "D4 vowel a -10 cents, linear", 44100.0f, 1,
          vowel(293.66f * std::pow(2.0f, -10.0f / 1200.0f), 700.0f, 1220.0f, 2600.0f), 0.15, Release::linear, -20.0 },
        { "D4 vowel o +24 cents, fade, stereo", 44100.0f, 2,
          vowel(293.66f * cents24, 500.0f, 900.0f, 2500.0f), 0.3, Release::fade, -40.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.rate << " Hz");
        const double steady = 0.8;
        // 0.8 s steady, then the release, then at least 0.3 s of silence.
        const std::vector<float> x = endingNote(c.note, c.rate, steady, c.release, c.shape, 0.3);
        Signal in(static_cast<size_t>(c.channels), x);
        if (c.channels == 2)
            for (float& v : in[1])
                v *= 0.7f;
        auto m = makeEngine(c.rate, c.channels);
        m->setCorrectionAmount(1.0f);
        const Signal out = run(*m, in, 1024);
        const int L = m->getInternalLatency();
        // 10 ms windows, 441 frames at 44.1 kHz, stepped by a quarter window.
        const int w = static_cast<int>(0.01 * c.rate);
        const int releaseStart = static_cast<int>(steady * c.rate);
        const int end = releaseStart + static_cast<int>(c.release * c.rate);
        // Measuring starts at 0.3 s, well after the onset ramp.
        const int from = static_cast<int>(0.3 * c.rate);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            SCOPED_TRACE(testing::Message() << "channel " << ch);
            ASSERT_GE(out[ch].size(), in[ch].size() + static_cast<size_t>(L));
            double note = 0.0;
            // The note's level is the loudest input window of the steady part.
            for (int s = from; s + w <= releaseStart; s += w / 4)
                note = std::max(note, windowRms(in[ch], s, w));
            double louder = -300.0, overInput = -300.0, ghost = -300.0;
            for (int s = from; s + w <= static_cast<int>(in[ch].size()); s += w / 4)
            {
                // The output window is aligned with the input by the latency.
                const double level = windowRms(out[ch], s + L, w);
                louder = std::max(louder, toDb(level / note));
                if (s >= end)
                    ghost = std::max(ghost, toDb(level / note));
                // The input comparison runs only while the window ends before the input does and
                // the input is at least 0.1 of the note (-20 dB).
                if (s + w > end || windowRms(in[ch], s, w) < 0.1 * note)
                    continue;
                double input = 0.0;
                // Compares against the loudest input window within one window either side, which
                // allows a window of lag.
                for (int d = -w; d <= w; d += w / 4)
                    input = std::max(input, windowRms(in[ch], s + d, w));
                overInput = std::max(overInput, toDb(level / input));
            }
            // Thresholds: 1 dB over the note, 3 dB over the falling input, and the case's ghost
            // level after the end.
            EXPECT_LT(louder, 1.0) << "output over the note's level, dB";
            EXPECT_LT(overInput, 3.0) << "output over the input's level while it falls, dB";
            EXPECT_LT(ghost, c.ghostDb) << "output left after the input ended, dB re the note";
        }
    }
}

namespace
{
// A note that starts at full level at its first sample and holds for
// `seconds` (then silence up to a whole number of 1024-frame calls); a second
// channel carries it at 0.7 of the level.
Signal startingNote(const std::vector<Partial>& partials, float rate, int channels, double seconds)
{
    const int held = static_cast<int>(seconds * rate);
    // The buffer is rounded up to whole calls; frames past held stay silent.
    Signal s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>((held + 1023) / 1024 * 1024)));
    for (int n = 0; n < held; ++n)
    {
        double v = 0.0;
        for (size_t k = 0; k < partials.size(); ++k)
            v += partials[k].amplitude * std::sin(2.0 * kPi * partials[k].hz * n / rate + 0.7 * static_cast<double>(k));
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(c)][static_cast<size_t>(n)] = static_cast<float>(c == 0 ? v : 0.7 * v);
    }
    return s;
}

// The input with `frames` frames of silence before it (and after it, up to a
// whole number of 1024-frame calls).
Signal afterSilence(const Signal& in, int frames)
{
    Signal s = in;
    for (auto& channel : s)
    {
        // Pads the front with frames of silence, then the end up to a whole number of calls.
        channel.insert(channel.begin(), static_cast<size_t>(frames), 0.0f);
        channel.resize((channel.size() + 1023) / 1024 * 1024, 0.0f);
    }
    return s;
}

// Largest |a[i] - b[i + shift]| over every frame a holds (b longer by shift).
double largestDifference(const Signal& a, const Signal& b, int shift)
{
    double d = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
    {
        // If b is too short, infinity makes any bound on the result fail.
        if (b[c].size() < a[c].size() + static_cast<size_t>(shift))
            return kInf;
        for (size_t i = 0; i < a[c].size(); ++i)
            d = std::max(d, static_cast<double>(std::fabs(a[c][i] - b[c][i + static_cast<size_t>(shift)])));
    }
    return d;
}

// A correcting engine with pitch class C moved down by `offsetC` semitones.
EnginePtr correctingEngine(float rate, int channels, float offsetC)
{
    auto m = makeEngine(rate, channels);
    m->setCorrectionAmount(1.0f);
    // -0.24 semitones moves C down 24 cents.
    m->setPitchClassOffset(0, offsetC);
    return m;
}
} // namespace

// A note that is already sounding at the first sample a fresh or reset engine
// gets (playback started inside a note) comes out within the input's level:
// no louder than the note, peak for peak, and then at the note's level. A
// reset engine gives exactly what a fresh one does. Levels as for the ends of
// notes: RMS over 10 ms windows, the output's aligned by the latency.
TEST(MelvaneSignal, NoteStartsAtTheFirstSampleStayWithinTheInputLevel)
{
    const float cents24 = std::pow(2.0f, 24.0f / 1200.0f);
    struct Case
    {
        const char* name;
        float rate;
        int channels;
        std::vector<Partial> note;
        float offsetC; // semitones for pitch class C
    };
    const Case cases[] = {
        { "C4 sine +24 cents, C -24 cents", 44100.0f, 1, { { 261.63f * cents24, 0.2f } }, -0.24f },
        { "C4 sine in tune", 44100.0f, 1, { { 261.63f, 0.2f } }, 0.0f },
        { "C4 sine +24 cents, stereo", 48000.0f, 2, { { 261.63f * cents24, 0.2f } }, 0.0f },
        { "A4 sine -24 cents, C -24 cents", 96000.0f, 1, { { 440.0f / cents24, 0.2f } }, -0.24f },
        { "A4 sine in tune, stereo", 96000.0f, 2, { { 440.0f, 0.2f } }, 0.0f },
        { "D4 low-passed sawtooth +10 cents", 48000.0f, 1,
          lowPassedSawtooth(293.66f * std::pow(2.0f, 10.0f / 1200.0f)), 0.0f },
        { "C4 low-passed sawtooth in tune, stereo", 44100.0f, 2, lowPassedSawtooth(261.63f), -0.24f },
        { "D4 vowel o +24 cents", 96000.0f, 1, vowel(293.66f * cents24, 500.0f, 900.0f, 2500.0f), 0.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.rate << " Hz");
        const double seconds = 0.3;
        const Signal in = startingNote(c.note, c.rate, c.channels, seconds);
        auto fresh = correctingEngine(c.rate, c.channels, c.offsetC);
        const Signal out = run(*fresh, in, 1024);
        const int L = fresh->getInternalLatency();
        const int w = static_cast<int>(0.01 * c.rate);
        const int held = static_cast<int>(seconds * c.rate);
        // The note counts as settled from 0.15 s on.
        const int settled = static_cast<int>(0.15 * c.rate);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            SCOPED_TRACE(testing::Message() << "channel " << ch);
            const std::vector<float>& x = in[static_cast<size_t>(ch)];
            const std::vector<float>& y = out[static_cast<size_t>(ch)];
            ASSERT_GE(y.size(), x.size() + static_cast<size_t>(L));
            float inPeak = 0.0f, outPeak = 0.0f;
            // Peaks over the held part, with the output aligned by the latency.
            for (int s = 0; s < held; ++s)
            {
                inPeak = std::max(inPeak, std::fabs(x[static_cast<size_t>(s)]));
                outPeak = std::max(outPeak, std::fabs(y[static_cast<size_t>(s + L)]));
            }
            // The note's reference level is the input RMS from the settled point to the end of the
            // note.
            const double note = windowRms(x, settled, held - settled);
            double louder = -300.0;
            for (int s = 0; s + w <= held; s += w / 4)
                louder = std::max(louder, toDb(windowRms(y, s + L, w) / note));
            // A peak ratio under 1.1, about 0.8 dB.
            EXPECT_LT(outPeak / inPeak, 1.1) << "output's peak re the input's";
            EXPECT_LT(louder, 1.0) << "output over the note's level, dB";
            EXPECT_NEAR(toDb(windowRms(y, settled + L, held - settled) / note), 0.0, 1.0)
                << "settled output re the note, dB";
        }

        // After a reset, whatever came before.
        auto used = correctingEngine(c.rate, c.channels, c.offsetC);
        // Different material with noise added, so the reset has to discard real state.
        Signal before = startingNote(harmonicTone(330.0f, 30.0f, 4), c.rate, c.channels, 0.4);
        uint32_t noiseState = 5;
        for (auto& channel : before)
            for (float& v : channel)
            {
                noiseState = noiseState * 1664525u + 1013904223u;
                v += 0.1f * (static_cast<float>(noiseState >> 8) / 16777216.0f - 0.5f);
            }
        // Left undrained, so reset is called mid-stream.
        run(*used, before, 1024, false);
        ASSERT_EQ(used->reset(), 0);
        // After reset the same input must give the fresh engine's output within 1e-6.
        EXPECT_LE(largestDifference(out, run(*used, in, 1024), 0), 1.0e-6) << "reset engine re a fresh one";
    }
}

// Structurally: a fresh engine gives for a note exactly what it gives for the
// same note after any whole number of hops of silence, whichever frames of
// its pool and positions of its histories the silence has passed through.
TEST(MelvaneSignal, AFreshEngineActsAsOneThatWasFedSilence)
{
    const float cents24 = std::pow(2.0f, 24.0f / 1200.0f);
    struct Case
    {
        const char* name;
        float rate;
        int channels;
        std::vector<Partial> note;
        float offsetC;
    };
    const Case cases[] = {
        { "C4 sine +24 cents, C -24 cents", 44100.0f, 1, { { 261.63f * cents24, 0.2f } }, -0.24f },
        { "D4 low-passed sawtooth +10 cents, stereo", 48000.0f, 2,
          lowPassedSawtooth(293.66f * std::pow(2.0f, 10.0f / 1200.0f)), 0.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.rate << " Hz");
        const Signal in = startingNote(c.note, c.rate, c.channels, 0.2);
        auto fresh = correctingEngine(c.rate, c.channels, c.offsetC);
        const Signal reference = run(*fresh, in, 1024);
        const int hop = fresh->getHopSize();
        // Past a whole turn of the frame pool, which is longer than any of
        // the engine's histories.
        const int hops = fresh->getFramePool().getCount() + 2;
        // k runs from one hop of silence up to two hops past the pool size.
        for (int k = 1; k <= hops; ++k)
        {
            auto m = correctingEngine(c.rate, c.channels, c.offsetC);
            // The output of the silence-prefixed input, shifted by k hops, must match the
            // reference within 1e-6.
            EXPECT_LE(largestDifference(reference, run(*m, afterSilence(in, k * hop), 1024), k * hop), 1.0e-6)
                << "after " << k << " hops of silence";
        }
    }
}
