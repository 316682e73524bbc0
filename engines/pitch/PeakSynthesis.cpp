#include "engines/pitch/PeakSynthesis.h"

#include "engines/base/VectorKernels.h"
#include "engines/fft/CvtlfFFT_If.h"
#include "engines/pitch/AnalysisFrame.h"
#include "engines/pitch/AnalysisTiming.h"
#include "engines/pitch/SpectralPeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr float kTwoPi = 6.2831855f;

// A float bin position as an int, kept inside [-2, limit + 2] so that NaN or
// huge values cannot overflow the conversion; every caller range-checks.
int32_t clampedBin(float x, int32_t limit)
{
    if (!(x >= -2.0f))
        return -2;
    if (x > static_cast<float>(limit) + 2.0f)
        return limit + 2;
    return static_cast<int32_t>(x);
}
struct Phasor
{
    float re, im;
};

// z / |z|, or 1 for a zero (or unusable) z.
Phasor unitPhasor(float re, float im)
{
    const float m = std::sqrt(re * re + im * im);
    if (!(m > 0.0f) || !std::isfinite(m))
        return { 1.0f, 0.0f };
    const float inv = 1.0f / m;
    return { re * inv, im * inv };
}
} // namespace

PeakSynthesis::~PeakSynthesis()
{
    releaseAll();
}

void PeakSynthesis::releaseAll() noexcept
{
    if (fft != nullptr)
        VectorKernels.destroyFft(&fft);
    fft = nullptr;
    shifted.release();
    older.release();
    regionSum.release();
    scaled.release();
    previousPhase.release();
    output.release();
    overlap.release();
    initialised = false;
}

void PeakSynthesis::init(const PeakSynthesisSettings& s)
{
    releaseAll();
    sampleRate = s.sampleRate;
    frameSize = s.frameSize;
    hopSize = s.hopSize;
    channels = s.channels;
    maxSmoothingTime = s.maxSmoothingTime;
    if (frameSize < 8 || hopSize < 1 || channels < 1 || !(sampleRate > 0.0f))
        throw std::bad_alloc();
    const int32_t N = frameSize;
    bins = N / 2 + 1;
    binHz = sampleRate / static_cast<float>(N);

    phaseRamp.resize(bins);
    binOwner.allocate(bins);
    frameOut.allocate(N);

    if (VectorKernels.createFft(&fft, N, 1, CvtlfFFT_If::kHann) != 0 || fft == nullptr)
        throw std::bad_alloc();
    // Hann to the fourth power.
    VectorKernels.mul(fft->window, fft->window, N);
    VectorKernels.mul(fft->window, fft->window, N);

    if (!history.isAllocated())
        history.allocate(msToHops(maxSmoothingTime, sampleRate, hopSize) + N / hopSize + 1);

    packed.allocate(N);

    shifted.allocate(channels);
    older.allocate(channels);
    regionSum.allocate(channels);
    scaled.allocate(channels);
    output.allocate(channels);
    previousPhase.allocate(channels);
    overlap.allocate(channels);
    for (int32_t c = 0; c < channels; ++c)
    {
        shifted[c].resize(bins);
        older[c].resize(bins);
        regionSum[c].resize(bins);
        scaled[c].resize(bins);
        output[c].resize(bins);
        previousPhase[c].allocate(bins);
        overlap[c].allocate(N);
    }

    // Reciprocal of the overlap sum of w² seen by the first hop of output.
    normalisation.allocate(N);
    std::memcpy(frameOut.data(), fft->window, sizeof(float) * static_cast<size_t>(N));
    VectorKernels.mul(frameOut.data(), frameOut.data(), N);
    const int32_t rounds = static_cast<int32_t>(std::ceil(static_cast<float>(N) / static_cast<float>(hopSize)));
    for (int32_t r = 0; r < rounds; ++r)
    {
        VectorKernels.add(normalisation.data(), frameOut.data(), N);
        std::memmove(normalisation.data(), normalisation.data() + hopSize,
                     sizeof(float) * static_cast<size_t>(N - hopSize));
        std::memset(normalisation.data() + (N - hopSize), 0, sizeof(float) * static_cast<size_t>(hopSize));
    }
    for (int32_t k = 0; k < N; ++k)
        normalisation[k] = static_cast<float>(std::pow(static_cast<double>(normalisation[k]), -1.0));

    const float theta = static_cast<float>(N - 1) * 0.5f * kTwoPi / static_cast<float>(N);
    for (int32_t k = 0; k < bins; ++k)
    {
        const float a = -static_cast<float>(k) * theta;
        phaseRamp.re()[2 * k] = std::cos(a);
        phaseRamp.im()[2 * k] = std::sin(a);
    }
    initialised = true;
}

