/*
 * Tests PeakSynthesis, which turns analysed frames back into output hops. FrameMaker builds
 * spectra as the analysis does, and tests fill AnalysisFrame objects with one region each. Those
 * frames go to synthesize one hop at a time, and the output signal or outputSpectra is compared
 * with the input. shiftRegion is also called directly on synthetic spectra to check where a region
 * lands, how it is interpolated and whether channel phase differences survive. synthesize returns
 * each frame a fixed number of calls later, and nullptr before that.
 */
#include "engines/pitch/PeakSynthesis.h"

#include "engines/base/VectorKernels.h"
#include "engines/fft/CvtlfFFT_If.h"
#include "engines/pitch/AnalysisFrame.h"
#include "engines/pitch/SpectralPeak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

PeakSynthesisSettings settingsFor(float rate, int N, int channels)
{
    PeakSynthesisSettings s;
    s.sampleRate = rate;
    s.frameSize = N;
    // Hop is always N / 8, matching the analysis tests.
    s.hopSize = N / 8;
    s.channels = channels;
    s.maxSmoothingTime = 300.0f;
    return s;
}

std::complex<float> at(const ComplexVector& v, int k)
{
    // at and put use the same layout: bin k sits at index 2k of both re() and im().
    return { v.re()[2 * k], v.im()[2 * k] };
}

void put(ComplexVector& v, int k, std::complex<float> x)
{
    v.re()[2 * k] = x.real();
    v.im()[2 * k] = x.imag();
}

// Analyses windows of a signal the way the analysis does (Hann to the fourth
// power, phase reference moved to the frame centre).
class FrameMaker
{
public:
    explicit FrameMaker(int n) : N(n), bins(n / 2 + 1), packed(static_cast<size_t>(n))
    {
        // createFft must return 0; squaring its Hann window twice turns it into Hann to the fourth
        // power.
        EXPECT_EQ(VectorKernels.createFft(&fft, N, 1, CvtlfFFT_If::kHann), 0);
        VectorKernels.mul(fft->window, fft->window, N);
        VectorKernels.mul(fft->window, fft->window, N);
    }
    ~FrameMaker() { VectorKernels.destroyFft(&fft); }

    void spectrumOf(const float* x, ComplexVector& out)
    {
        fft->forward(packed.data(), x);
        out.fromPacked(packed.data());
        // theta is 2π/N · (N − 1)/2 per bin. Multiplying bin k by e^{ik·theta} moves the phase
        // reference from sample 0 to the frame centre, sample (N − 1)/2.
        const float theta = static_cast<float>(N - 1) * 0.5f * 6.2831855f / static_cast<float>(N);
        for (int k = 0; k < bins; ++k)
            put(out, k, at(out, k) * std::polar(1.0f, static_cast<float>(k) * theta));
    }

    int N;
    int bins;
    CvtlfFFT_If* fft = nullptr;
    std::vector<float> packed;
};
} // namespace

