// Test signals and a precise frequency measurement shared by the tests that
// check rendered pitch.
#pragma once

#include "support/HostRunner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace testsupport
{
constexpr double kPi = 3.14159265358979323846;

// A tone of three harmonics (0.3, 0.15, 0.08), or a plain sine of 0.4.
inline Audio makeTone (double rate, double hz, int frames, int channels, bool harmonics = true)
{
    Audio a;
    a.sampleRate = rate;
    a.channels.assign ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const float v = harmonics ? (float) (0.3 * std::sin (2 * kPi * hz * t) + 0.15 * std::sin (4 * kPi * hz * t)
                                             + 0.08 * std::sin (6 * kPi * hz * t))
                                  : (float) (0.4 * std::sin (2 * kPi * hz * t));
        for (auto& ch : a.channels)
            ch[(size_t) i] = v;
    }
    return a;
}

// Frequency of the strongest sinusoid in x[from, from + n) within
// guess × (1 ± span): a fine magnitude search in steps of guess × step, then
// the phase advance over a quarter of the window. The phase is read a
// quarter window later as well, so the stretch read is n + n / 4 samples;
// one that would run past the end of x is moved back to end there (NaN when
// x is shorter than that).
inline double measureFrequency (const std::vector<float>& x, int from, int n, double rate, double guess,
                                double span = 0.05, double step = 0.0005)
{
    const int lag = n / 4;
    from = std::min (from, (int) x.size() - n - lag);
    if (n <= 1 || from < 0)
        return std::numeric_limits<double>::quiet_NaN();
    auto dft = [&] (int start, double f)
    {
        double re = 0, im = 0;
        for (int i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2 * kPi * i / (n - 1));
            const double a = -2 * kPi * f * (start + i) / rate;
            re += w * x[(size_t) (start + i)] * std::cos (a);
            im += w * x[(size_t) (start + i)] * std::sin (a);
        }
        return std::make_pair (re, im);
    };
    double best = guess, bestMag = -1;
    for (double f = guess * (1.0 - span); f <= guess * (1.0 + span); f += guess * step)
    {
        const auto [re, im] = dft (from, f);
        if (re * re + im * im > bestMag)
        {
            bestMag = re * re + im * im;
            best = f;
        }
    }
    const auto [r0, i0] = dft (from, best);
    const auto [r1, i1] = dft (from + lag, best);
    const double d = std::remainder (std::atan2 (i1, r1) - std::atan2 (i0, r0), 2 * kPi);
    return best + d * rate / (2 * kPi * lag);
}

inline double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }
} // namespace testsupport
