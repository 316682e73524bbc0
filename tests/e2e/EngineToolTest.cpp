// Runs WAV files through the melvane-engine tool.
#include "support/HostRunner.h"
#include "support/ToneMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;


TEST (EngineTool, ShiftsATaggedPitchClassAndLinesUpWithTrimming)
{
    TempFolder tmp;
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const Audio in = makeTone (44100.0, 440.0, 3 * 44100 + 123, channels);
        ASSERT_TRUE (writeWav (tmp.file ("in.wav"), in));
        // With --trim-latency the output must keep the input's exact length; 3 * 44100 + 123
        // frames is not a multiple of the 512 block size, so the last block is only partly filled.
        const auto result = runTool ({ engineToolPath(), tmp.file ("in.wav").getFullPathName(),
                                       tmp.file ("out.wav").getFullPathName(), "--offset=9:1", "--block-size=512",
                                       "--trim-latency" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const Audio out = readWav (tmp.file ("out.wav"));
        ASSERT_EQ ((int) out.channels.size(), channels);
        EXPECT_EQ (out.sampleRate, 44100.0);
        EXPECT_EQ (out.frames(), in.frames());
        const double f = measureFrequency (out.channels[0], 44100, 32768, 44100.0, 466.16);
        // The measured frequency is turned into cents against 466.1638 Hz, one semitone above the
        // 440 Hz input; for example f = 467 gives about 3.1 cents and fails the 3-cent tolerance.
        EXPECT_NEAR (1200.0 * std::log2 (f / 466.1638), 0.0, 3.0) << f;
        // In the stereo run the two output channels must match sample for sample.
        if (channels == 2)
            EXPECT_EQ (out.channels[0], out.channels[1]);
    }
}

TEST (EngineTool, IdentityWithoutTrimmingIsDelayedByTheLatency)
{
    TempFolder tmp;
    const Audio in = makeTone (48000.0, 300.0, 48000, 1);
    ASSERT_TRUE (writeWav (tmp.file ("in.wav"), in));
    const auto result = runTool ({ engineToolPath(), tmp.file ("in.wav").getFullPathName(),
                                   tmp.file ("out.wav").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const Audio out = readWav (tmp.file ("out.wav"));
    // Without --trim-latency the tool is expected to prepend exactly this many frames, so output
    // sample i + 7168 should reproduce input sample i.
    const int latency = 7168;
    ASSERT_EQ (out.frames(), in.frames() + latency);
    double err = 0, ref = 0;
    // Frames 10000 to 40000 of the 48000 are compared, leaving out the start and end of the tone.
    for (int i = 10000; i < 40000; ++i)
    {
        const double d = out.channels[0][(size_t) (i + latency)] - in.channels[0][(size_t) i];
        err += d * d;
        ref += (double) in.channels[0][(size_t) i] * in.channels[0][(size_t) i];
    }
    // Below -60 dB, the error energy is under one millionth of the input energy.
    EXPECT_LT (10 * std::log10 (err / ref), -60.0);
}

TEST (EngineTool, RefusesBadArgumentsWithDistinctCodes)
{
    TempFolder tmp;
    ASSERT_TRUE (writeWav (tmp.file ("in.wav"), makeTone (44100.0, 440.0, 4096, 1)));
    const juce::String in = tmp.file ("in.wav").getFullPathName();
    const juce::String out = tmp.file ("out.wav").getFullPathName();
    struct Case
    {
        juce::StringArray args;
        int code;
    };
    // Malformed, out-of-set or unknown options must give 1, an input file that does not exist
    // gives 2, and well-formed options with values the tool refuses give 3.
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
    const Audio low = makeTone (8000.0, 440.0, 4096, 1);
    ASSERT_TRUE (writeWav (tmp.file ("low.wav"), low));
    // Arguments that are otherwise valid must still give code 3 when the input is sampled at 8000
    // Hz.
    EXPECT_EQ (runTool ({ engineToolPath(), tmp.file ("low.wav").getFullPathName(), out }).exitCode, 3);
}