TEST(PeakSynthesis, NullFrameGivesSilenceAndLatencyIsHalfAFrame)
{
    for (const auto& [rate, N] : { std::pair<float, int> { 44100.0f, 4096 }, { 22050.0f, 2048 } })
    {
        PeakSynthesis s;
        s.init(settingsFor(rate, N, 1));
        // Latency is half a frame: 2048 at N = 4096 and 1024 at N = 2048.
        EXPECT_EQ(s.getLatency(), N / 2);
        Vector<float> out[1];
        out[0].allocate(N / 8);
        // Prefilled with 3, so the test proves a null frame overwrites the whole hop with zeros.
        for (float& v : out[0])
            v = 3.0f;
        EXPECT_EQ(s.synthesize(nullptr, out), nullptr);
        for (float v : out[0])
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(PeakSynthesis, HistoryReleasesEachFrameLengthCallsLater)
{
    PeakSynthesis s;
    s.init(settingsFor(44100.0f, 4096, 1));
    // 35 at 44100 with 4096-sample frames: the frame given in call i comes back in call i + 35,
    // and nullptr before that.
    ASSERT_EQ(s.getHistoryLength(), 35);
    std::vector<std::unique_ptr<AnalysisFrame>> frames;
    for (int i = 0; i < 40; ++i)
    {
        frames.push_back(std::make_unique<AnalysisFrame>());
        frames.back()->init(4096, 1024, 1);
    }
    Vector<float> out[1];
    out[0].allocate(512);
    for (int i = 0; i < 40; ++i)
    {
        AnalysisFrame* released = s.synthesize(frames[i].get(), out);
        if (i < 35)
            EXPECT_EQ(released, nullptr) << i;
        else
            EXPECT_EQ(released, frames[i - 35].get()) << i;
    }
    s.reset();
    // reset drops held frames, so the first call afterwards releases nothing.
    EXPECT_EQ(s.synthesize(frames[0].get(), out), nullptr);
}

// Frames whose one stationary region covers every bin, ratio 1 and weight 1,
// resynthesise the analysed signal once the overlap has filled.
TEST(PeakSynthesis, UnshiftedRegionsGiveTheSignalBack)
{
    const int N = 2048, hop = 256, bins = N / 2 + 1;
    const float rate = 22050.0f;
    PeakSynthesis s;
    s.init(settingsFor(rate, N, 1));
    FrameMaker maker(N);
    // 40 frames at hop 256 span N + 40 hops of input.
    std::vector<float> x(static_cast<size_t>(N + 40 * hop));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 300.0 * i / rate) + 0.2 * std::sin(2 * kPi * 1234.5 * i / rate));

    std::vector<std::unique_ptr<AnalysisFrame>> pool;
    Vector<float> out[1];
    out[0].allocate(hop);
    std::vector<float> y;
    for (int f = 0; f < 40; ++f)
    {
        pool.push_back(std::make_unique<AnalysisFrame>());
        AnalysisFrame& frame = *pool.back();
        frame.init(N, N / 4, 1);
        maker.spectrumOf(x.data() + f * hop, frame.spectrum(0));
        SpectralPeak* p = frame.addPeak();
        p->firstBin = 0;
        p->lastBin = bins - 1;
        // 300 Hz at 22050 / 2048 ≈ 10.77 Hz per bin is bin 27.9, rounded to 28.
        p->bin = 28;
        p->frequency = 300.0f;
        s.synthesize(&frame, out);
        // Hops are appended in order, so hop f of y lines up with sample f · hop of x.
        y.insert(y.end(), out[0].begin(), out[0].end());
    }
    // Output hop f starts at frame f's first sample.
    double err = 0.0, ref = 0.0;
    // The first ten hops are skipped, more than the eight frames of eight hops each needed to
    // overlap fully. The rest must match x with an error below −60 dB.
    for (int i = 10 * hop; i < 40 * hop; ++i)
    {
        err += (y[i] - x[i]) * (y[i] - x[i]);
        ref += x[i] * x[i];
    }
    EXPECT_LT(10.0 * std::log10(err / ref), -60.0);
}