void PeakSynthesis::reset()
{
    if (history.isAllocated())
        history.clear();
    for (int32_t c = 0; c < overlap.size(); ++c)
        if (overlap[c].size() > 0)
            VectorKernels.zeroFloats(overlap[c].data(), overlap[c].size());
    if (binOwner.size() > 0)
        std::memset(binOwner.data(), 0, sizeof(int) * static_cast<size_t>(binOwner.size()));
}

void PeakSynthesis::accumulate(ComplexVector* dst, const ComplexVector* src, int32_t first, int32_t last,
                               float weight)
{
    if (!validRange(first, last))
        return;
    const int32_t n = 2 * (last - first + 1);
    for (int32_t c = 0; c < channels; ++c)
    {
        float* s = scaled[c].re() + 2 * first;
        std::memcpy(s, src[c].re() + 2 * first, sizeof(float) * static_cast<size_t>(n));
        VectorKernels.mulScalar(s, weight, n);
        VectorKernels.add(dst[c].re() + 2 * first, s, n);
    }
}

void PeakSynthesis::copyRegion(ComplexVector* dst, const ComplexVector* src, int32_t first, int32_t last)
{
    if (!validRange(first, last))
        return;
    const size_t bytes = sizeof(float) * 2 * static_cast<size_t>(last - first + 1);
    for (int32_t c = 0; c < channels; ++c)
        std::memmove(dst[c].re() + 2 * first, src[c].re() + 2 * first, bytes);
}

void PeakSynthesis::rotateRegion(ComplexVector* dst, int32_t first, int32_t last, float angle)
{
    if (!validRange(first, last))
        return;
    for (int32_t c = 0; c < channels; ++c)
        dst[c].section(first, last - first + 1).rotate(angle);
}

PeakSynthesis::BinRange PeakSynthesis::shiftRegion(ComplexVector* dst, const ComplexVector* src,
                                                   const SpectralPeak& p, int32_t pair)
{
    const float r = p.ratio[pair];
    const float c = std::max(0.0f, p.frequency / binHz);
    const float shift = (r - 1.0f) * c;
    const float start = static_cast<float>(std::max(p.firstBin - 1, 0)) + shift;
    const float end = static_cast<float>(p.lastBin) + shift;
    int32_t lo = std::max(clampedBin(std::ceil(start), bins), 0);
    int32_t hi = std::min(clampedBin(std::floor(end), bins), bins - 1);
    if (!std::isfinite(shift) || !validRange(lo, hi))
        return { 1, 0 };

    // Interpolated move: target bin m takes the source at m - shift.
    const int32_t s = static_cast<int32_t>(std::ceil(shift));
    const float frac = static_cast<float>(s) - shift;
    for (int32_t ch = 0; ch < channels; ++ch)
    {
        const float* in = src[ch].re();
        float* o = dst[ch].re();
        for (int32_t m = lo; m <= hi; ++m)
        {
            const int32_t j = m - s;
            const float re0 = j >= 0 && j < bins ? in[2 * j] : 0.0f;
            const float im0 = j >= 0 && j < bins ? in[2 * j + 1] : 0.0f;
            const float re1 = j + 1 >= 0 && j < bins - 1 ? in[2 * j + 2] : 0.0f;
            const float im1 = j + 1 >= 0 && j < bins - 1 ? in[2 * j + 3] : 0.0f;
            o[2 * m] = (1.0f - frac) * re0 + frac * re1;
            o[2 * m + 1] = (1.0f - frac) * im0 + frac * im1;
        }
    }

    // One extra bin beyond the moved end, extrapolated from the last two
    // source bins of the region.
    const float e = std::ceil(start) - start;
    const float width = static_cast<float>(p.lastBin - p.firstBin + 1);
    if (end - static_cast<float>(hi) > 1.0f - width * (r - 1.0f) && hi < bins - 1 && p.lastBin >= 1
        && p.lastBin < bins)
    {
        ++hi;
        for (int32_t ch = 0; ch < channels; ++ch)
        {
            const VtlComplex a1 = src[ch].at(p.lastBin);
            const VtlComplex a0 = src[ch].at(p.lastBin - 1);
            const float m1 = std::hypot(a1.re, a1.im);
            const float m0 = std::hypot(a0.re, a0.im);
            const float f1 = std::atan2(a1.im, a1.re);
            const float f0 = std::atan2(a0.im, a0.re);
            const float magnitude = (m1 - m0) * e + m1;
            const float phase = (f1 - f0) * e + f1;
            dst[ch].re()[2 * hi] = magnitude * std::cos(phase);
            dst[ch].im()[2 * hi] = magnitude * std::sin(phase);
        }
    }

    if (p.kind == SpectralPeak::kStationary && p.onset)
    {
        // At an onset the region keeps its analysed phases plus the advance
        // that the frequency change causes over one hop.
        rotateRegion(dst, lo, hi, shift * kTwoPi / static_cast<float>(frameSize) * static_cast<float>(hopSize));
        return { lo, hi };
    }

    // Continue the previous hop's output at the moved peak's bin.
    double kd = static_cast<double>(p.bin) * static_cast<double>(r);
    kd = kd >= 0.0 ? std::floor(kd + 0.5) : std::ceil(kd - 0.5);
    const int32_t k = !(kd >= 0.0) ? 0 : kd > static_cast<double>(bins - 1) ? bins - 1 : static_cast<int32_t>(kd);
    const float omega = r * p.frequency / sampleRate * kTwoPi;
    const float phi = static_cast<float>(hopSize) * omega + previousPhase[0][k];
    dst[0].section(lo, hi - lo + 1).setPhase(phi);
    // Every other channel keeps its phase difference to channel 0: bin m
    // gets |dst[m]| e^(i (arg src[s] - arg src0[s] + phi)), formed from unit
    // phasors instead of angles (an argument of 0 stands for a zero bin).
    const int32_t offset = k - p.bin;
    const float cosPhi = std::cos(phi);
    const float sinPhi = std::sin(phi);
    for (int32_t ch = 1; ch < channels; ++ch)
    {
        float* o = dst[ch].re();
        const float* in = src[ch].re();
        const float* in0 = src[0].re();
        for (int32_t m = lo; m <= hi; ++m)
        {
            const int32_t sb = std::clamp(m - offset, 0, bins - 1);
            const Phasor a = unitPhasor(in[2 * sb], in[2 * sb + 1]);
            const Phasor b = unitPhasor(in0[2 * sb], in0[2 * sb + 1]);
            // a * conj(b) * e^(i phi)
            const float dRe = a.re * b.re + a.im * b.im;
            const float dIm = a.im * b.re - a.re * b.im;
            const float mag = std::sqrt(o[2 * m] * o[2 * m] + o[2 * m + 1] * o[2 * m + 1]);
            o[2 * m] = mag * (dRe * cosPhi - dIm * sinPhi);
            o[2 * m + 1] = mag * (dRe * sinPhi + dIm * cosPhi);
        }
    }
    return { lo, hi };
}

