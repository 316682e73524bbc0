// Runs the console test host and the tools, and reads and writes the
// audio files they exchange.
#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <vector>

namespace testsupport
{
struct ToolResult
{
    int exitCode = -1;
    juce::String output;     // standard output and error together
    juce::var json;          // the last line of output parsed as JSON (void if none)
};

// Runs a program with arguments; waits at most timeoutMs. The program runs
// in a process group of its own, which is ended when it returns (or times
// out): nothing it started outlives it.
ToolResult runTool (const juce::StringArray& command, int timeoutMs = 300000);

// melvane-host with the given subcommand and arguments.
ToolResult runHost (const juce::StringArray& arguments, int timeoutMs = 300000);

// One module for editor tests run once per module, with the place of its
// editor's window (tests run side by side keep their windows apart).
struct EditorModuleCase
{
    const char* label;
    juce::String (*path)();
    const char* windowAt;
};

inline void PrintTo (const EditorModuleCase& c, std::ostream* os) { *os << c.label; }

juce::String vst3ModulePath();
juce::String vst2ModulePath();
juce::String engineToolPath();
juce::String learnKeyToolPath();

struct Audio
{
    double sampleRate = 44100.0;
    std::vector<std::vector<float>> channels;
    int frames() const { return channels.empty() ? 0 : (int) channels[0].size(); }
};

bool writeWav (const juce::File& file, const Audio& audio);
Audio readWav (const juce::File& file);

// A fresh temporary folder, deleted when the object goes.
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File folder;
};
} // namespace testsupport
