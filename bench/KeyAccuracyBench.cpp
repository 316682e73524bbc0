// Key accuracy of the key detector on synthetic material in all 24 keys,
// against the reference key detector of libqm-dsp on the same material.
//
// Material: chord progressions (two per mode) in every key, rendered with
// several timbres at a concert pitch within ±40 cents of 440 Hz, 10 s each at
// 44.1 kHz, fed in 1024-frame blocks as the plug-in does. Scores: exact
// accuracy and the weighted score (1 same key, 0.5 a fifth away in the same
// mode, 0.3 relative, 0.2 parallel). Also prints each detector's CPU time per
// second of audio.
//
// Usage: KeyAccuracyBench [seconds per item] (default 10)

#include "engines/keydetect/ClavorIf.h"

#include <dsp/keydetection/GetKeyMode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

struct Item
{
    int tonic;  // 0 … 11, C = 0
    int mode;   // 0 major, 1 minor
    int timbre;
    int progression;
    double a4;
};

// Chords as semitone offsets from the tonic (root position, with a bass).
const std::vector<std::vector<int>> kMajorProgressions[2] = {
    // I IV V I | I ii V I
    { { -12, 0, 4, 7 }, { -7, 5, 9, 12 }, { -5, 7, 11, 14 }, { -12, 0, 4, 7 },
      { -12, 0, 4, 7 }, { -10, 2, 5, 9 }, { -5, 7, 11, 14 }, { -12, 0, 4, 7 } },
    // I vi IV V | I vi ii V7 I
    { { -12, 0, 4, 7 }, { -15, 9, 12, 16 }, { -7, 5, 9, 12 }, { -5, 7, 11, 14 },
      { -12, 0, 4, 7 }, { -10, 2, 5, 9 }, { -5, 7, 11, 17 }, { -12, 0, 4, 7 } },
};
const std::vector<std::vector<int>> kMinorProgressions[2] = {
    // i iv V i | i iv V i (harmonic minor dominant)
    { { -12, 0, 3, 7 }, { -7, 5, 8, 12 }, { -5, 7, 11, 14 }, { -12, 0, 3, 7 },
      { -12, 0, 3, 7 }, { -7, 5, 8, 12 }, { -5, 7, 11, 14 }, { -12, 0, 3, 7 } },
    // i VI iv V | i iv V7 i
    { { -12, 0, 3, 7 }, { -16, 8, 12, 15 }, { -7, 5, 8, 12 }, { -5, 7, 11, 14 },
      { -12, 0, 3, 7 }, { -7, 5, 8, 12 }, { -5, 7, 11, 17 }, { -12, 0, 3, 7 } },
};

float partialAmplitude (int timbre, int h)
{
    switch (timbre)
    {
        case 0: return 1.0f / static_cast<float> (h);                 // bright
        case 1: return 1.0f / static_cast<float> (h * h);             // mellow
        default: return (h % 2 == 1) ? 1.0f / static_cast<float> (h) : 0.1f / static_cast<float> (h); // hollow
    }
}

std::vector<float> render (const Item& item, double seconds)
{
    const auto& chords = item.mode == 0 ? kMajorProgressions[item.progression] : kMinorProgressions[item.progression];
    const auto total = static_cast<size_t> (seconds * kRate);
    const size_t perChord = static_cast<size_t> (1.25 * kRate);
    std::vector<float> out (total, 0.0f);
    const int base = 60 + (item.tonic > 6 ? item.tonic - 12 : item.tonic); // tonic near middle C
    for (size_t start = 0, c = 0; start < total; start += perChord, ++c)
    {
        const auto& chord = chords[c % chords.size()];
        const size_t n = std::min (perChord, total - start);
        for (int offset : chord)
        {
            const double f0 = item.a4 * std::pow (2.0, (base + offset - 69) / 12.0);
            for (int h = 1; h <= 10; ++h)
            {
                const double f = f0 * h;
                if (f > 0.45 * kRate)
                    break;
                const double amp = 0.04 * partialAmplitude (item.timbre, h);
                const double w = 2.0 * kPi * f / kRate;
                for (size_t i = 0; i < n; ++i)
                {
                    // Plucked for timbre 1, sustained otherwise.
                    const double t = static_cast<double> (i) / kRate;
                    double env = std::min (1.0, std::min (static_cast<double> (i), static_cast<double> (n - i)) / 441.0);
                    if (item.timbre == 1)
                        env *= std::exp (-2.0 * t);
                    out[start + i] += static_cast<float> (amp * env * std::sin (w * static_cast<double> (i)));
                }
            }
        }
    }
    return out;
}