void PeakSynthesis::synthesizeTransient(AnalysisFrame& frame, SpectralPeak& p, int32_t owner, int32_t age)
{
    ComplexVector* out = output.data();
    if (p.firstBin <= p.lastBin && age > 0)
    {
        AnalysisFrame* r = history.at(owner);
        if (r == nullptr || r->getChannels() < channels)
            return;
        const float low = static_cast<float>(p.firstBin) * binHz;
        const float high = static_cast<float>(p.lastBin + 1) * binHz;
        ComplexVector* old = older.data();
        for (const SpectralPeak& q : r->peaks())
        {
            if (!(q.frequency >= low && q.frequency <= high))
                continue;
            const int32_t start = std::max(q.firstBin - 1, 0);
            const int32_t end = q.lastBin;
            copyRegion(old, &r->spectrum(0), start, end);
            rotateRegion(old, start, end,
                         kTwoPi / sampleRate * static_cast<float>(age) * static_cast<float>(hopSize) * q.frequency);
            const int32_t pairs = std::min(q.count, SpectralPeak::kMaxRatios);
            for (int32_t i = 0; i < pairs; ++i)
            {
                if (q.ratio[i] != 1.0f)
                {
                    p.ratio[i] = q.ratio[i];
                    p.weight[i] = q.weight[i];
                    const BinRange moved = shiftRegion(shifted.data(), old, q, i);
                    accumulate(out, shifted.data(), moved.first, moved.last, q.weight[i]);
                }
                else
                {
                    accumulate(out, old, start, end, q.weight[i]);
                }
            }
        }
        return;
    }
    accumulate(out, &frame.spectrum(0), p.firstBin, p.lastBin, 1.0f);
}