TEST(PeakSynthesis, ShiftRegionMovesByTheFractionalBinDistance)
{
    const int N = 4096, bins = N / 2 + 1;
    PeakSynthesis s;
    s.init(settingsFor(44100.0f, N, 1));
    ComplexVector src[1];
    src[0].resize(bins);
    for (int k = 0; k < bins; ++k)
        put(src[0], k, std::polar(1.0f + 0.1f * static_cast<float>(k % 7), 0.3f * static_cast<float>(k)));

    SpectralPeak p;
    p.firstBin = 38;
    p.bin = 41;
    p.lastBin = 44;
    p.frequency = 440.0f;
    p.kind = SpectralPeak::kStationary;
    p.onset = true; // keeps the interpolated values up to one common rotation
    p.ratio[0] = std::pow(2.0f, 1.0f / 12.0f);
    p.count = 1;

    ComplexVector* dst = s.shiftedSpectra();
    dst[0].zero();
    const PeakSynthesis::BinRange r = s.shiftRegion(dst, src, p, 0);
    // (2^(1/12) − 1) · 440 Hz ≈ 26.16 Hz, over 10.77 Hz per bin, is about 2.43 bins.
    const float shift = (p.ratio[0] - 1.0f) * 440.0f / (44100.0f / N);
    EXPECT_NEAR(shift, 2.430f, 0.001f);
    // Region 38..44 moves to 40.43..46.43, and the first written bin is ceil(39.43) = 40.
    EXPECT_EQ(r.first, static_cast<int>(std::ceil(37 + shift)));
    // The moved end 46.43; too little of it sticks out for an extra bin.
    EXPECT_EQ(r.last, 46);
    // Output bin m reads source position m − 2.43, which lies between bins m − 3 and m − 2 at
    // fraction 0.57 from m − 3.
    const float frac = 3.0f - shift;
    EXPECT_NEAR(frac, 0.570f, 0.001f);
    for (int m = r.first; m <= r.last; ++m)
    {
        const std::complex<float> expected = (1.0f - frac) * at(src[0], m - 3) + frac * at(src[0], m - 2);
        // Only magnitudes are compared, because phases may differ by the common rotation.
        EXPECT_NEAR(std::abs(at(dst[0], m)), std::abs(expected), 1e-5f) << m;
    }

    // Moved beyond the top bin: cut there, no extra bin.
    p.firstBin = bins - 6;
    p.bin = bins - 4;
    p.lastBin = bins - 2;
    // At 2045 · 10.77 ≈ 22.0 kHz, a ratio of 1.001 adds about 22 Hz, roughly two bins. That pushes
    // the end past the last bin, bins − 1 = 2048.
    p.frequency = (bins - 4) * 44100.0f / N;
    p.ratio[0] = 1.001f; // moved by about two bins
    const PeakSynthesis::BinRange top = s.shiftRegion(dst, src, p, 0);
    EXPECT_EQ(top.last, bins - 1);

    // A ratio that cannot be represented moves nothing.
    p.ratio[0] = std::nanf("");
    const PeakSynthesis::BinRange none = s.shiftRegion(dst, src, p, 0);
    // An empty range is reported as first greater than last.
    EXPECT_GT(none.first, none.last);
}

TEST(PeakSynthesis, SecondChannelKeepsItsPhaseDifferenceToTheFirst)
{
    const int N = 2048, bins = N / 2 + 1;
    PeakSynthesis s;
    s.init(settingsFor(22050.0f, N, 2));
    ComplexVector src[2];
    src[0].resize(bins);
    src[1].resize(bins);
    for (int k = 0; k < bins; ++k)
    {
        put(src[0], k, std::polar(1.0f, 0.1f * static_cast<float>(k)));
        // Channel 1 is half as loud and leads channel 0 by 0.02 · (k mod 5) rad, so each bin has
        // its own phase difference.
        put(src[1], k, std::polar(0.5f, 0.1f * static_cast<float>(k) + 0.02f * static_cast<float>(k % 5)));
    }
    SpectralPeak p;
    p.firstBin = 40;
    p.bin = 43;
    p.lastBin = 46;
    p.frequency = 43.2f * 22050.0f / N;
    p.ratio[0] = 1.5f;
    p.count = 1;
    ComplexVector* dst = s.shiftedSpectra();
    const PeakSynthesis::BinRange r = s.shiftRegion(dst, src, p, 0);
    ASSERT_LE(r.first, r.last);
    // lround(64.5) = 65, so the test maps output bin m to source bin m − 22.
    const int k = static_cast<int>(std::lround(43 * 1.5));
    const int offset = k - p.bin;
    for (int m = r.first; m <= r.last; ++m)
    {
        const int sb = m - offset;
        const float want = std::arg(at(src[1], sb)) - std::arg(at(src[0], sb));
        const float got = std::arg(at(dst[1], m)) - std::arg(at(dst[0], m));
        // remainder by 2π folds the difference into ±π, so wrap-around does not count as an error.
        EXPECT_NEAR(std::remainder(got - want, 6.2831855f), 0.0f, 1e-4f) << m;
    }
}

