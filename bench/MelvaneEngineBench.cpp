// CPU cost of the pitch-correction engine against Rubber Band's real-time
// pitch shifter on the same material and shift, and the worst single call
// against its real-time budget.
//
//   build/bench/MelvaneEngineBench [seconds per signal, default 30]
//
// Material: stereo 44.1 kHz, a sung-like harmonic tone with vibrato and a
// piano-like chord, each shifted up one semitone (engine: every class +1,
// correction 100 %).
#include "engines/pitch/Melvane.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// The real-time budget in main follows from these two values: one 1024-frame call at 44100 Hz has
// 1024 / 44100 ≈ 23.22 ms of audio to keep up with.
constexpr int kRate = 44100;
constexpr int kBlock = 1024;

using Stereo = std::vector<std::vector<float>>;

// Reads CPU time consumed by the calling thread only, so time spent blocked or sleeping is not
// counted, unlike the wall-clock steady_clock used for single calls.
double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The note steps every 1.5 s through five pitches two semitones apart from 220 Hz and then
// repeats, e.g. at t = 4 s the step is 2 and the note is 220 · 2^(4/12) ≈ 277.2 Hz.
Stereo sungTone(int frames)
{
    Stereo s(2, std::vector<float>(static_cast<size_t>(frames)));
    double phase = 0.0;
    uint32_t rng = 12345;
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const double note = 220.0 * std::pow(2.0, (static_cast<int>(t / 1.5) % 5) * 2.0 / 12.0);
        // Vibrato swings the pitch by ±0.3 semitone at 5.5 Hz around the current note.
        const double f0 = note * std::pow(2.0, 0.3 / 12.0 * std::sin(2 * kPi * 5.5 * t));
        // Phase is accumulated sample by sample, so changes in f0 never make the waveform jump.
        phase += 2 * kPi * f0 / kRate;
        double v = 0.0;
        for (int h = 1; h <= 20; ++h)
        {
            const double fh = f0 * h;
            // Two Gaussian bumps near 700 Hz and 2500 Hz lift the harmonics that fall near them,
            // on top of the 1/h rolloff.
            const double formant = std::exp(-std::pow((fh - 700.0) / 400.0, 2)) + 0.5 * std::exp(-std::pow((fh - 2500.0) / 600.0, 2));
            v += (0.6 / h + formant * 0.3) * std::sin(h * phase);
        }
        rng = rng * 1664525u + 1013904223u;
        // The top 24 bits of the generator state scaled to [0, 1), centred and scaled give noise
        // within ±0.005, added to the left channel and subtracted from the right.
        const double noise = (static_cast<double>(rng >> 8) / 16777216.0 - 0.5) * 0.01;
        s[0][i] = static_cast<float>(0.15 * v + noise);
        s[1][i] = static_cast<float>(0.14 * v - noise);
    }
    return s;
}

// Four notes of 12 partials each, restruck every 2 s, with higher partials decaying faster and the
// notes panned apart.
Stereo pianoChord(int frames)
{
    Stereo s(2, std::vector<float>(static_cast<size_t>(frames)));
    const double notes[] = { 261.63, 329.63, 392.00, 523.25 };
    for (int i = 0; i < frames; ++i)
    {
        const double t = std::fmod(static_cast<double>(i) / kRate, 2.0); // struck every 2 s
        double l = 0.0, r = 0.0;
        int n = 0;
        for (double f : notes)
        {
            for (int h = 1; h <= 12; ++h)
            {
                // The square-root factor spreads the partials upward, e.g. h = 12 lies
                // sqrt(1.0576) ≈ 1.028 times above 12 f.
                const double fh = f * h * std::sqrt(1.0 + 0.0004 * h * h);
                const double a = std::exp(-t * (1.0 + 0.6 * h)) / h;
                const double v = a * std::sin(2 * kPi * fh * t);
                // Note n = 0 gets gains 0.6 left and 0.9 right, and note 3 gets 0.9 left and 0.6
                // right.
                l += v * (0.6 + 0.1 * n);
                r += v * (0.9 - 0.1 * n);
            }
            ++n;
        }
        s[0][i] = static_cast<float>(0.12 * l);
        s[1][i] = static_cast<float>(0.12 * r);
    }
    return s;
}

struct Figures
{
    double cpu = 0.0;       // seconds of CPU for the whole signal
    double worstCall = 0.0; // seconds, wall clock, of the slowest call
};