// The region keeps the current frame's content with the older frame's
// content replaced by its shifted versions: current - older + shifted(older).
//
// The older copy is first moved on by the hops since it was last stationary
// (as a transient region's copy is), so that a steady partial cancels against
// the current frame. A partial that fades (a note's release) cannot cancel:
// the shifted copy keeps the older level while the current one falls, and
// with a detuned partial the two meet at any phase, up to twice the older
// level after the input has ended. So when the moved-on copy would leave the
// region with more energy than the current frame has there (times the
// pairs' weights where they add up to more than 1), its phase is turned on
// just far enough that it does not, or as far as helps when nothing does.
// The shifted copies do not depend on that phase (their phase continues the
// previous output), so they are built first.
void PeakSynthesis::synthesizePostTransient(AnalysisFrame& frame, SpectralPeak& p, int32_t owner, int32_t age)
{
    ComplexVector* out = output.data();
    ComplexVector* current = &frame.spectrum(0);
    if (p.count == 1 && p.ratio[0] == 1.0f)
    {
        accumulate(out, current, p.firstBin, p.lastBin, p.weight[0]);
        return;
    }
    const int32_t start = std::max(p.firstBin - 1, 0);
    const int32_t end = p.lastBin;
    if (!validRange(start, end))
        return;
    AnalysisFrame* r = age > 0 ? history.at(owner) : &frame;
    if (r == nullptr || r->getChannels() < channels)
        r = &frame;
    const bool fromOlderFrame = r != &frame;
    ComplexVector* old = older.data();
    copyRegion(old, &r->spectrum(0), start, end);
    const float advance = kTwoPi / sampleRate * static_cast<float>(age) * static_cast<float>(hopSize) * p.frequency;
    if (fromOlderFrame && std::isfinite(advance))
        rotateRegion(old, start, end, advance);

    // sum := current + the weighted shifted copies, over [lo, hi].
    ComplexVector* sum = regionSum.data();
    copyRegion(sum, current, start, end);
    int32_t lo = start;
    int32_t hi = end;
    float totalWeight = 0.0f;
    float unshiftedWeight = 0.0f;
    const int32_t pairs = std::min(p.count, SpectralPeak::kMaxRatios);
    for (int32_t i = 0; i < pairs; ++i)
    {
        totalWeight += p.weight[i];
        if (p.ratio[i] == 1.0f)
        {
            unshiftedWeight += p.weight[i];
            continue;
        }
        const BinRange moved = shiftRegion(shifted.data(), old, p, i);
        if (!validRange(moved.first, moved.last))
            continue;
        lo = std::min(lo, moved.first);
        hi = std::max(hi, moved.last);
        accumulate(sum, shifted.data(), moved.first, moved.last, p.weight[i]);
    }

    // Turned on by a further angle a, the region comes out as sum - e^(i·a)·z,
    // z the older copy less what the unshifted pairs add back of it, with the
    // energy |sum|² + |z|² - 2·|<sum, z>|·cos(a - theta), theta the angle of
    // <sum, z>.
    if (fromOlderFrame)
    {
        const float keptOlder = 1.0f - unshiftedWeight; // of z over [firstBin, lastBin]
        double sumEnergy = 0.0, zEnergy = 0.0, crossRe = 0.0, crossIm = 0.0, currentEnergy = 0.0;
        for (int32_t c = 0; c < channels; ++c)
        {
            const float* y = sum[c].re();
            const float* o = old[c].re();
            const float* x = current[c].re();
            for (int32_t k = lo; k <= hi; ++k)
            {
                const double yr = y[2 * k];
                const double yi = y[2 * k + 1];
                sumEnergy += yr * yr + yi * yi;
                if (k < start || k > end)
                    continue;
                const double z = k >= p.firstBin ? keptOlder : 1.0;
                const double zr = z * o[2 * k];
                const double zi = z * o[2 * k + 1];
                zEnergy += zr * zr + zi * zi;
                crossRe += yr * zr + yi * zi;
                crossIm += yi * zr - yr * zi;
                currentEnergy += static_cast<double>(x[2 * k]) * x[2 * k] + static_cast<double>(x[2 * k + 1]) * x[2 * k + 1];
            }
        }
        const double gain = std::max(1.0, static_cast<double>(totalWeight));
        const double limit = gain * gain * currentEnergy;
        const double cross = std::hypot(crossRe, crossIm);
        if (sumEnergy + zEnergy - 2.0 * crossRe > limit && cross > 0.0)
        {
            // The energy stays within the limit for |a - theta| <= acos(kappa);
            // a = 0 lies outside that arc: take its end nearer to 0 (or theta,
            // the least energy, when no angle reaches the limit).
            const double theta = std::atan2(crossIm, crossRe);
            const double kappa = (sumEnergy + zEnergy - limit) / (2.0 * cross);
            double turn = theta;
            if (kappa < 1.0)
            {
                const double halfArc = std::acos(std::max(-1.0, kappa));
                turn = theta > 0.0 ? theta - halfArc : theta + halfArc;
            }
            rotateRegion(old, start, end, static_cast<float>(turn));
        }
    }

    const int32_t n = 2 * (hi - lo + 1);
    for (int32_t c = 0; c < channels; ++c)
    {
        VectorKernels.add(out[c].re() + 2 * lo, sum[c].re() + 2 * lo, n);
        VectorKernels.sub(out[c].re() + 2 * start, old[c].re() + 2 * start, 2 * (end - start + 1));
        VectorKernels.zeroFloats(sum[c].re() + 2 * lo, n);
    }
    for (int32_t i = 0; i < pairs; ++i)
        if (p.ratio[i] == 1.0f)
            accumulate(out, old, p.firstBin, p.lastBin, p.weight[i]);
}