double mirexScore (int tonic, int mode, int refTonic, int refMode)
{
    if (tonic < 0)
        return 0.0;
    if (tonic == refTonic && mode == refMode)
        return 1.0;
    if (mode == refMode && (tonic == (refTonic + 7) % 12 || tonic == (refTonic + 5) % 12))
        return 0.5;
    const int relative = refMode == 0 ? (refTonic + 9) % 12 : (refTonic + 3) % 12;
    if (mode != refMode && tonic == relative)
        return 0.3;
    if (mode != refMode && tonic == refTonic)
        return 0.2;
    return 0.0;
}

struct Tally
{
    int exact = 0;
    double weighted = 0.0;
    double seconds = 0.0; // CPU time
};

void detectOurs (const std::vector<float>& x, int& tonic, int& mode, double& cpu)
{
    const auto t0 = std::chrono::steady_clock::now();
    ClavorIf* detector = nullptr;
    ClavorIf::createInstance (detector, static_cast<float> (kRate), 1);
    tonic = -1;
    mode = -1;
    for (size_t pos = 0; pos < x.size(); pos += 1024)
    {
        const float* ch[1] = { x.data() + pos };
        detector->process (ch, static_cast<int> (std::min<size_t> (1024, x.size() - pos)));
    }
    const ClavorResultIf r = detector->getResult (1);
    if (r.hasKey())
    {
        tonic = r.getTopCandidate().getKey().getTonic();
        mode = r.getTopCandidate().getKey().getMode();
    }
    ClavorIf::destroyInstance (detector);
    cpu += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
}

void detectReference (const std::vector<float>& x, int& tonic, int& mode, double& cpu)
{
    const auto t0 = std::chrono::steady_clock::now();
    GetKeyMode reference (static_cast<int> (kRate), 440.0f, 10.0, 10.0);
    const size_t block = reference.getBlockSize();
    const size_t hop = reference.getHopSize();
    std::vector<double> frame (block);
    int key = 0;
    for (size_t pos = 0; pos + block <= x.size(); pos += hop)
    {
        for (size_t i = 0; i < block; ++i)
            frame[i] = x[pos + i];
        key = reference.process (frame.data());
    }
    cpu += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    // Keys 1 … 12 are major on C … B, 13 … 24 minor on C … B.
    if (key < 1 || key > 24)
    {
        tonic = mode = -1;
        return;
    }
    mode = key > 12 ? 1 : 0;
    tonic = (key - 1) % 12;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (2.0, std::atof (argv[1])) : 10.0;

    std::mt19937 rng (2024);
    std::uniform_real_distribution<double> cents (-40.0, 40.0);
    std::vector<Item> items;
    for (int mode = 0; mode < 2; ++mode)
        for (int tonic = 0; tonic < 12; ++tonic)
            for (int variant = 0; variant < 4; ++variant)
                items.push_back ({ tonic, mode, (variant + tonic) % 3, variant % 2, 440.0 * std::pow (2.0, cents (rng) / 1200.0) });

    Tally ours, reference;
    double audioSeconds = 0.0;
    for (const Item& item : items)
    {
        const std::vector<float> x = render (item, seconds);
        audioSeconds += seconds;

        int tonic = 0, mode = 0;
        detectOurs (x, tonic, mode, ours.seconds);
        ours.exact += (tonic == item.tonic && mode == item.mode);
        ours.weighted += mirexScore (tonic, mode, item.tonic, item.mode);

        detectReference (x, tonic, mode, reference.seconds);
        reference.exact += (tonic == item.tonic && mode == item.mode);
        reference.weighted += mirexScore (tonic, mode, item.tonic, item.mode);
    }

    const double n = static_cast<double> (items.size());
    std::printf ("Key accuracy on %zu synthetic items of %.0f s (24 keys, 3 timbres, 2 cadential progressions per mode, tuning within +/-40 cents)\n",
                 items.size(), seconds);
    std::printf ("%-22s %10s %10s %18s\n", "detector", "exact %", "weighted", "CPU s per audio s");
    std::printf ("%-22s %10.1f %10.3f %18.5f\n", "Melvane key detector", 100.0 * ours.exact / n, ours.weighted / n,
                 ours.seconds / audioSeconds);
    std::printf ("%-22s %10.1f %10.3f %18.5f\n", "libqm-dsp GetKeyMode", 100.0 * reference.exact / n,
                 reference.weighted / n, reference.seconds / audioSeconds);
    std::printf ("weighted score ratio (ours / reference): %.3f\n",
                 reference.weighted > 0.0 ? ours.weighted / reference.weighted : 0.0);
    return 0;
}
