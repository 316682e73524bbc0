// Runs sound files through the melvane-learn-key tool.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

namespace
{
// C-G-Am-F with a bass note, heard from Am, one chord every two seconds (a
// bar at 120 bpm), `seconds` long; stereo when asked.
Audio loopFromAm (double rate, double seconds, int channels)
{
    const int chords[4][4] = { { 45, 57, 60, 64 }, { 41, 57, 60, 65 }, { 48, 60, 64, 67 }, { 43, 59, 62, 67 } };
    Audio a;
    a.sampleRate = rate;
    const auto frames = (size_t) (seconds * rate);
    std::vector<float> x (frames, 0.0f);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = (double) i / rate;
        // The chord index is whole two-second steps modulo 4: at t = 5 s it is 2, and at t = 9 s
        // it wraps back to 0.
        const int* chord = chords[(size_t) (t / 2.0) % 4];
        for (int n = 0; n < 4; ++n)
            for (int h = 1; h <= 4; ++h)
                x[i] += (float) (0.04 / h * std::sin (2.0 * M_PI * 440.0 * std::pow (2.0, (chord[n] - 69) / 12.0) * h * t));
    }
    // Every channel gets the same samples.
    a.channels.assign ((size_t) channels, x);
    return a;
}
} // namespace

TEST (LearnKeyTool, LearnsTheKeyAndWithTheHostsBarsTellsItFromItsRelative)
{
    TempFolder tmp;
    // Twelve seconds holds six two-second chords, so the four-chord loop plays one and a half
    // times.
    ASSERT_TRUE (writeWav (tmp.file ("loop.wav"), loopFromAm (44100.0, 12.0, 2)));
    // A file shorter than learning takes is played again.
    ASSERT_TRUE (writeWav (tmp.file ("short.wav"), loopFromAm (48000.0, 8.0, 1)));
    struct Case
    {
        const char* file;
        juce::StringArray options;
        const char* key;
    };
    const Case cases[] = {
        { "loop.wav", { "--tempo=120" }, "key=A minor" },             // Am on the first bar
        { "loop.wav", { "--tempo=120", "--block-size=64" }, "key=A minor" },
        { "short.wav", { "--tempo=120", "--block-size=2048" }, "key=A minor" },
        { "loop.wav", {}, "key=C major" },                            // the same chords from the audio alone
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.file + c.options.joinIntoString (" "));
        juce::StringArray command { learnKeyToolPath(), tmp.file (c.file).getFullPathName() };
        command.addArray (c.options);
        const auto result = runTool (command);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const juce::String line = result.output.trim();
        // The output must be a single line that starts with the expected key, followed by "
        // ended=".
        EXPECT_TRUE (line.startsWith (juce::String (c.key) + " ended=")) << line;
        // getDoubleValue reads the leading number after "ended=" and ignores the text that follows
        // it, such as the unit.
        const double ended = line.fromFirstOccurrenceOf ("ended=", false, false).getDoubleValue();
        // The reported end must fall between 3.0 and 10.1 inclusive for every case, including the
        // eight-second file.
        EXPECT_GE (ended, 3.0) << line;
        EXPECT_LE (ended, 10.1) << line;
        EXPECT_TRUE (line.endsWith ("Hz")) << line;
    }
}

TEST (LearnKeyTool, RefusesBadInputWithDistinctCodes)
{
    TempFolder tmp;
    ASSERT_TRUE (writeWav (tmp.file ("loop.wav"), loopFromAm (44100.0, 1.0, 1)));
    Audio silent;
    // All zeros, so the file opens but gives nothing to learn a key from.
    silent.channels.assign (1, std::vector<float> (44100, 0.0f));
    ASSERT_TRUE (writeWav (tmp.file ("silent.wav"), silent));
    const juce::String loop = tmp.file ("loop.wav").getFullPathName();
    struct Case
    {
        juce::StringArray args;
        int code;
    };
    // Bad arguments end with code 1, a file that cannot be read with 2, and audio with no key to
    // learn with 4.
    const Case cases[] = {
        { {}, 1 },
        { { loop, "--block-size=0" }, 1 },
        { { loop, "--tempo=nan" }, 1 },
        { { loop, "--bogus" }, 1 },
        { { loop, loop }, 1 },
        { { tmp.file ("missing.wav").getFullPathName() }, 2 },
        { { tmp.file ("silent.wav").getFullPathName() }, 4 },
    };
    for (const Case& c : cases)
    {
        juce::StringArray command { learnKeyToolPath() };
        command.addArray (c.args);
        const auto result = runTool (command);
        // On failure the message shows the arguments and the tool's whole output, since the cases
        // carry no labels.
        EXPECT_EQ (result.exitCode, c.code) << c.args.joinIntoString (" ") << "\n" << result.output;
    }
}
