// Pitch accuracy of the engine, each figure printed beside its goal:
//   1. single harmonic tones (8 harmonics) from C2 to F7 detuned by
//      +-5/20/45 cents, correction 100 %, smoothing 0: the error of every
//      harmonic up to 10 kHz against its target;
//   2. close-position major triads of harmonic tones rooted from C3 to C6,
//      each note detuned differently: the error of each fundamental (within
//      5 cents where the chord is resolved, never further from the target
//      than the input was anywhere), and the energy at neither input nor
//      target partials, in dB below the notes. A chord counts as resolved
//      when its detuned notes lie at least 4.5 analysis bins apart (the
//      spacing below which the engine leaves notes unsnapped);
//   3. a sustained chord shifted by +-12 semitones: the level left at input
//      partials that are no target partial, in dB below the loudest partial.
//
//   build/bench/MelvanePitchAccuracyBench [sample rate, default 44100]
#include "engines/pitch/Melvane.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// The sizes and bin widths below are rescaled in main when a sample rate is given, before the
// Spectrum is built.
constexpr double kPi = 3.14159265358979323846;
// Set once from the command line, before anything runs.
double kRate = 44100.0;
constexpr int kBlock = 1024;
int kFrames = 110 * kBlock; // about 2.55 s
// kPadded is 4 · 32768 = 131072, so at 44.1 kHz kBinHz ≈ 0.336 Hz, and kEngineBinHz starts at
// 44100 / 4096 ≈ 10.77 Hz.
int kSpan = 32768;          // analysed part of the output, about 0.74 s
int kPadded = 4 * kSpan;
double kBinHz = kRate / kPadded;
// The engine's analysis bin at this rate, for the resolution of a chord.
double kEngineBinHz = kRate / 4096.0;

struct Partial
{
    double frequency;
    double amplitude;
};

// Positive when f lies above the reference, e.g. 445 Hz against 440 Hz gives ≈ +19.6 cents.
double cents(double f, double reference)
{
    return 1200.0 * std::log2(f / reference);
}