// A partial that was stationary and then, in post-transient frames, holds
// its level or fades out. Held, its older copy cancels against the current
// frame and the region carries the moved partial at the same level. Fading,
// the region is never louder than the held partial was, no louder than the
// current frame while the partial is above half its level, and well below
// the held level once the partial has gone (what is left is the older copy
// that its moved version cannot cancel).
TEST(PeakSynthesis, PostTransientRegionsKeepAHeldPartialAndNeverOutgrowTheirInput)
{
    const int N = 4096, hop = 512, bins = N / 2 + 1;
    const float rate = 44100.0f;
    struct Case
    {
        const char* name;
        float cents; // how far the partial lies from its target
        bool fades;
    };
    const Case cases[] = {
        { "held, in tune", 0.03f, false },     { "held, 24 cents off", 24.0f, false },
        { "held, 45 cents off", -45.0f, false }, { "fading, in tune", 0.03f, true },
        { "fading, 24 cents off", 24.0f, true }, { "fading, 45 cents off", -45.0f, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PeakSynthesis s;
        s.init(settingsFor(rate, N, 1));
        FrameMaker maker(N);
        // 261.63 Hz moved by c.cents; the ratio set below maps it back to 261.63.
        const float hz = 261.63f * std::pow(2.0f, c.cents / 1200.0f);
        std::vector<float> x(static_cast<size_t>(N + 40 * hop));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.5 * std::sin(2 * kPi * hz * i / rate));

        std::vector<std::unique_ptr<AnalysisFrame>> pool;
        Vector<float> out[1];
        out[0].allocate(hop);
        // Frames 0 to 19 are stationary, and frames 20 to 29 are post-transient with ages 1 to 10.
        const int lastStationary = 19;
        double heldEnergy = 0.0;
        for (int f = 0; f < 30; ++f)
        {
            pool.push_back(std::make_unique<AnalysisFrame>());
            AnalysisFrame& frame = *pool.back();
            frame.init(N, N / 4, 1);
            ComplexVector& spectrum = frame.spectrum(0);
            maker.spectrumOf(x.data() + f * hop, spectrum);
            const int age = f - lastStationary;
            // Fading cases scale by 1 − age / 8 with a floor of 0: 0.875 at age 1, 0.5 at age 4,
            // and 0 from age 8 on.
            const float gain = c.fades && age > 0 ? std::max(0.0f, 1.0f - static_cast<float>(age) / 8.0f) : 1.0f;
            spectrum.mulScalar(gain);
            double inputEnergy = 0.0;
            for (int k = 0; k < bins; ++k)
                inputEnergy += std::norm(at(spectrum, k));
            if (age <= 0)
                heldEnergy = inputEnergy;

            SpectralPeak* p = frame.addPeak();
            p->firstBin = 0;
            p->lastBin = bins - 1;
            // 261.63 / 10.77 ≈ 24.3, which rounds to bin 24 in the in-tune case.
            p->bin = static_cast<int>(std::lround(hz / (rate / N)));
            p->frequency = hz;
            p->kind = age > 0 ? SpectralPeak::kPostTransient : SpectralPeak::kStationary;
            p->ratio[0] = 261.63f / hz;
            p->count = 1;
            s.synthesize(&frame, out);
            if (age <= 0)
                continue;
            double outputEnergy = 0.0;
            // Energy is read from outputSpectra right after this frame's synthesize call.
            for (int k = 0; k < bins; ++k)
                outputEnergy += std::norm(at(s.outputSpectra()[0], k));
            SCOPED_TRACE(testing::Message() << age << " hops after the last stationary frame, at " << gain);
            // 1e-30 keeps the log finite when the output energy is zero.
            const double overHeld = 10.0 * std::log10(outputEnergy / heldEnergy + 1e-30);
            if (!c.fades)
            {
                EXPECT_NEAR(overHeld, 0.0, 0.5);
                continue;
            }
            EXPECT_LT(overHeld, 0.0);
            // For ages 1 to 4 the output may exceed this frame's own input by at most 0.1 dB.
            if (gain >= 0.5f)
                EXPECT_LT(10.0 * std::log10(outputEnergy / inputEnergy), 0.1);
            // Ages 8 to 10, where the input is silent, must sit at least 9 dB below the held
            // level.
            if (gain == 0.0f)
                EXPECT_LT(overHeld, -9.0);
        }
    }
}
