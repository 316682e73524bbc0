// Hostile state chunks loaded into both built modules through the console
// host: each is refused, the state stays as it was and the audio keeps
// playing. Also built with host and modules under AddressSanitizer.
#include "support/HostRunner.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace testsupport;

namespace
{
// The framework's binary chunk around the text (its length as given).
juce::MemoryBlock frame (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length counts the text only, not the zero byte written after it, so a 5-byte text gives
    // a length of 5 and a block of 4 + 4 + 5 + 1 = 14 bytes.
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    // Flushing makes the block hold every written byte before it is returned, while the stream
    // writing into it still exists.
    out.flush();
    return block;
}

std::string repeat (const std::string& part, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += part;
    return s;
}

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string root = "<melvanePlugin version=\"1.3.5+efe5e06\">";

struct Case
{
    const char* what;
    std::string text;
};

std::vector<Case> hostileChunks()
{
    // Each entity a1 to a9 repeats the one before it ten times, starting from 30 characters in a0,
    // so a1 would expand to 300 characters and a9 to 30 × 10^9.
    std::string amplified = "<!DOCTYPE melvanePlugin [<!ENTITY a0 \"" + repeat ("lol", 10) + "\">";
    for (int i = 1; i < 10; ++i)
        amplified += "<!ENTITY a" + std::to_string (i) + " \"" + repeat ("&a" + std::to_string (i - 1) + ";", 10) + "\">";
    amplified += "]>";

    return {
        { "self-referencing entity",
          head + "<!DOCTYPE melvanePlugin [<!ENTITY a \"&a;\">]>" + root + "<Sensitivity currentValue=\"&a;\"/></melvanePlugin>" },
        { "amplified entity", head + amplified + root + "<Sensitivity currentValue=\"&a9;\"/></melvanePlugin>" },
        { "deep nesting", head + root + repeat ("<a>", 40000) + repeat ("</a>", 40000) + "</melvanePlugin>" },
        { "invalid UTF-8", head + root + "<Sensitivity currentValue=\"7\xF0\"/></melvanePlugin>" },
        { "sequence cut at the end", head + root + "<Sensitivity currentValue=\"7\"/></melvanePlugin>\xF0" },
        { "truncated tag", head + root + "<Sensitivity currentValue=\"7" },
    };
}

// The root mean square of the samples from index `from` to the end; when `from` reaches the size
// it returns 0 instead of dividing by zero.
double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return x.size() > from ? std::sqrt (sum / (double) (x.size() - from)) : 0.0;
}

class HostileChunks : public ::testing::TestWithParam<int>
{
protected:
    // A parameter of 3 selects the VST3 module, and any other value selects VST2.
    juce::String modulePath() const { return GetParam() == 3 ? vst3ModulePath() : vst2ModulePath(); }

    TemporaryHome home; // the settings file of every host run
    TempFolder temp;
};
} // namespace

TEST_P (HostileChunks, AreRefusedAndTheAudioPlaysOn)
{
    // The state of a freshly loaded module is the baseline that every refused chunk must leave
    // unchanged.
    const auto fresh = runHost ({ "state", modulePath() });
    ASSERT_EQ (fresh.exitCode, 0) << fresh.output;
    ASSERT_TRUE (fresh.json["pluginXml"].toString().contains ("melvanePlugin")) << fresh.output;

    Audio input;
    // 22050 frames at 44100 Hz is half a second of a 220 Hz sine at amplitude 0.4, whose RMS is
    // about 0.28.
    input.channels.assign (2, std::vector<float> (22050));
    for (size_t i = 0; i < input.channels[0].size(); ++i)
        input.channels[0][i] = input.channels[1][i] = 0.4f * (float) std::sin (2.0 * M_PI * 220.0 * (double) i / 44100.0);
    const auto in = temp.file ("in.wav");
    const auto out = temp.file ("out.wav");
    ASSERT_TRUE (writeWav (in, input));

    for (const auto& c : hostileChunks())
    {
        SCOPED_TRACE (c.what);
        const auto chunk = frame (c.text);
        // Every case writes to the same file name, and replaceWithData overwrites the previous
        // chunk.
        const auto file = temp.file ("hostile.chunk");
        ASSERT_TRUE (file.replaceWithData (chunk.getData(), chunk.getSize()));

        // A hang guard, not a speed measure: a refused chunk returns at once.
        const auto r = runHost ({ "render", modulePath(), in.getFullPathName(), out.getFullPathName(),
                                  "--load-chunk=" + file.getFullPathName(), "--print-state" }, 120000);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (r.json["pluginXml"].toString(), fresh.json["pluginXml"].toString());
        EXPECT_TRUE ((bool) r.json["finite"]);
        const auto output = readWav (out);
        ASSERT_EQ (output.channels.size(), 2u);
        // Only frames 11025 onward, the last quarter second, are measured, so the output must
        // still carry sound after the load; 0.1 is well below the input's 0.28.
        EXPECT_GT (rms (output.channels[0], 11025), 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P (BothModules, HostileChunks, ::testing::Values (3, 2),
                          [] (const auto& info) { return info.param == 3 ? "Vst3" : "Vst2"; });
