// Runs WAV files through the melvane-engine tool.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

namespace
{
constexpr double kPi = 3.14159265358979323846;

Audio harmonicTone (double rate, double hz, int frames, int channels)
{
    Audio a;
    a.sampleRate = rate;
    a.channels.assign ((size_t) channels, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const float v = (float) (0.3 * std::sin (2 * kPi * hz * t) + 0.15 * std::sin (4 * kPi * hz * t)
                                 + 0.08 * std::sin (6 * kPi * hz * t));
        for (auto& ch : a.channels)
            ch[(size_t) i] = v;
    }
    return a;
}

// Frequency near guess of the strongest sinusoid in x[from, from + n): a
// fine magnitude search, then the phase advance over a quarter span.
double measureFrequency (const std::vector<float>& x, int from, int n, double rate, double guess)
{
    auto dft = [&] (int start, double f) {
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
    for (double f = guess * 0.95; f <= guess * 1.05; f += guess * 0.0005)
    {
        const auto [re, im] = dft (from, f);
        if (re * re + im * im > bestMag)
        {
            bestMag = re * re + im * im;
            best = f;
        }
    }
    const int lag = n / 4;
    const auto [r0, i0] = dft (from, best);
    const auto [r1, i1] = dft (from + lag, best);
    double d = std::atan2 (i1, r1) - std::atan2 (i0, r0);
    d = std::remainder (d, 2 * kPi);
    return best + d * rate / (2 * kPi * lag);
}
} // namespace

TEST (EngineTool, ShiftsATaggedPitchClassAndLinesUpWithTrimming)
{
    TempFolder tmp;
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const Audio in = harmonicTone (44100.0, 440.0, 3 * 44100 + 123, channels);
        ASSERT_TRUE (writeWav (tmp.file ("in.wav"), in));
        const auto result = runTool ({ engineToolPath(), tmp.file ("in.wav").getFullPathName(),
                                       tmp.file ("out.wav").getFullPathName(), "--offset=9:1", "--block-size=512",
                                       "--trim-latency" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const Audio out = readWav (tmp.file ("out.wav"));
        ASSERT_EQ ((int) out.channels.size(), channels);
        EXPECT_EQ (out.sampleRate, 44100.0);
        EXPECT_EQ (out.frames(), in.frames());
        const double f = measureFrequency (out.channels[0], 44100, 32768, 44100.0, 466.16);
        EXPECT_NEAR (1200.0 * std::log2 (f / 466.1638), 0.0, 3.0) << f;
        if (channels == 2)
            EXPECT_EQ (out.channels[0], out.channels[1]);
    }
}

TEST (EngineTool, IdentityWithoutTrimmingIsDelayedByTheLatency)
{
    TempFolder tmp;
    const Audio in = harmonicTone (48000.0, 300.0, 48000, 1);
    ASSERT_TRUE (writeWav (tmp.file ("in.wav"), in));
    const auto result = runTool ({ engineToolPath(), tmp.file ("in.wav").getFullPathName(),
                                   tmp.file ("out.wav").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const Audio out = readWav (tmp.file ("out.wav"));
    const int latency = 7168;
    ASSERT_EQ (out.frames(), in.frames() + latency);
    double err = 0, ref = 0;
    for (int i = 10000; i < 40000; ++i)
    {
        const double d = out.channels[0][(size_t) (i + latency)] - in.channels[0][(size_t) i];
        err += d * d;
        ref += (double) in.channels[0][(size_t) i] * in.channels[0][(size_t) i];
    }
    EXPECT_LT (10 * std::log10 (err / ref), -60.0);
}

TEST (EngineTool, RefusesBadArgumentsWithDistinctCodes)
{
    TempFolder tmp;
    ASSERT_TRUE (writeWav (tmp.file ("in.wav"), harmonicTone (44100.0, 440.0, 4096, 1)));
    const juce::String in = tmp.file ("in.wav").getFullPathName();
    const juce::String out = tmp.file ("out.wav").getFullPathName();
    struct Case
    {
        juce::StringArray args;
        int code;
    };
    const Case cases[] = {
        { { in }, 1 },
        { { in, out, "--offset=12:1" }, 1 },
        { { in, out, "--offset=3" }, 1 },
        { { in, out, "--inactive=x" }, 1 },
        { { in, out, "--sensitivity=0.6" }, 1 },
        { { in, out, "--correction=nan" }, 1 },
        { { in, out, "--bogus" }, 1 },
        { { tmp.file ("missing.wav").getFullPathName(), out }, 2 },
        { { in, out, "--correction=2" }, 3 },
        { { in, out, "--smoothing=301" }, 3 },
        { { in, out, "--block-size=100000" }, 3 },
        { { in, out, "--offset=0:100" }, 3 },
    };
    for (const auto& c : cases)
    {
        juce::StringArray command { engineToolPath() };
        command.addArray (c.args);
        const auto result = runTool (command);
        EXPECT_EQ (result.exitCode, c.code) << command.joinIntoString (" ") << "\n" << result.output;
    }
    const Audio low = harmonicTone (8000.0, 440.0, 4096, 1);
    ASSERT_TRUE (writeWav (tmp.file ("low.wav"), low));
    EXPECT_EQ (runTool ({ engineToolPath(), tmp.file ("low.wav").getFullPathName(), out }).exitCode, 3);
}
