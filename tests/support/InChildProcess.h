// Work run in a forked child process of its own (which may give up its
// privileges or install a system-call filter for good), and what it said.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>

namespace testsupport
{
// Runs work in a forked child and returns what it returns (what went
// wrong; empty when nothing did), or how the child ended otherwise.
inline std::string inChild (const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return "cannot make a pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "cannot fork";
    if (child == 0)
    {
        ::close (fds[0]);
        const auto said = work();
        for (size_t done = 0; done < said.size();)
        {
            const auto n = ::write (fds[1], said.data() + done, said.size() - done);
            if (n <= 0 && errno != EINTR)
                ::_exit (3);
            done += n > 0 ? (size_t) n : 0;
        }
        ::_exit (0);
    }
    ::close (fds[1]);
    std::string said;
    char buffer[512];
    for (;;)
    {
        const auto n = ::read (fds[0], buffer, sizeof (buffer));
        if (n > 0)
            said.append (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close (fds[0]);
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        said += " (the child ended " + std::string (WIFSIGNALED (status) ? "by signal " + std::to_string (WTERMSIG (status))
                                                                         : "with " + std::to_string (WEXITSTATUS (status)))
                + ")";
    return said;
}
} // namespace testsupport
