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

#include "editor/MelvanePluginEditor.h"
#include "model/plugin/MelvanePlugin.h"
#include "support/MessageLoop.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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

//==============================================================================
// A VST2 host built on no toolkit, with no window manager and under openbox
// (a stacking window manager that moves the keyboard focus to the host's
// top-level window on every click before passing the click on), through
// the 64-bit and the 32-bit module:
// - effClose with the editor open, plug-in after plug-in: the editor has
//   gone when effClose returns, and the host lives;
// - effEditClose while a knob's value box is being edited, then effClose:
//   the editor has gone when effEditClose returns, and the host lives;
// - a double-click on a knob's value box, a number and Return: the
//   parameter takes the number.

// openbox on the test's own display, ended on every path.
class Openbox
{
public:
    Openbox()
    {
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setpgroup (&attributes, 0);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char program[] = "openbox";
        char noSession[] = "--sm-disable";
        char* argv[] = { program, noSession, nullptr };
        if (posix_spawnp (&pid, program, &actions, &attributes, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
    }

    ~Openbox()
    {
        if (pid <= 0)
            return;
        kill (-pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
};

enum class WindowManager
{
    none,
    openbox
};

struct BareVst2Case
{
    const char* label;
    juce::StringArray host;   // the bare host (the 32-bit one through its launcher)
    juce::String (*path)();
    WindowManager windowManager;
    int closes;               // plug-ins closed with the editor open in a run
};

void PrintTo (const BareVst2Case& c, std::ostream* os) { *os << c.label; }

// The value box of the editor's first knob (Sensitivity), in the editor's
// coordinates (those of the host's window), from the editor the module
// opens first (the advanced view), built here from the same code.
juce::Rectangle<int> sensitivityValueBox()
{
    TemporaryHome home;
    MelvanePlugin processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    juce::Rectangle<int> box;
    if (auto* peer = dynamic_cast<MelvanePluginEditor&> (*editor).getPeer())
        if (auto* slider = peer->getComponentFactory().get<juce::Slider> ("SensitivitySlider"))
            for (auto* child : slider->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    box = editor->getLocalArea (label, label->getLocalBounds());
    editor.reset();
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    pumpUntil ([delivered] { return *delivered; });
    return box;
}

juce::String boxText (juce::Rectangle<int> box)
{
    return juce::String (box.getX()) + "," + juce::String (box.getY()) + "," + juce::String (box.getWidth()) + ","
           + juce::String (box.getHeight());
}

class BareVst2Host : public ::testing::TestWithParam<BareVst2Case>
{
protected:
    // The bare host with the module and the options, under the case's
    // window manager.
    ToolResult runBareHost (const juce::StringArray& options)
    {
        std::unique_ptr<Openbox> openbox;
        auto command = GetParam().host;
        command.addArray (juce::StringArray { "vst2", GetParam().path() });
        command.addArray (options);
        if (GetParam().windowManager == WindowManager::openbox)
        {
            openbox = std::make_unique<Openbox>();
            EXPECT_TRUE (openbox->started()) << "openbox did not start";
            command.add ("--window-manager");
        }
        return runTool (command, 240000);
    }

    static void expectLines (const ToolResult& result, const juce::StringArray& lines)
    {
        ASSERT_EQ (result.exitCode, 0) << result.output;
        auto shown = juce::StringArray::fromLines (result.output);
        shown.trim();
        auto wanted = lines;
        wanted.addArray ({ "x errors 0", "done" });
        juce::StringArray missing;
        for (const auto& line : wanted)
            if (! shown.contains (line))
                missing.add (line);
        EXPECT_TRUE (missing.isEmpty()) << "missing: " << missing.joinIntoString ("; ") << "\n" << result.output;
    }

    TemporaryHome home;
};

TEST_P (BareVst2Host, ClosingThePlugInWithItsEditorOpenLeavesNoEditor)
{
    const int closes = GetParam().closes;
    const auto result = runBareHost ({ juce::String (closes), "--close-with-editor-open" });
    juce::StringArray lines;
    for (int i = 1; i <= closes; ++i)
        lines.add ("plug-in " + juce::String (i) + " closed, no editor left");
    expectLines (result, lines);
}

TEST_P (BareVst2Host, ClosingTheEditorWhileAValueBoxIsEditedLeavesNoEditor)
{
    const auto box = sensitivityValueBox();
    ASSERT_FALSE (box.isEmpty());
    const auto result = runBareHost ({ "2", "--close-while-editing=" + boxText (box) });
    expectLines (result, { "value box 1 edited", "close 1 gone at once", "plug-in 1 closed, no editor left",
                           "value box 2 edited", "close 2 gone at once", "plug-in 2 closed, no editor left" });
}

TEST_P (BareVst2Host, ANumberTypedIntoAKnobsValueBoxIsTaken)
{
    const auto box = sensitivityValueBox();
    ASSERT_FALSE (box.isEmpty());
    const auto result = runBareHost ({ "1", "--type-into=" + boxText (box), "--text=37", "--parameter=Sensitivity" });
    expectLines (result, { "value box 1 edited", "close 1 gone" });
    EXPECT_TRUE (result.output.contains ("parameter Sensitivity after 37")) << result.output;
}

const BareVst2Case bareVst2Cases[] = {
    { "NoWindowManager", { MELVANE_BARE_EDITOR_HOST_PATH }, &vst2ModulePath, WindowManager::none, 15 },
    { "Openbox", { MELVANE_BARE_EDITOR_HOST_PATH }, &vst2ModulePath, WindowManager::openbox, 15 },
   #if defined(MELVANE_BARE_EDITOR_HOST32_PATH) && defined(MELVANE_VST2_32_PATH) && defined(MELVANE_I386_LAUNCHER)
    { "NoWindowManager32Bit", { MELVANE_I386_LAUNCHER, MELVANE_BARE_EDITOR_HOST32_PATH },
      [] { return juce::String (MELVANE_VST2_32_PATH); }, WindowManager::none, 10 },
    { "Openbox32Bit", { MELVANE_I386_LAUNCHER, MELVANE_BARE_EDITOR_HOST32_PATH },
      [] { return juce::String (MELVANE_VST2_32_PATH); }, WindowManager::openbox, 10 },
   #endif
};

INSTANTIATE_TEST_SUITE_P (Modules, BareVst2Host, ::testing::ValuesIn (bareVst2Cases),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
