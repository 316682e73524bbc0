// Loading the plug-in and opening its editor start no program and make
// nothing in the user's home but the plug-in's own settings folder: each
// module in the console host, in a fresh empty home, saves and restores its
// state, processes audio, reports on itself (the framework's VST3 hosting
// asks for a view to learn whether there is an editor, which builds the
// editor) and unloads, with no display, on a display where nothing else
// happens, and on one where another program keeps moving, resizing, mapping
// and drawing its windows (every such change reaches each client that
// watches the display's top-level windows, the framework's connection in the
// plug-in too); on both displays the editor is also opened in a window.
// The host runs under a system-call filter that ends it at its first attempt
// to start another process (threads are let through), so a program started
// for a moment is caught even where it would leave no file behind.
#include "support/HostRunner.h"

#include "model/settings/SettingsFile.h"
#include "support/TemporaryHome.h"

#include "support/FilterArch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace testsupport;

namespace
{
using testsupport::filterArch;

// Ends the process that tries to start another: fork, vfork, and clone
// without CLONE_THREAD (what fork, posix_spawn and a program's launch come
// down to). clone3 keeps its flags in memory, out of the filter's reach: it
// is refused as unknown, and the C library then falls back to clone.
std::vector<sock_filter> noNewProcesses()
{
    const sock_filter end = BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    const sock_filter allow = BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    std::vector<sock_filter> program {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, filterArch, 1, 0),
        end,
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (seccomp_data, nr)),
#ifdef __NR_clone3
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
#endif
#ifdef __NR_fork
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 0, 1),
        end,
#endif
#ifdef __NR_vfork
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 0, 1),
        end,
#endif
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
        allow,
        // The flags: the first argument's low 32 bits.
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned int) offsetof (seccomp_data, args[0])),
        BPF_JUMP (BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        allow,
        end,
    };
    return program;
}

constexpr int cannotFilter = 125;

struct Run
{
    int status = 0;       // as waitpid gives it
    bool timedOut = false;
    std::string output;
};

// The host with the given arguments and environment, under the filter.
Run runFilteredHost (const juce::StringArray& arguments, const std::vector<std::string>& environment, int timeoutMs)
{
    std::vector<std::string> args { MELVANE_HOST_PATH };
    for (const auto& a : arguments)
        args.push_back (a.toStdString());
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    auto env = environment;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    auto program = noNewProcesses();
    const sock_fprog filter { (unsigned short) program.size(), program.data() };

    Run run;
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        run.output = "cannot make a pipe";
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Only system calls from here on: this process has one thread.
        setpgid (0, 0);
        dup2 (fds[1], STDOUT_FILENO);
        dup2 (fds[1], STDERR_FILENO);
        const rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);
        if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        {
            static const char said[] = "cannot install the system-call filter\n";
            (void) ! write (STDERR_FILENO, said, sizeof (said) - 1);
            _exit (cannotFilter);
        }
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }
    close (fds[1]);
    if (pid < 0)
    {
        close (fds[0]);
        run.output = "cannot fork";
        return run;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
        {
            run.timedOut = true;
            break;
        }
        pollfd pfd { fds[0], POLLIN, 0 };
        const int ready = poll (&pfd, 1, (int) std::min (left, 100.0));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        char buffer[65536];
        const auto n = read (fds[0], buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // every writer has gone: the host has ended
        run.output.append (buffer, (size_t) n);
    }
    close (fds[0]);
    kill (-pid, SIGKILL); // its whole group, whatever it left behind
    while (waitpid (pid, &run.status, 0) < 0 && errno == EINTR) {}
    return run;
}

// How a run ended, in words.
juce::String endOf (const Run& run)
{
    if (run.timedOut)
        return "timed out";
    if (WIFSIGNALED (run.status))
        return WTERMSIG (run.status) == SIGSYS ? "ended by the filter: it tried to start a process"
                                               : "killed by signal " + juce::String (WTERMSIG (run.status));
    return "exit code " + juce::String (WEXITSTATUS (run.status));
}

bool endedWell (const Run& run) { return ! run.timedOut && WIFEXITED (run.status) && WEXITSTATUS (run.status) == 0; }