// MIDI 69 maps to 440 Hz and 60 maps to ≈ 261.63 Hz.
double noteHz(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Harmonics 1..count of f below 20 kHz, amplitude 1/h.
std::vector<Partial> harmonics(double f, int count, double level = 1.0)
{
    std::vector<Partial> p;
    // Stops at count or at the first harmonic reaching 20 kHz, e.g. F7 (≈ 2793.8 Hz) keeps 7
    // harmonics because the 8th lies at ≈ 22350 Hz.
    for (int h = 1; h <= count && h * f < 20000.0; ++h)
        p.push_back({ h * f, level / h });
    return p;
}

// The amplitudes are scaled so they sum to 0.5, which keeps every sample within ±0.5 whatever the
// number of partials.
std::vector<float> synthesise(const std::vector<Partial>& partials)
{
    double sum = 0.0;
    for (const Partial& p : partials)
        sum += p.amplitude;
    std::vector<float> x(kFrames);
    for (size_t k = 0; k < partials.size(); ++k)
    {
        const double w = 2 * kPi * partials[k].frequency / kRate;
        const double a = 0.5 * partials[k].amplitude / sum;
        for (int i = 0; i < kFrames; ++i)
            x[i] += static_cast<float>(a * std::sin(w * i + 0.7 * static_cast<double>(k)));
    }
    return x;
}

// Every class shifted by `offset` semitones; correction 100 %, smoothing 0.
std::vector<float> correct(const std::vector<float>& in, float offset = 0.0f)
{
    // A fresh engine per call keeps any state from one test out of the next.
    MelvaneIf* engine = nullptr;
    if (MelvaneIf::createInstance(&engine, kBlock, static_cast<float>(kRate), 1) != 0)
        std::abort();
    engine->setCorrectionAmount(1.0f);
    engine->setSmoothing(0.0f);
    for (int p = 0; p < 12; ++p)
        engine->setPitchClassOffset(p, offset);
    std::vector<float> out;
    std::vector<float> buf(kBlock);
    float* o[1] = { buf.data() };
    for (size_t pos = 0; pos + kBlock <= in.size(); pos += kBlock)
    {
        const float* i[1] = { in.data() + pos };
        // The engine may return fewer frames than it was given, so the output is built from the
        // returned counts and can be shorter than the input.
        const int n = engine->process(i, kBlock, o);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    MelvaneIf::destroyInstance(&engine);
    return out;
}

// Power spectrum (4-term Blackman-Harris, zero-padded 4x) of the steady end
// of an output.
class Spectrum
{
public:
    // A periodic window over kSpan samples, with sizes read from the globals, so the one Spectrum
    // in main must be built after the rate rescaling.
    Spectrum()
        : in(fftwf_alloc_real(kPadded)), out(fftwf_alloc_complex(kPadded / 2 + 1)),
          plan(fftwf_plan_dft_r2c_1d(kPadded, in, out, FFTW_ESTIMATE)), window(kSpan), power(kPadded / 2 + 1)
    {
        for (int i = 0; i < kSpan; ++i)
        {
            const double t = 2 * kPi * i / kSpan;
            window[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        }
    }
    ~Spectrum()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }

    void analyse(const std::vector<float>& x)
    {
        // Takes the kSpan samples that end 2048 frames before the output's end, skipping the
        // start-up transient, and zero-pads them to kPadded.
        const size_t from = x.size() - kSpan - 2048;
        for (int i = 0; i < kPadded; ++i)
            in[i] = i < kSpan ? static_cast<float>(window[i] * x[from + i]) : 0.0f;
        fftwf_execute(plan);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] = static_cast<double>(out[k][0]) * out[k][0] + static_cast<double>(out[k][1]) * out[k][1];
    }

    // Frequency of the strongest line within +-range cents of f.
    double peak(double f, double range = 60.0) const
    {
        // Bins cover ±range cents around f, e.g. 440 Hz at ±60 cents spans about 424.9 to 455.6
        // Hz, bins ≈ 1262 to 1355, with clamps keeping best ± 1 inside the array.
        const int lo = std::max(1, static_cast<int>(f * std::pow(2.0, -range / 1200.0) / kBinHz));
        const int hi = std::min(static_cast<int>(power.size()) - 2, static_cast<int>(f * std::pow(2.0, range / 1200.0) / kBinHz) + 1);
        int best = lo;
        for (int k = lo; k <= hi; ++k)
            if (power[k] > power[best])
                best = k;
        // A parabola through the log powers of the top three bins refines the peak below one bin,
        // and d < 0 only when best is a strict local maximum, otherwise no offset is applied.
        const double a = std::log(power[best - 1] + 1e-300), b = std::log(power[best] + 1e-300),
                     c = std::log(power[best + 1] + 1e-300);
        const double d = a - 2 * b + c;
        const double delta = d < 0 ? 0.5 * (a - c) / d : 0.0;
        return (best + delta) * kBinHz;
    }

    // Energy within +-hz of f.
    double energyNear(double f, double hz = 8.0) const
    {
        double e = 0.0;
        // ±8 Hz covers about 48 bins at 0.336 Hz per bin, and the +1 on hi includes the bin
        // holding f + hz.
        const int lo = std::max(0, static_cast<int>((f - hz) / kBinHz));
        const int hi = std::min(static_cast<int>(power.size()) - 1, static_cast<int>((f + hz) / kBinHz) + 1);
        for (int k = lo; k <= hi; ++k)
            e += power[k];
        return e;
    }

    // Energy from 20 Hz to 20 kHz outside +-hz of every listed frequency.
    double energyAwayFrom(const std::vector<double>& fs, double hz = 8.0) const
    {
        double e = 0.0;
        // Each bin is checked against every listed line, and bins within hz of any of them are
        // left out of the sum.
        for (size_t k = static_cast<size_t>(20.0 / kBinHz); k < power.size() && k * kBinHz < 20000.0; ++k)
        {
            const double f = k * kBinHz;
            bool near = false;
            for (double g : fs)
                near = near || std::fabs(f - g) <= hz;
            if (!near)
                e += power[k];
        }
        return e;
    }

private:
    float* in;
    fftwf_complex* out;
    fftwf_plan plan;
    std::vector<double> window;
    std::vector<double> power;
};

double db(double ratio)
{
    // Takes power ratios, hence 10·log10, and the clamp floors the result at -300 dB, the starting
    // value of the "worst" trackers below.
    return 10.0 * std::log10(std::max(ratio, 1e-30));
}

void singleTones(Spectrum& spectrum)
{
    std::printf("1. Single harmonic tones, 8 harmonics, correction 100 %%, smoothing 0\n");
    std::printf("   worst error of any harmonic up to 10 kHz, over detunes -45..+45 cents (goal <= 2 cents)\n");
    std::printf("%8s %10s %12s %12s %8s\n", "note", "target Hz", "worst cents", "at detune", "harm.");
    double worst = 0.0;
    // Fourteen notes, each analysed at six detunes with a fresh engine run.
    for (int midi = 36; midi <= 101; midi += 5) // C2 .. F7
    {
        const double target = noteHz(midi);
        double noteWorst = 0.0, atDetune = 0.0;
        int atHarmonic = 0;
        for (double detune : { -45.0, -20.0, -5.0, 5.0, 20.0, 45.0 })
        {
            const double f = target * std::pow(2.0, detune / 1200.0);
            spectrum.analyse(correct(synthesise(harmonics(f, 8))));
            // Harmonics above 10 kHz are skipped, e.g. F7 at ≈ 2793.8 Hz checks only h = 1 to 3.
            for (int h = 1; h <= 8 && h * target <= 10000.0; ++h)
            {
                // Each peak is searched ±60 cents around the target harmonic, so an input left
                // uncorrected still shows its full detune as the error.
                const double err = cents(spectrum.peak(h * target), h * target);
                // The error keeps its sign, and the worst one per note is the largest in
                // magnitude.
                if (std::fabs(err) > std::fabs(noteWorst))
                {
                    noteWorst = err;
                    atDetune = detune;
                    atHarmonic = h;
                }
            }
        }
        worst = std::max(worst, std::fabs(noteWorst));
        std::printf("%8d %10.2f %+12.2f %+11.0fc %8d\n", midi, target, noteWorst, atDetune, atHarmonic);
    }
    std::printf("   worst harmonic error: %.2f cents (goal <= 2)\n\n", worst);
}

void triads(Spectrum& spectrum)
{
    std::printf("2. Close-position major triads of harmonic tones (6 harmonics), correction 100 %%, smoothing 0\n");
    std::printf("   fundamental errors in cents (goal <= 5 where resolved, never beyond the input detune);\n");
    std::printf("   energy at neither input nor target partials in dB below the notes (goal <= -20 from C4)\n");
    std::printf("%6s %8s %8s %24s %24s %10s %9s\n", "root", "min gap", "resolved", "input detune", "output error",
                "spurious", "worse?");
    const double detuneSets[2][3] = { { 20.0, -30.0, 10.0 }, { -15.0, 25.0, -35.0 } };
    double worstResolved = 0.0, worstSpuriousMid = -300.0, worstSpuriousLow = -300.0;
    int worse = 0;
    // Thirteen roots times two detune sets gives 26 chords, with notes at 0, 4 and 7 semitones
    // above the root.
    for (int root = 48; root <= 84; root += 3) // C3 .. C6
    {
        for (const auto& detunes : detuneSets)
        {
            std::vector<Partial> partials;
            std::vector<double> lines;
            double targets[3];
            for (int n = 0; n < 3; ++n)
            {
                targets[n] = noteHz(root + (n == 0 ? 0 : n == 1 ? 4 : 7));
                const double f = targets[n] * std::pow(2.0, detunes[n] / 1200.0);
                for (const Partial& p : harmonics(f, 6))
                {
                    partials.push_back(p);
                    lines.push_back(p.frequency);
                    // Each input partial and its corrected counterpart (h times the target) are
                    // both listed, so neither counts as spurious energy.
                    lines.push_back(p.frequency / f * targets[n]);
                }
            }
            // The gap between neighbouring detuned fundamentals, in engine bins: e.g. root 48 with
            // the first set gives 132.33 Hz and 161.98 Hz, a gap of ≈ 2.75 bins, so that chord is
            // not resolved.
            double gap = 1e9;
            for (int n = 0; n < 2; ++n)
                gap = std::min(gap, (targets[n + 1] * std::pow(2.0, detunes[n + 1] / 1200.0)
                                     - targets[n] * std::pow(2.0, detunes[n] / 1200.0))
                                        / kEngineBinHz);
            const bool resolved = gap >= 4.5;
            spectrum.analyse(correct(synthesise(partials)));
            double errors[3];
            bool anyWorse = false;
            for (int n = 0; n < 3; ++n)
            {
                errors[n] = cents(spectrum.peak(targets[n]), targets[n]);
                // The 0.5-cent allowance lets a note whose error merely matches its input detune
                // pass.
                if (std::fabs(errors[n]) > std::fabs(detunes[n]) + 0.5)
                    anyWorse = true;
                if (resolved)
                    worstResolved = std::max(worstResolved, std::fabs(errors[n]));
            }
            double notes = 0.0;
            // The reference is the energy near all 18 target partials, against which the leftover
            // energy is measured.
            for (int n = 0; n < 3; ++n)
                for (int h = 1; h <= 6; ++h)
                    notes += spectrum.energyNear(h * targets[n]);
            const double spurious = db(spectrum.energyAwayFrom(lines) / notes);
            // Results are split at root 60 (C4) because the -20 dB goal applies only from there
            // upward.
            if (root >= 60)
                worstSpuriousMid = std::max(worstSpuriousMid, spurious);
            else
                worstSpuriousLow = std::max(worstSpuriousLow, spurious);
            worse += anyWorse ? 1 : 0;
            std::printf("%6d %8.2f %8s   %+6.0f %+6.0f %+6.0f     %+7.2f %+7.2f %+7.2f %10.1f %9s\n", root, gap,
                        resolved ? "yes" : "no", detunes[0], detunes[1], detunes[2], errors[0], errors[1], errors[2],
                        spurious, anyWorse ? "WORSE" : "");
        }
    }
    std::printf("   worst error of a resolved chord: %.2f cents (goal <= 5)\n", worstResolved);
    std::printf("   chords with a note moved further from its target than it came in: %d (goal 0)\n", worse);
    std::printf("   worst spurious energy from C4: %.1f dB (goal <= -20); below C4: %.1f dB\n\n", worstSpuriousMid,
                worstSpuriousLow);
}

void octaveShifts(Spectrum& spectrum)
{
    std::printf("3. Sustained C4/E4/G4 chord (8 harmonics each), every class shifted\n");
    std::printf("   level left at input partials that are no target partial, dB below the loudest (goal <= -40)\n");
    const double roots[3] = { noteHz(60), noteHz(64), noteHz(67) };
    // Each of ±12 semitones is a separate run on the same nine-harmonic...
    for (float offset : { 12.0f, -12.0f })
    {
        const double ratio = std::pow(2.0, offset / 12.0);
        std::vector<Partial> partials;
        for (double f : roots)
            for (const Partial& p : harmonics(f, 8))
                partials.push_back(p);
        spectrum.analyse(correct(synthesise(partials), offset));
        double loudest = 0.0;
        // The loudest partial is taken among the shifted partials, as the level all leftovers are
        // compared with.
        for (const Partial& p : partials)
            loudest = std::max(loudest, spectrum.energyNear(p.frequency * ratio));
        // If every input partial coincides with a target, the result stays at -300 dB with 0 Hz
        // reported.
        double worst = -300.0, worstHz = 0.0;
        for (const Partial& p : partials)
        {
            bool isTarget = false;
            for (const Partial& q : partials)
                isTarget = isTarget || std::fabs(q.frequency * ratio - p.frequency) < 16.0;
            if (isTarget)
                continue;
            const double level = db(spectrum.energyNear(p.frequency) / loudest);
            if (level > worst)
            {
                worst = level;
                worstHz = p.frequency;
            }
        }
        std::printf("   %+3.0f semitones: worst input partial left %.1f dB at %.1f Hz (goal <= -40)\n", offset, worst,
                    worstHz);
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
    {
        kRate = std::atof(argv[1]);
        // The negated range check also rejects a NaN rate, and the exit code 2 marks a rejected
        // rate.
        if (!(kRate >= Melvane::kMinSampleRate && kRate <= 192000.0))
            return 2;
        // Scaling the lengths with the rate keeps the analysed time similar, e.g. 96 kHz gives
        // kSpan 65536 (≈ 0.68 s) and kBinHz ≈ 0.366 Hz.
        const int scale = kRate < 64000.0 ? 1 : kRate < 128000.0 ? 2 : 4;
        kFrames *= scale;
        kSpan *= scale;
        kPadded *= scale;
        kBinHz = kRate / kPadded;
        kEngineBinHz = kRate / Melvane::frameSizeFor(static_cast<float>(kRate));
    }
    std::printf("Sample rate %.0f Hz\n\n", kRate);
    // Built only after the globals are final, because its buffers, plan and window are sized from
    // them.
    Spectrum spectrum;
    singleTones(spectrum);
    triads(spectrum);
    octaveShifts(spectrum);
    return 0;
}
