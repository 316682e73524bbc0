// Runs one test of this test program again in a child process, in a role
// that an environment variable names: a process that saves alongside
// others, runs under a file-size limit or as another user. The child is a
// fresh program (started, not forked from a process with threads), in its
// own process group, which is ended whole when it is done or has run out
// of time. What the child reports goes through its descriptor 3 to the
// parent.
#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport::childrole
{
// The role this program was started in, or null.
inline const char* get (const char* variable)
{
    return std::getenv (variable);
}

// Starts this program running only the test "Suite.Name" with
// variable=role; its standard output goes nowhere, its descriptor 3 to
// reportFd (nowhere when -1). -1 when it cannot be started.
inline pid_t start (const char* variable, const std::string& role, const std::string& test, int reportFd = -1)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind (std::string (variable) + "=", 0) != 0)
            environment.emplace_back (*e);
    environment.push_back (std::string (variable) + "=" + role);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    std::string self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = { self.data(), filter.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (reportFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, reportFd, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);
    pid_t pid = -1;
    if (posix_spawn (&pid, self.c_str(), &actions, &attributes, argv, envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

namespace detail
{
// Appends what the descriptor holds now; false once every writer has closed
// it (or, when it does not block, once nothing is left).
inline bool readSome (int fd, std::string& into)
{
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n > 0)
        {
            into.append (buffer, (size_t) n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Waits for the child's end, for timeoutMs at most, reading what it reports
// through reportFd (when >= 0) into report meanwhile; then ends its group,
// takes what is left in the channel without waiting for it, and reaps the
// child. A descendant that left the group and keeps the channel open holds
// nothing up.
inline int waitForExit (pid_t pid, int timeoutMs, int reportFd, std::string* report)
{
    // No child: a signal to the group -pid would reach this program's own
    // group (0) or every process it may signal (-1), and waitpid any child.
    if (pid <= 0)
        return -1;
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    bool ended = false, channelOpen = reportFd >= 0 && report != nullptr;
    for (;;)
    {
        // Whether the child has ended, without reaping it: while it stays a
        // zombie its id, and so its group's, cannot be taken by another
        // process.
        siginfo_t info {};
        if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        {
            if (errno == EINTR)
                continue;
            return -1; // not a child of this program: nothing of it to end
        }
        if (info.si_pid == pid)
        {
            ended = true;
            break;
        }
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            break;
        if (! channelOpen)
        {
            juce::Thread::sleep (5);
            continue;
        }
        pollfd pfd { reportFd, POLLIN, 0 };
        const int ready = ::poll (&pfd, 1, (int) std::min (left, 20.0));
        if (ready < 0 && errno != EINTR)
            channelOpen = false;
        else if (ready > 0)
            channelOpen = readSome (reportFd, *report);
    }
    kill (-pid, SIGKILL);
    // What was written before the group ended is still in the channel.
    if (channelOpen)
    {
        ::fcntl (reportFd, F_SETFL, ::fcntl (reportFd, F_GETFL) | O_NONBLOCK);
        while (readSome (reportFd, *report)) {}
    }
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    if (! ended)
        return -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
} // namespace detail

// The child's exit status (128 + the signal that ended it), or -1 when it
// has not ended in time (or pid is no child's). Either way its process
// group is ended before the child is reaped (until then its id, and so its
// group's, cannot be taken by another process): nothing it started outlives
// the test.
inline int waitForExit (pid_t pid, int timeoutMs)
{
    return detail::waitForExit (pid, timeoutMs, -1, nullptr);
}

struct Ended
{
    int status = -1;    // as waitForExit
    std::string report; // what the child wrote to its descriptor 3
};

// Runs the role to its end. The report is read while the child runs and
// once its group has ended, never waiting past the time limit.
inline Ended run (const char* variable, const std::string& role, const std::string& test, int timeoutMs = 120000)
{
    Ended ended;
    int channel[2];
    if (pipe2 (channel, O_CLOEXEC) != 0)
        return ended;
    const auto pid = start (variable, role, test, channel[1]);
    ::close (channel[1]);
    if (pid > 0)
        ended.status = detail::waitForExit (pid, timeoutMs, channel[0], &ended.report);
    ::close (channel[0]);
    return ended;
}

// In the child: hands the report to the parent and ends at once, without
// the test program's tear-down.
[[noreturn]] inline void reportAndExit (const juce::String& report, int status = 0)
{
    const auto text = report.toStdString();
    for (size_t done = 0; done < text.size();)
    {
        const auto n = ::write (3, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    std::_Exit (status);
}

// In the child, first of all: nothing it starts keeps the parent's channel
// open.
inline void keepReportChannelToSelf()
{
    ::fcntl (3, F_SETFD, FD_CLOEXEC);
}
} // namespace testsupport::childrole
