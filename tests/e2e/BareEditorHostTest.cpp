// The editor in a host built on no toolkit, which keeps Xlib's default
// error handler (any X error ends the host with exit code 1), on a display
// where no window manager runs (the test's own Xvfb, as in a kiosk or on a
// render machine): through each module (the 32-bit one too, in a 32-bit
// build of the same host, when the 32-bit tree is there) the editor opens,
// is mapped into the host's window and painted, closes and opens again, the
// host lives, and the plug-in raises no X error at all (the host records
// every error the server sends to any client), not even one it drops
// itself. When the host destroys its window before closing the editor, the
// plug-in's requests about its own window (gone with the host's) fail, and
// the host still lives.
#include "support/HostRunner.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
struct BareModuleCase
{
    const char* label;
    juce::StringArray host;   // the bare host (the 32-bit one through its launcher)
    const char* format;
    juce::String (*path)();
};

void PrintTo (const BareModuleCase& c, std::ostream* os) { *os << c.label; }

class EditorWithoutWindowManager : public ::testing::TestWithParam<BareModuleCase>
{
protected:
    ToolResult runBareHost (int cycles, bool windowGoesFirst)
    {
        auto command = GetParam().host;
        command.addArray (juce::StringArray { GetParam().format, GetParam().path(), juce::String (cycles) });
        if (windowGoesFirst)
            command.add ("--window-goes-first");
        return runTool (command, 180000);
    }

    static void expectSteps (const ToolResult& result, const juce::StringArray& steps)
    {
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_FALSE (result.output.contains ("X Error")) << result.output;
        auto lines = juce::StringArray::fromLines (result.output);
        lines.removeEmptyStrings();
        int at = 0;
        for (const auto& step : steps)
        {
            while (at < lines.size() && lines[at].trim() != step)
                ++at;
            EXPECT_LT (at, lines.size()) << "missing in order: " << step << "\n" << result.output;
        }
    }
};

TEST_P (EditorWithoutWindowManager, OpensClosesAndReopensAndTheHostLives)
{
    const auto result = runBareHost (3, false);
    expectSteps (result, { "open 1 mapped", "open 1 painted", "close 1 gone",
                           "open 2 mapped", "open 2 painted", "close 2 gone",
                           "open 3 mapped", "open 3 painted", "close 3 gone", "x errors 0", "done" });
}

TEST_P (EditorWithoutWindowManager, HostWindowDestroyedBeforeTheEditorClosesLeavesTheHostAlive)
{
    const auto result = runBareHost (2, true);
    expectSteps (result, { "open 1 mapped", "open 1 painted", "close 1 gone",
                           "open 2 mapped", "open 2 painted", "close 2 after the window went", "done" });
    // The plug-in's closing did meet errors (a request about its destroyed
    // window): the host lived through them.
    EXPECT_TRUE (result.output.contains ("x errors ")) << result.output;
    EXPECT_FALSE (result.output.contains ("x errors 0")) << result.output;
}

const BareModuleCase moduleCases[] = {
    { "Vst3", { MELVANE_BARE_EDITOR_HOST_PATH }, "vst3", &vst3ModulePath },
    { "Vst2", { MELVANE_BARE_EDITOR_HOST_PATH }, "vst2", &vst2ModulePath },
   #if defined(MELVANE_BARE_EDITOR_HOST32_PATH) && defined(MELVANE_VST2_32_PATH) && defined(MELVANE_I386_LAUNCHER)
    // The 32-bit module in the 32-bit bare host (emulated where the kernel
    // runs no 32-bit programs).
    { "Vst2_32Bit", { MELVANE_I386_LAUNCHER, MELVANE_BARE_EDITOR_HOST32_PATH }, "vst2",
      [] { return juce::String (MELVANE_VST2_32_PATH); } },
   #endif
};

INSTANTIATE_TEST_SUITE_P (Modules, EditorWithoutWindowManager,
                          ::testing::ValuesIn (moduleCases),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
