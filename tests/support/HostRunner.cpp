#include "HostRunner.h"

#include <sndfile.h>
#include "support/UniqueTempFolder.h"

namespace testsupport
{
ToolResult runTool (const juce::StringArray& command, int timeoutMs)
{
    ToolResult result;
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        result.output = "cannot start " + command[0];
        return result;
    }
    result.output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        result.output << "\n(timed out)";
        return result;
    }
    result.exitCode = (int) process.getExitCode();

    auto lines = juce::StringArray::fromLines (result.output.trim());
    for (int i = lines.size(); --i >= 0;)
    {
        const auto line = lines[i].trim();
        if (line.startsWithChar ('{'))
        {
            result.json = juce::JSON::parse (line);
            break;
        }
    }
    return result;
}

ToolResult runHost (const juce::StringArray& arguments, int timeoutMs)
{
    juce::StringArray command;
    command.add (MELVANE_HOST_PATH);
    command.addArray (arguments);
    return runTool (command, timeoutMs);
}

juce::String vst3ModulePath()
{
    return juce::File (MELVANE_VST3_PATH).getFullPathName();
}

juce::String vst2ModulePath() { return MELVANE_VST2_PATH; }

juce::String engineToolPath() { return MELVANE_ENGINE_TOOL_PATH; }
juce::String learnKeyToolPath() { return MELVANE_LEARN_KEY_TOOL_PATH; }

bool writeWav (const juce::File& file, const Audio& audio)
{
    SF_INFO info {};
    info.samplerate = (int) audio.sampleRate;
    info.channels = (int) audio.channels.size();
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (sf == nullptr)
        return false;
    const int frames = audio.frames();
    std::vector<float> interleaved ((size_t) frames * audio.channels.size());
    for (size_t c = 0; c < audio.channels.size(); ++c)
        for (int i = 0; i < frames; ++i)
            interleaved[(size_t) i * audio.channels.size() + c] = audio.channels[c][(size_t) i];
    sf_writef_float (sf, interleaved.data(), frames);
    sf_close (sf);
    return true;
}

Audio readWav (const juce::File& file)
{
    Audio audio;
    SF_INFO info {};
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sf == nullptr)
        return audio;
    std::vector<float> interleaved ((size_t) info.frames * (size_t) info.channels);
    const auto got = sf_readf_float (sf, interleaved.data(), info.frames);
    sf_close (sf);
    audio.sampleRate = info.samplerate;
    audio.channels.assign ((size_t) info.channels, std::vector<float> ((size_t) got));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[(size_t) c][(size_t) i] = interleaved[(size_t) i * (size_t) info.channels + (size_t) c];
    return audio;
}

TempFolder::TempFolder()
    : folder (createUniqueTempFolder ("melvane-test"))
{
}

TempFolder::~TempFolder() { folder.deleteRecursively(); }
} // namespace testsupport