// This process's environment with HOME as given, no XDG folders (so that
// everything a program keeps for the user would land in HOME) and the
// display as given (none when empty).
std::vector<std::string> environmentFor (const juce::File& home, const juce::String& display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind ("XDG_", 0) == 0)
            continue;
        env.push_back (entry);
    }
    env.push_back ("HOME=" + home.getFullPathName().toStdString());
    if (display.isNotEmpty())
        env.push_back ("DISPLAY=" + display.toStdString());
    return env;
}

// Another program on the display: a few top-level windows that it keeps
// moving, resizing, mapping and drawing into, as programs on a desktop do,
// through a connection of its own on a thread of its own. Each move or
// resize of a top-level window reaches every client that watches the root
// window's children. Like a window manager without an XSETTINGS manager, it
// also publishes the screen's work area (which makes the framework's
// desktop look up each display's scale).
class OtherProgramDrawing
{
public:
    explicit OtherProgramDrawing (const juce::String& displayName)
        : display (XOpenDisplay (displayName.toRawUTF8()))
    {
        if (display == nullptr)
            return;
        const auto screen = DefaultScreen (display);
        for (int i = 0; i < 3; ++i)
        {
            // Clear of where the host opens the editor (40,40).
            const auto window = XCreateSimpleWindow (display, RootWindow (display, screen), 700 + 40 * i, 100 + 40 * i,
                                                     200, 150, 1, BlackPixel (display, screen), WhitePixel (display, screen));
            XStoreName (display, window, "another program");
            XMapWindow (display, window);
            windows.push_back (window);
        }
        gc = XCreateGC (display, windows.front(), 0, nullptr);
        // The work area, as a window manager publishes it, unless one does
        // already.
        workArea = XInternAtom (display, "_NET_WORKAREA", False);
        if (! rootHas (workArea))
        {
            const long area[4] { 0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen) };
            XChangeProperty (display, RootWindow (display, screen), workArea, XA_CARDINAL, 32, PropModeReplace,
                             (const unsigned char*) area, 4);
            publishedWorkArea = true;
        }
        XSync (display, False);
        worker = std::thread ([this] { draw(); });
    }

    ~OtherProgramDrawing()
    {
        if (display == nullptr)
            return;
        stopping = true;
        worker.join();
        XFreeGC (display, gc);
        for (auto w : windows)
            XDestroyWindow (display, w);
        if (publishedWorkArea)
            XDeleteProperty (display, DefaultRootWindow (display), workArea);
        XCloseDisplay (display);
    }

    bool started() const { return display != nullptr; }

    // How many times it has changed its windows so far.
    long changes() const { return rounds.load(); }

private:
    bool rootHas (Atom property) const
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty (display, DefaultRootWindow (display), property, 0, 4, False, AnyPropertyType, &type, &format,
                            &items, &left, &data);
        if (data != nullptr)
            XFree (data);
        return type != None;
    }

    void draw()
    {
        const auto screen = DefaultScreen (display);
        for (long round = 0; ! stopping; ++round)
        {
            for (size_t i = 0; i < windows.size(); ++i)
            {
                const auto w = windows[i];
                const int step = (int) ((round + (long) i * 7) % 40);
                XMoveResizeWindow (display, w, 700 + 40 * (int) i + step, 100 + 40 * (int) i + step / 2,
                                   (unsigned) (200 + step), (unsigned) (150 + step));
                if (round % 10 == (long) i)
                {
                    XUnmapWindow (display, w);
                    XMapWindow (display, w);
                }
                XSetForeground (display, gc, ((round & 1) != 0) ? BlackPixel (display, screen) : WhitePixel (display, screen));
                XFillRectangle (display, w, gc, step, step, 40, 30);
            }
            XSync (display, False);
            rounds = round + 1;
            // About a hundred rounds a second.
            const timespec pause { 0, 10 * 1000 * 1000 };
            nanosleep (&pause, nullptr);
        }
    }

    Display* display = nullptr;
    std::vector<Window> windows;
    Atom workArea = None;
    bool publishedWorkArea = false;
    GC gc {};
    std::atomic<bool> stopping { false };
    std::atomic<long> rounds { 0 };
    std::thread worker;
};

// The host's JSON report: its output's last line.
juce::var reportOf (const Run& run)
{
    const auto lines = juce::StringArray::fromLines (juce::String (run.output).trimEnd());
    return lines.isEmpty() ? juce::var() : juce::JSON::parse (lines[lines.size() - 1]);
}

struct ModuleCase
{
    const char* label;
    juce::String (*path)();
};