// Feeds whole 1024-frame blocks only, so any trailing frames short of a block are never processed,
// and the output is discarded.
Figures runEngine(const Stereo& in)
{
    MelvaneIf* engine = nullptr;
    // Setup is done before the CPU clock starts, so creating the engine is not counted.
    if (MelvaneIf::createInstance(&engine, kBlock, static_cast<float>(kRate), 2) != 0)
        std::abort();
    engine->setCorrectionAmount(1.0f);
    // Offsetting all 12 pitch classes by +1 gives a uniform one-semitone shift, matching the
    // Rubber Band pitch scale.
    for (int p = 0; p < 12; ++p)
        engine->setPitchClassOffset(p, 1.0f);
    std::vector<float> o0(kBlock), o1(kBlock);
    float* out[2] = { o0.data(), o1.data() };
    const int frames = static_cast<int>(in[0].size());
    Figures f;
    const double start = cpuSeconds();
    for (int pos = 0; pos + kBlock <= frames; pos += kBlock)
    {
        const float* inp[2] = { in[0].data() + pos, in[1].data() + pos };
        const auto t0 = std::chrono::steady_clock::now();
        engine->process(inp, kBlock, out);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        f.worstCall = std::max(f.worstCall, dt);
    }
    f.cpu = cpuSeconds() - start;
    MelvaneIf::destroyInstance(&engine);
    return f;
}

// Rubber Band runs with time ratio 1.0 and pitch scale 2^(1/12) ≈ 1.0595, fed the same blocks as
// the engine.
Figures runRubberBand(const Stereo& in, RubberBand::RubberBandStretcher::Options engineOption)
{
    using RB = RubberBand::RubberBandStretcher;
    RB rb(kRate, 2, RB::OptionProcessRealTime | engineOption, 1.0, std::pow(2.0, 1.0 / 12.0));
    // The output buffers are four blocks long so that each retrieve can take up to 4096 frames.
    std::vector<float> o0(kBlock * 4), o1(kBlock * 4);
    float* out[2] = { o0.data(), o1.data() };
    const int frames = static_cast<int>(in[0].size());
    Figures f;
    const double start = cpuSeconds();
    for (int pos = 0; pos + kBlock <= frames; pos += kBlock)
    {
        const float* inp[2] = { in[0].data() + pos, in[1].data() + pos };
        const auto t0 = std::chrono::steady_clock::now();
        rb.process(inp, kBlock, false);
        int avail = 0;
        // Draining everything available after each block keeps Rubber Band's output from piling up
        // and puts the retrieve cost inside the timed call.
        while ((avail = rb.available()) > 0)
            rb.retrieve(out, static_cast<size_t>(std::min(avail, kBlock * 4)));
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        f.worstCall = std::max(f.worstCall, dt);
    }
    f.cpu = cpuSeconds() - start;
    return f;
}
} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument reads as 0 and is raised to 1 second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int frames = seconds * kRate;
    const double budget = static_cast<double>(kBlock) / kRate;
    struct Material
    {
        const char* name;
        Stereo signal;
    };
    // Both signals are generated before any timing, so synthesis cost is excluded.
    Material materials[] = { { "sung tone with vibrato", sungTone(frames) }, { "piano-like chord", pianoChord(frames) } };

    std::printf("Stereo 44.1 kHz, %d s per signal, %d-frame calls, shift +1 semitone\n", seconds, kBlock);
    std::printf("%-24s %14s %14s %14s %10s %10s\n", "signal", "engine ms/s", "RB finer ms/s", "RB faster ms/s",
                "vs finer", "vs faster");
    Figures worst;
    for (Material& m : materials)
    {
        const Figures e = runEngine(m.signal);
        const Figures finer = runRubberBand(m.signal, RubberBand::RubberBandStretcher::OptionEngineFiner);
        const Figures faster = runRubberBand(m.signal, RubberBand::RubberBandStretcher::OptionEngineFaster);
        // ms/s is CPU milliseconds per second of audio, e.g. 0.6 s of CPU over 30 s gives 20 ms/s,
        // and a ratio below 1x means the engine used less CPU.
        std::printf("%-24s %14.2f %14.2f %14.2f %9.2fx %9.2fx\n", m.name, 1000.0 * e.cpu / seconds,
                    1000.0 * finer.cpu / seconds, 1000.0 * faster.cpu / seconds, e.cpu / finer.cpu, e.cpu / faster.cpu);
        // Only the engine's slowest call is tracked, across both materials.
        worst.worstCall = std::max(worst.worstCall, e.worstCall);
    }
    std::printf("goal: engine at most 1.0x the finer engine (stretch: at most the faster engine)\n");
    // For example, a 5.8 ms worst call is about 25 % of the 23.22 ms budget.
    std::printf("worst single %d-frame call: %.3f ms = %.1f %% of its %.2f ms budget (goal <= 25 %%)\n", kBlock,
                1000.0 * worst.worstCall, 100.0 * worst.worstCall / budget, 1000.0 * budget);
    return 0;
}
