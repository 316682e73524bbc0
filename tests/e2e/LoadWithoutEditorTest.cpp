// Loading the plug-in without opening its editor starts no program and
// makes nothing in the user's home but the plug-in's own settings folder:
// each module in the console host, in a fresh empty home, with no display
// and with one, saves and restores its state, processes audio and unloads.
// The host runs under a system-call filter that ends it at its first attempt
// to start another process (threads are let through), so a program started
// for a moment is caught even where it would leave no file behind.
#include "support/HostRunner.h"

#include "model/plugin/SettingsFile.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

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
#if defined(__x86_64__)
constexpr unsigned int filterArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned int filterArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr unsigned int filterArch = AUDIT_ARCH_AARCH64;
#endif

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
    // With no display, and with the one this test was given (ctest gives it
    // one of its own).
    juce::StringArray displays { "" };
    if (const char* d = std::getenv ("DISPLAY"); d != nullptr && *d != 0)
        displays.add (d);

    TempFolder temp;
    Audio in;
    in.channels.assign (2, std::vector<float> (11025));
    for (int i = 0; i < in.frames(); ++i)
        in.channels[0][(size_t) i] = in.channels[1][(size_t) i] = 0.5f * std::sin (0.0627f * (float) i);
    ASSERT_TRUE (writeWav (temp.file ("in.wav"), in));
    const auto state = temp.file ("state").getFullPathName();

    for (const auto& display : displays)
    {
        SCOPED_TRACE (display.isEmpty() ? "no display" : "display " + display);
        TemporaryHome home;
        const auto env = environmentFor (home.folder, display);

        const auto saved = runFilteredHost ({ "state", GetParam().path(), "--param=Sensitivity=30", "--save=" + state },
                                            env, 120000);
        ASSERT_TRUE (endedWell (saved)) << endOf (saved) << "\n" << saved.output;
        const auto rendered = runFilteredHost ({ "render", GetParam().path(), temp.file ("in.wav").getFullPathName(),
                                                 temp.file ("out.wav").getFullPathName(), "--state=" + state,
                                                 "--block-size=480", "--print-state" },
                                               env, 120000);
        ASSERT_TRUE (endedWell (rendered)) << endOf (rendered) << "\n" << rendered.output;
        EXPECT_EQ (readWav (temp.file ("out.wav")).frames(), in.frames());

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
