// Pitch accuracy of the engine at correction 100 %, smoothing 0: a detuned
// harmonic tone, and a triad whose notes are detuned differently. Prints the
// steady-state error of each corrected fundamental in cents.
//
//   build/bench/MelvanePitchAccuracyBench
#include "engines/pitch/Melvane.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

std::vector<float> harmonicTones(const std::vector<double>& fundamentals, int frames)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        double v = 0.0;
        int n = 0;
        for (double f : fundamentals)
        {
            for (int h = 1; h <= 8; ++h)
                v += 0.25 / h * std::sin(2 * kPi * f * h * i / kRate + 0.9 * n + 0.3 * h);
            ++n;
        }
        x[i] = static_cast<float>(v / fundamentals.size());
    }
    return x;
}

std::vector<float> correct(const std::vector<float>& in)
{
    MelvaneIf* engine = nullptr;
    if (MelvaneIf::createInstance(&engine, 1024, static_cast<float>(kRate), 1) != 0)
        std::abort();
    engine->setCorrectionAmount(1.0f);
    engine->setSmoothing(0.0f);
    std::vector<float> out;
    std::vector<float> buf(1024);
    float* o[1] = { buf.data() };
    for (size_t pos = 0; pos + 1024 <= in.size(); pos += 1024)
    {
        const float* i[1] = { in.data() + pos };
        const int n = engine->process(i, 1024, o);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    MelvaneIf::destroyInstance(&engine);
    return out;
}

// Frequency near guess: fine magnitude search, then the phase advance.
double measure(const std::vector<float>& x, int from, int n, double guess)
{
    auto dft = [&](int start, double f) {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos(2 * kPi * i / (n - 1));
            const double a = -2 * kPi * f * (start + i) / kRate;
            re += w * x[start + i] * std::cos(a);
            im += w * x[start + i] * std::sin(a);
        }
        return std::make_pair(re, im);
    };
    double best = guess, bestMag = -1;
    for (double f = guess * 0.98; f <= guess * 1.02; f += guess * 0.0002)
    {
        const auto [re, im] = dft(from, f);
        if (re * re + im * im > bestMag)
        {
            bestMag = re * re + im * im;
            best = f;
        }
    }
    const int lag = n / 4;
    const auto [r0, i0] = dft(from, best);
    const auto [r1, i1] = dft(from + lag, best);
    const double d = std::remainder(std::atan2(i1, r1) - std::atan2(i0, r0), 2 * kPi);
    return best + d * kRate / (2 * kPi * lag);
}

double cents(double f, double ref)
{
    return 1200.0 * std::log2(f / ref);
}
} // namespace

int main()
{
    const int frames = 4 * static_cast<int>(kRate);
    const int from = 2 * static_cast<int>(kRate); // steady part, well past latency and settling
    const int span = 32768;

    std::printf("Single harmonic tone on A4 (target 440 Hz), correction 100 %%, smoothing 0 (goal <= 2 cents)\n");
    std::printf("%10s %12s %12s\n", "detune", "output Hz", "error cents");
    double worstSingle = 0.0;
    for (double detune : { 10.0, 20.0, 30.0, 45.0, -10.0, -20.0, -30.0, -45.0 })
    {
        const double f = 440.0 * std::pow(2.0, detune / 1200.0);
        const std::vector<float> out = correct(harmonicTones({ f }, frames));
        const double got = measure(out, from, span, 440.0);
        const double err = cents(got, 440.0);
        worstSingle = std::max(worstSingle, std::fabs(err));
        std::printf("%+9.0fc %12.3f %+12.3f\n", detune, got, err);
    }
    std::printf("worst single-tone error: %.3f cents\n\n", worstSingle);

    std::printf("Triad C4 / E4 / G4 detuned +15 / -25 / +35 cents (goal <= 5 cents each)\n");
    const double targets[] = { 261.6256, 329.6276, 391.9954 };
    const double detunes[] = { 15.0, -25.0, 35.0 };
    std::vector<double> inputs;
    for (int i = 0; i < 3; ++i)
        inputs.push_back(targets[i] * std::pow(2.0, detunes[i] / 1200.0));
    const std::vector<float> out = correct(harmonicTones(inputs, frames));
    double worstTriad = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        const double got = measure(out, from, span, targets[i]);
        const double err = cents(got, targets[i]);
        worstTriad = std::max(worstTriad, std::fabs(err));
        std::printf("%10.3f Hz -> %10.3f Hz, error %+8.3f cents\n", inputs[i], got, err);
    }
    std::printf("worst triad error: %.3f cents\n", worstTriad);
    return 0;
}