AnalysisFrame* PeakSynthesis::synthesize(AnalysisFrame* frame, Vector<float>* out)
{
    if (!initialised)
        return nullptr;
    for (int32_t c = 0; c < channels; ++c)
        output[c].zero();

    const int32_t length = history.getLength();
    AnalysisFrame* released = nullptr;
    if (history.getPosition() >= 0)
        released = history.at((history.getPosition() + 1) % length);

    if (frame == nullptr || frame->getChannels() < channels || frame->getBins() != bins)
    {
        for (int32_t c = 0; c < channels; ++c)
            VectorKernels.zeroFloats(out[c].data(), hopSize);
        return nullptr;
    }

    const int32_t a = history.push(frame);
    frame->setSynthesisIndex(a);
    ComplexVector* spectra = &frame->spectrum(0);

    if (frame->envelopeValid)
        for (int32_t c = 0; c < channels; ++c)
            spectra[c].mulReal(frame->inverseEnvelope);

    ComplexVector* outSpectra = output.data();
    for (SpectralPeak& p : frame->peaks())
    {
        if (p.count == 0)
            p.count = 1;
        const int32_t pairs = std::min(p.count, SpectralPeak::kMaxRatios);
        if (p.kind == SpectralPeak::kStationary)
        {
            if (validRange(p.firstBin, p.lastBin))
                for (int32_t b = p.firstBin; b <= p.lastBin; ++b)
                    binOwner[b] = a;
            for (int32_t i = 0; i < pairs; ++i)
            {
                if (p.ratio[i] == 1.0f)
                {
                    accumulate(outSpectra, spectra, p.firstBin, p.lastBin, p.weight[i]);
                }
                else
                {
                    const BinRange moved = shiftRegion(shifted.data(), spectra, p, i);
                    accumulate(outSpectra, shifted.data(), moved.first, moved.last, p.weight[i]);
                }
            }
        }
        else if (p.kind == SpectralPeak::kTransient || p.kind == SpectralPeak::kPostTransient)
        {
            // The bin of the region that has been waiting longest since it
            // was last stationary, and how many hops ago that was.
            int32_t owner = 0;
            int32_t age = -1;
            if (validRange(p.firstBin, p.lastBin))
            {
                for (int32_t b = p.firstBin; b <= p.lastBin; ++b)
                {
                    int32_t d = a - binOwner[b];
                    if (d < 0)
                        d += length;
                    if (d > age)
                    {
                        age = d;
                        owner = binOwner[b];
                    }
                }
            }
            if (p.kind == SpectralPeak::kTransient)
                synthesizeTransient(*frame, p, owner, age);
            else
                synthesizePostTransient(*frame, p, owner, age);
        }
    }

    // Only channel 0's phases continue the next hop's moved peaks.
    output[0].phaseTo(previousPhase[0]);

    const float invN = 1.0f / static_cast<float>(frameSize);
    for (int32_t c = 0; c < channels; ++c)
    {
        output[c].mul(phaseRamp);
        if (frame->envelopeValid)
            output[c].mulReal(frame->envelope);
        output[c].toPacked(packed.data());
        fft->inverse(frameOut.data(), packed.data());
        VectorKernels.mulScalar(frameOut.data(), invN, frameSize);
        VectorKernels.mul(frameOut.data(), fft->window, frameSize);
        float* acc = overlap[c].data();
        VectorKernels.add(acc, frameOut.data(), frameSize);
        float* hop = out[c].data();
        std::memcpy(hop, acc, sizeof(float) * static_cast<size_t>(hopSize));
        std::memmove(acc, acc + hopSize, sizeof(float) * static_cast<size_t>(frameSize - hopSize));
        std::memset(acc + (frameSize - hopSize), 0, sizeof(float) * static_cast<size_t>(hopSize));
        VectorKernels.mul(hop, normalisation.data(), hopSize);
    }
    return released;
}