void PrintTo (const ModuleCase& c, std::ostream* os) { *os << c.label; }

class LoadWithoutEditor : public ::testing::TestWithParam<ModuleCase>
{
};
} // namespace

TEST_P (LoadWithoutEditor, StartsNoProgramAndMakesNothingInHomeButItsSettings)
{
    // With no display, and on the one this test was given (ctest gives it
    // one of its own): idle, and with another program drawing there.
    const char* givenDisplay = std::getenv ("DISPLAY");
    const juce::String display = givenDisplay != nullptr ? givenDisplay : "";
    struct Scenario
    {
        const char* label;
        juce::String display;
        bool otherProgramDraws;
    };
    std::vector<Scenario> scenarios { { "no display", {}, false } };
    if (display.isNotEmpty())
    {
        scenarios.push_back ({ "idle display", display, false });
        scenarios.push_back ({ "display where another program draws", display, true });
    }

    TempFolder temp;
    Audio in;
    in.channels.assign (2, std::vector<float> (11025));
    for (int i = 0; i < in.frames(); ++i)
        in.channels[0][(size_t) i] = in.channels[1][(size_t) i] = 0.5f * std::sin (0.0627f * (float) i);
    ASSERT_TRUE (writeWav (temp.file ("in.wav"), in));
    const auto state = temp.file ("state").getFullPathName();
    const auto module = GetParam().path();

    // What each scenario runs, in this order; the editor only on a display.
    struct Step
    {
        const char* label;
        juce::StringArray arguments;
        bool needsDisplay;
    };
    const std::vector<Step> steps {
        { "state", { "state", module, "--param=Sensitivity=30", "--save=" + state }, false },
        { "render",
          { "render", module, temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(),
            "--state=" + state, "--block-size=480", "--print-state" },
          false },
        { "info", { "info", module }, false },
        { "editor", { "editor", module, temp.file ("editor.png").getFullPathName() }, true },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.label);
        TemporaryHome home;
        const auto env = environmentFor (home.folder, scenario.display);
        std::unique_ptr<OtherProgramDrawing> other;
        if (scenario.otherProgramDraws)
        {
            other = std::make_unique<OtherProgramDrawing> (scenario.display);
            ASSERT_TRUE (other->started()) << "cannot open the display " << scenario.display;
        }

        for (const auto& step : steps)
        {
            if (step.needsDisplay && scenario.display.isEmpty())
                continue;
            SCOPED_TRACE (step.label);
            temp.file ("out.wav").deleteFile();
            temp.file ("editor.png").deleteFile();
            const auto changesBefore = other != nullptr ? other->changes() : 0;
            const auto run = runFilteredHost (step.arguments, env, 120000);
            EXPECT_TRUE (endedWell (run)) << endOf (run) << "\n" << run.output;
            if (! endedWell (run))
                continue;
            if (other != nullptr)
                EXPECT_GT (other->changes(), changesBefore) << "the other program drew nothing while the host ran";

            const juce::String label (step.label);
            if (label == "render")
                EXPECT_EQ (readWav (temp.file ("out.wav")).frames(), in.frames());
            else if (label == "info")
                EXPECT_TRUE ((bool) reportOf (run)["hasEditor"]) << run.output;
            else if (label == "editor")
                EXPECT_GT (temp.file ("editor.png").getSize(), 0) << run.output;
        }

        // Nothing in the home but the settings folder, the folders on the
        // way to it and what it holds.
        const auto settingsFolder = vantrel::melvane::getSettingsOptions (true).getDefaultFile().getParentDirectory();
        ASSERT_TRUE (settingsFolder.isAChildOf (home.folder));
        juce::StringArray unexpected;
        for (const auto& f : home.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            if (! (f == settingsFolder || settingsFolder.isAChildOf (f) || f.isAChildOf (settingsFolder)))
                unexpected.add (f.getRelativePathFrom (home.folder));
        EXPECT_TRUE (unexpected.isEmpty()) << "made in the home: " << unexpected.joinIntoString (", ");
    }
}

INSTANTIATE_TEST_SUITE_P (Modules, LoadWithoutEditor,
                          ::testing::Values (ModuleCase { "VST3", &vst3ModulePath }, ModuleCase { "VST2", &vst2ModulePath }),
                          [] (const auto& info) { return std::string (info.param.label); });
