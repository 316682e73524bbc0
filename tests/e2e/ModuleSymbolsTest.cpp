// A module shares the host's process and its dynamic linker: every symbol
// it exports can be taken over by a same-named symbol the host (or a library
// the host loaded first) defines, and the module's code then calls the
// host's in place of its own. Through each module (the 32-bit one too, when
// the 32-bit tree is there):
// - its dynamic symbol table holds its entry points and nothing else: none
//   of the engines', the model's, the framework's, nor the C++ library's
//   template code compiled into it;
// - a host built on no framework whose program exports classes, functions
//   and a table of its own under names the plug-in's code uses (Resample,
//   Key, Downmix, PeakPicking, ClavorIf, vtlMalloc, VectorKernels... and a
//   VSTPluginMain, which the VST2 module's main calls on) loads it with a
//   plain dlopen (RTLD_NOW | RTLD_LOCAL), opens, resumes, processes a tone,
//   suspends (three times) and closes it, and lives: none of its own code
//   ran, its table was neither called through nor written, and the plug-in
//   processed the tone.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
struct ModuleCase
{
    const char* label;
    const char* format;
    juce::String (*path)();                  // what a host is given: the bundle or the module
    juce::String (*binary)();                // the shared object the host loads
    juce::StringArray clashHost;             // the bare host (the 32-bit one through its launcher)
    juce::StringArray entryPoints;
    juce::StringArray stepsOfTheRun;         // each in this order, then "done"
};

void PrintTo (const ModuleCase& c, std::ostream* os) { *os << c.label; }

juce::String vst3Binary()
{
    return juce::File (vst3ModulePath()).getChildFile ("Contents/x86_64-linux/Melvane.so").getFullPathName();
}

juce::StringArray cycleSteps (const juce::String& label)
{
    juce::StringArray steps { label + " opened" };
    for (int cycle = 1; cycle <= 3; ++cycle)
        steps.addArray ({ label + " cycle " + juce::String (cycle) + " processed",
                          label + " cycle " + juce::String (cycle) + " suspended" });
    steps.add (label + " closed");
    return steps;
}

juce::StringArray vst2Steps()
{
    auto steps = cycleSteps ("vst2 VSTPluginMain");
    steps.addArray (cycleSteps ("vst2 main"));
    return steps;
}

class ModuleSymbols : public ::testing::TestWithParam<ModuleCase>
{
};

TEST_P (ModuleSymbols, ExportsItsEntryPointsOnly)
{
    const auto listed = runTool ({ "nm", "-D", "--defined-only", GetParam().binary() });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    juce::StringArray exported;
    for (const auto& line : juce::StringArray::fromLines (listed.output))
        if (line.trim().isNotEmpty())
            exported.add (line.fromLastOccurrenceOf (" ", false, false));
    exported.sort (false);
    auto expected = GetParam().entryPoints;
    expected.sort (false);
    EXPECT_EQ (exported, expected) << "exported:\n" << listed.output;
}

TEST_P (ModuleSymbols, HostWithSymbolsOfItsOwnLivesThroughOpenProcessSuspendAndClose)
{
    auto command = GetParam().clashHost;
    command.addArray ({ GetParam().format, GetParam().path(), "3" });
    const auto result = runTool (command, 300000);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains ("in the plug-in's place")) << result.output;

    auto lines = juce::StringArray::fromLines (result.output);
    lines.trim();
    lines.removeEmptyStrings();
    auto steps = GetParam().stepsOfTheRun;
    steps.add ("done");
    int at = 0;
    for (const auto& step : steps)
    {
        while (at < lines.size() && lines[at] != step)
            ++at;
        ASSERT_LT (at, lines.size()) << "missing in order: " << step << "\n" << result.output;
    }
}

const ModuleCase moduleCases[] = {
    { "Vst3", "vst3", &vst3ModulePath, &vst3Binary, { MELVANE_SYMBOL_CLASH_HOST_PATH },
      { "GetPluginFactory", "ModuleEntry", "ModuleExit" }, cycleSteps ("vst3") },
    { "Vst2", "vst2", &vst2ModulePath, &vst2ModulePath, { MELVANE_SYMBOL_CLASH_HOST_PATH },
      { "VSTPluginMain", "main" }, vst2Steps() },
   #if defined(MELVANE_SYMBOL_CLASH_HOST32_PATH) && defined(MELVANE_VST2_32_PATH) && defined(MELVANE_I386_LAUNCHER)
    // The 32-bit module in the 32-bit build of the same host (emulated where
    // the kernel runs no 32-bit programs).
    { "Vst2_32Bit", "vst2", [] { return juce::String (MELVANE_VST2_32_PATH); },
      [] { return juce::String (MELVANE_VST2_32_PATH); },
      { MELVANE_I386_LAUNCHER, MELVANE_SYMBOL_CLASH_HOST32_PATH }, { "VSTPluginMain", "main" }, vst2Steps() },
   #endif
};

INSTANTIATE_TEST_SUITE_P (Modules, ModuleSymbols,
                          ::testing::ValuesIn (moduleCases),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
